// The material record that VXM files carry: written and read through a stream, whole or not at all.
#include "ovmaterial.h"
#include "ovstream.h"
#include "vxmfixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace OVC;

namespace {

OVMaterial Sample()
{
    return vxmtest::TexturedMaterial("./Texture/\xc4\xe3.png");
}

// Saves the material into a fixed buffer, then cuts the buffer to the stream's length so that the
// result holds just the record. The 256 bytes leave room for 72 fixed bytes and a path of up to
// 184.
std::vector<unsigned char> Record(const OVMaterial& m)
{
    std::vector<unsigned char> buffer(256);
    OVMemStream s;
    s.Open(1, buffer.size(), buffer.data());
    EXPECT_EQ(m.Save(s), 1);
    buffer.resize(static_cast<size_t>(s.GetLength()));
    return buffer;
}

TEST(MaterialRecord, LayoutAndRoundTrip)
{
    const OVMaterial m = Sample();
    std::vector<unsigned char> bytes = Record(m);
    // 16 colour floats, the shininess, the path's count and its 16 bytes.
    ASSERT_EQ(bytes.size(), 17u * 4 + 4 + 16);
    float fDiffuseG = 0.0f;
    std::memcpy(&fDiffuseG, &bytes[4], 4);
    EXPECT_EQ(fDiffuseG, 0.25f);
    // The count follows 17 floats, 17 * 4 = 68, so the path's bytes start at 72. Only the count's
    // first byte is compared.
    EXPECT_EQ(bytes[68], 16);
    EXPECT_EQ(std::string(bytes.begin() + 72, bytes.end()), "./Texture/\xc4\xe3.png");

    OVMemStream s;
    s.Open(2, bytes.size(), bytes.data());
    OVMaterial back;
    ASSERT_EQ(back.Load(s), 1);
    EXPECT_TRUE(back.IsEqual(m));
    EXPECT_EQ(s.GetPosition(), bytes.size());
}

TEST(MaterialRecord, ShortRecordLeavesTheMaterialAlone)
{
    const std::vector<unsigned char> bytes = Record(Sample());
    // The cuts fall inside the first float, inside the colours, one byte short of the whole path
    // count, and one byte short of the whole path.
    for (size_t n : {size_t(1), size_t(40), size_t(71), bytes.size() - 1}) {
        std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
        OVMemStream s;
        s.Open(2, cut.size(), cut.data());
        OVMaterial m;
        EXPECT_EQ(m.Load(s), 0) << n;
        EXPECT_TRUE(m.IsEqual(OVMaterial())) << n;
    }
}

} // namespace
