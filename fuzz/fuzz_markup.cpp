// XML documents: parsed from text and from a file, walked with the cursor, changed and saved.
#include "fuzzsupport.h"
#include "ovmarkup.h"

#include <string>

using namespace OVC;

namespace {

// Walks every element below the main position, two levels deep at most per call, reading text
// and attributes as the description readers do.
void Walk(OVMarkup& xml, int nDepth)
{
    xml.ResetChildPos();
    int nChildren = 0;
    while (xml.FindChildElem() && ++nChildren < 64) {
        xml.GetChildData();
        xml.GetChildTagName();
        xml.GetChildAttrib("id");
        if (nDepth < 8 && xml.IntoElem()) {
            Walk(xml, nDepth + 1);
            xml.OutOfElem();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string strText(reinterpret_cast<const char*>(pData), nSize);
    OVMarkup fromText;
    fromText.SetDoc(strText.c_str());
    const std::string strPath = ovfuzz::InputFile("doc.xml", pData, nSize);
    if (strPath.empty())
        return 0;
    OVMarkup xml;
    if (!xml.Load(strPath.c_str()))
        return 0;
    while (xml.FindElem()) {
        xml.GetTagName();
        xml.GetData();
        Walk(xml, 0);
    }
    // The changes the feature cache and tile writers make, then a save and a load of the result.
    xml.ResetPos();
    if (xml.FindElem()) {
        xml.ResetChildPos();
        if (xml.FindChildElem())
            xml.SetChildData("7");
        xml.AddChildElem("Count", "1");
        xml.IntoElem();
        xml.AddChildElem("Inner", "x");
        xml.OutOfElem();
    }
    const std::string strOut = ovfuzz::Space().Root() + "/saved.xml";
    if (xml.Save(strOut.c_str())) {
        OVMarkup back;
        if (!back.Load(strOut.c_str()))
            __builtin_trap(); // what we saved must load
    }
    return 0;
}
