// VRP pyramid files as an image source: open (header and level table), a few raw and decoded
// records, pixels and a sampled rectangle.
#include "fuzzsupport.h"
#include "ovimagedata.h"
#include "ovvrpheader.h"
#include "ovvrpimageaccessor.h"

#include <climits>
#include <memory>

using namespace OVC;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string strPath = ovfuzz::InputFile("pyramid.vrp", pData, nSize);
    if (strPath.empty())
        return 0;
    OVVRPImageAccessor reader;
    reader.SetDataPath(strPath.c_str());
    if (!reader.IsDataLoaded())
        return 0;
    const OVVRPHeader& h = reader.GetVRPHeader();
    reader.ComputeOrvaneStartLevel(256);
    reader.ComputeOrvaneEndLevel(256);
    int nRecords = 0;
    for (int nLevel = h.m_nBeginLevel; nLevel <= h.m_nEndLevel && nLevel <= h.m_nBeginLevel + 2; ++nLevel) {
        int nRow = 0, nCol = 0;
        reader.GetDestRC(nRow, nCol, (h.m_dWest + h.m_dEast) / 2, (h.m_dSouth + h.m_dNorth) / 2, nLevel);
        // The tile at the centre and its neighbours (rows and columns past int are not asked).
        for (long long dr = -1; dr <= 1 && nRecords < 12; ++dr)
            for (long long dc = -1; dc <= 1 && nRecords < 12; ++dc, ++nRecords) {
                const long long r = nRow + dr, c = nCol + dc;
                if (r < INT_MIN || r > INT_MAX || c < INT_MIN || c > INT_MAX)
                    continue;
                unsigned char* pRecord = nullptr;
                unsigned int nRecordSize = 0;
                if (reader.LoadRawData(nLevel, static_cast<int>(r), static_cast<int>(c), pRecord, nRecordSize))
                    delete[] pRecord;
                std::unique_ptr<OVImageData> pImage(reader.LoadImageData(nLevel, static_cast<int>(r), static_cast<int>(c)));
            }
        int nValue = 0;
        unsigned char bFromLevel = 0;
        reader.GetImageValue(nLevel, h.m_dWest, h.m_dNorth, nValue, bFromLevel, 1);
        reader.GetImageValue(nLevel, h.m_dEast, h.m_dSouth, nValue, bFromLevel, 0);
    }
    OVImageData image(8, 8, PF_B8G8R8A8);
    reader.GetImageData(&image, h.m_nBeginLevel, h.m_dNorth, h.m_dSouth, h.m_dWest, h.m_dEast, 8, 1);
    return 0;
}
