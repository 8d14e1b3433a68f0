/*
 * Loads a tile directory's XML description and copies what it finds into plain fields, with a bit
 * mask that tells a zero that was read from an element that was absent. Read drives one
 * ChildReader, which shares the document's search position and the mask, so the order of the calls
 * is the order in which elements can be found. The data folder is settled last, from the file's
 * own folder and the local path.
 */
#include "ovnasadescription.h"

#include "ovfile.h"
#include "ovmarkup.h"

#include <cstdlib>

namespace OVC {

OVNasaDescription::OVNasaDescription()
    : m_bLoaded(0), m_uFound(0), m_nFileSize(0), m_dL0LatDeg(0.0), m_dL0LonDeg(0.0), m_dWest(0.0), m_dEast(0.0),
      m_dSouth(0.0), m_dNorth(0.0), m_nLevelBegin(0), m_nLevelEnd(0)
{
}

namespace {

// Reads the text of the next child called szName into one field, setting its bit when found.
class ChildReader
{
public:
    ChildReader(OVMarkup& xml, unsigned int& uFound) : m_xml(xml), m_uFound(uFound) {}
    bool Text(const char* szName, unsigned int uBit, OVString& strOut)
    {
        if (!m_xml.FindChildElem(szName))
            return false;
        strOut = m_xml.GetChildData();
        m_uFound |= uBit;
        return true;
    }
    void Int(const char* szName, unsigned int uBit, int& nOut)
    {
        OVString str;
        // Text that is no number parses as 0 and still sets the bit: "abc" in FileSize gives 0
        // with F_FileSize set, so Has proves presence, not a usable value.
        if (Text(szName, uBit, str))
            nOut = std::atoi(str.c_str());
    }
    void Double(const char* szName, unsigned int uBit, double& dOut)
    {
        OVString str;
        if (Text(szName, uBit, str))
            dOut = std::atof(str.c_str());
    }

private:
    OVMarkup& m_xml;
    unsigned int& m_uFound;
};

} // namespace

unsigned char OVNasaDescription::Read(const OVString& strPath, RangeOrder eRangeOrder)
{
    OVString strDir = OVFile::GetDir(strPath);
    OVMarkup xml;
    m_bLoaded = xml.Load(strPath) ? 1 : 0;
    if (!m_bLoaded || !xml.FindElem("DataDefine"))
        return 0;
    xml.ResetChildPos();
    ChildReader read(xml, m_uFound);
    read.Text("Name", F_Name, m_strName);
    read.Int("FileSize", F_FileSize, m_nFileSize);
    read.Text("FileExt", F_FileExt, m_strFileExt);
    read.Text("LocalPath", F_LocalPath, m_strLocalPath);
    read.Text("NetPath", F_NetPath, m_strNetPath);
    read.Double("L0LatDeg", F_L0LatDeg, m_dL0LatDeg);
    read.Double("L0LonDeg", F_L0LonDeg, m_dL0LonDeg);
    if (xml.FindChildElem("Range")) {
        m_uFound |= F_Range;
        // From here to OutOfElem the child searches run among the children of "Range".
        xml.IntoElem();
        const bool bAnyOrder = eRangeOrder == RO_AnyOrder;
        struct { const char* szName; unsigned int uBit; double* pValue; } const aEdges[] = {
            {"west", F_West, &m_dWest}, {"east", F_East, &m_dEast},
            {"south", F_South, &m_dSouth}, {"north", F_North, &m_dNorth}};
        for (const auto& edge : aEdges) {
            // Without the reset, a "north" standing before "west" would already be passed when its
            // turn comes.
            if (bAnyOrder)
                xml.ResetChildPos();
            read.Double(edge.szName, edge.uBit, *edge.pValue);
        }
        if (bAnyOrder)
            xml.ResetChildPos();
        read.Int("levelBegin", F_LevelBegin, m_nLevelBegin);
        if (bAnyOrder)
            xml.ResetChildPos();
        read.Int("levelEnd", F_LevelEnd, m_nLevelEnd);
        xml.OutOfElem();
    }

    // The copy is trimmed, so m_strLocalPath keeps the text as read; a path of blanks counts as
    // none.
    OVString strLocal = m_strLocalPath;
    strLocal.TrimRight();
    if (!strLocal.IsEmpty())
        strDir = OVFile::GetFttpAbsolutePath(strDir, strLocal);
    m_strDataDir = strDir;
    return 1;
}

} // namespace OVC
