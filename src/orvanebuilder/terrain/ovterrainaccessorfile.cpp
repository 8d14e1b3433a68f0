/*
 * Serves elevation tiles from a folder of raw 16-bit files described by an XML file, downloading
 * tiles that are not on disk when a network path is given. OpenDataset must run first: it reads
 * the description and creates the tile server, without which no tile is found. Both tile readers
 * then go through GetLocalPath, which turns tile numbers into a file path and fetches the file if
 * needed. GetTerrainTile returns a reduced grid in a shared buffer, while GetTerrainTileData
 * returns a fresh full-size array for the base class's sampling.
 */
#include "ovterrainaccessorfile.h"

#include "ovfile.h"
#include "ovmarkup.h"
#include "ovnetgetch.h"
#include "ovsafename.h"
#include "ovstream.h"
#include "ovterraintileserver.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace OVC {

namespace {

// Strips one leading dot; 1 when what is left is 1 to 8 ASCII letters or digits.
bool NormaliseFileExt(OVString& strExt)
{
    strExt.Trim();
    if (strExt.GetLength() > 0 && strExt.GetAt(0) == '.')
        strExt = strExt.Mid(1);
    return internal::IsPlainFileExt(strExt.str());
}

// Reads the text of the next child of that name (searching forward); false when there is none.
bool ReadChild(OVMarkup& xml, const char* szName, OVString& strText)
{
    if (!xml.FindChildElem(szName))
        return false;
    strText = xml.GetChildData();
    return true;
}

} // namespace

OVTerrainAccessorFile::OVTerrainAccessorFile()
    : m_nFileSize(0), m_nLevelBegin(0), m_nLevelEnd(0), m_dNorth(0.0), m_dSouth(0.0), m_dWest(0.0), m_dEast(0.0),
      m_dL0LonDeg(0.0), m_dL0LatDeg(0.0), m_nActualSize(150), m_nAllocatedActualSize(0)
{
}

OVTerrainAccessorFile::~OVTerrainAccessorFile() = default;

// The extension is normalised on a copy and compared with the member, so it passes only if the
// member already has its plain form.
bool OVTerrainAccessorFile::DescriptionUsable() const
{
    OVString strExt = m_strFileExt;
    return m_nFileSize >= 2 && m_nFileSize <= kMaxFileSize && std::isfinite(m_dL0LonDeg) && m_dL0LonDeg > 0.0 &&
           m_nLevelBegin >= 0 && m_nLevelBegin <= m_nLevelEnd && m_nLevelEnd <= kMaxLevel &&
           NormaliseFileExt(strExt) && strExt == m_strFileExt && !m_strDataDir.IsEmpty();
}

// If the file cannot be loaded, the fields and the present server stay as they were. A field whose
// element is absent keeps its earlier value.
void OVTerrainAccessorFile::OpenDataset(const OVString& strPath)
{
    OVString strDataDir = OVFile::GetDir(strPath);
    OVMarkup xml;
    if (!xml.Load(strPath))
        return;
    if (xml.FindElem("DataDefine")) {
        OVString strText, strLocalPath;
        // The search is not reset between the reads that follow, so these children are expected in
        // the order in which they are read here.
        xml.ResetChildPos();
        if (ReadChild(xml, "Name", strText))
            m_strName = strText;
        // Text without a number gives 0, which DescriptionUsable refuses because a tile needs at
        // least 2 samples a side.
        if (ReadChild(xml, "FileSize", strText))
            m_nFileSize = atoi(strText);
        if (ReadChild(xml, "FileExt", strText)) {
            m_strFileExt = strText;
            // The result can be ignored here because DescriptionUsable checks the extension again.
            NormaliseFileExt(m_strFileExt);
        }
        if (ReadChild(xml, "LocalPath", strText))
            strLocalPath = strText;
        if (ReadChild(xml, "NetPath", strText)) {
            m_strNetPath = strText;
            m_strNetPath.Trim();
        }
        if (ReadChild(xml, "L0LatDeg", strText))
            m_dL0LatDeg = atof(strText);
        if (ReadChild(xml, "L0LonDeg", strText))
            m_dL0LonDeg = atof(strText);
        if (xml.FindChildElem("Range")) {
            xml.IntoElem();
            struct
            {
                const char* szName;
                double* pValue;
            } doubles[] = {{"west", &m_dWest}, {"east", &m_dEast}, {"south", &m_dSouth}, {"north", &m_dNorth}};
            for (const auto& d : doubles) {
                // Resetting before each search lets the children of Range stand in any order.
                xml.ResetChildPos();
                if (ReadChild(xml, d.szName, strText))
                    *d.pValue = atof(strText);
            }
            xml.ResetChildPos();
            if (ReadChild(xml, "levelBegin", strText))
                m_nLevelBegin = atoi(strText);
            xml.ResetChildPos();
            if (ReadChild(xml, "levelEnd", strText))
                m_nLevelEnd = atoi(strText);
            xml.OutOfElem();
        }
        strLocalPath.TrimRight();
        // Without a local path the tiles lie in the description's own folder. A relative path that
        // leaves that folder empties strDataDir, and DescriptionUsable then refuses the source.
        if (!strLocalPath.IsEmpty()) {
            const OVString strDescDir = strDataDir;
            strDataDir = OVFile::GetFttpAbsolutePath(strDescDir, strLocalPath);
            // An absolute path is the host's own choice; a relative one comes with the file and
            // may not lead the folders and downloads out of the description's folder.
            if (!strLocalPath.StartsWith("/") && !OVFile::IsInsideDir(strDescDir, strDataDir))
                strDataDir.Empty();
        }
        // A trailing separator would only double the one the tile paths put after it.
        while (strDataDir.GetLength() > 1 && strDataDir.EndsWith("/"))
            strDataDir = strDataDir.Left(strDataDir.GetLength() - 1);
        m_strDataDir = strDataDir;
    }

    // Without a usable description the source has no data: no server, no paths, no downloads.
    if (!DescriptionUsable()) {
        // Also deletes the server of an earlier description; the null server is what makes
        // GetLocalPath and GetTerrainTileData give up.
        SetTileServer(nullptr);
        return;
    }
    m_nActualSize = m_nFileSize;
    // Both end levels count, so levels 2 to 5 are passed as 4 levels.
    SetTileServer(new OVTerrainTileServer(m_strNetPath + "{Level}/{Row}/{Row}_{Col}", m_dL0LonDeg, m_nFileSize,
                                          m_strFileExt, m_nLevelEnd - m_nLevelBegin + 1, m_strDataDir, "Int16",
                                          m_nLevelBegin, m_nLevelEnd, m_dNorth, m_dSouth, m_dWest, m_dEast));
}

// Compares the paths as text, without touching the disk. With data folder /d/t, the file /d/t/3/a
// gives 3/a and passes, while /d/u/a gives ../u/a and is refused.
bool OVTerrainAccessorFile::PathInsideDataDir(const OVString& strPath) const
{
    const std::filesystem::path dir = std::filesystem::path(m_strDataDir.str()).lexically_normal();
    const std::filesystem::path file = std::filesystem::path(strPath.str()).lexically_normal();
    const std::filesystem::path rel = file.lexically_relative(dir);
    return !rel.empty() && *rel.begin() != ".." && !rel.is_absolute();
}

OVString OVTerrainAccessorFile::MakeURL(int nLevel, int nRow, int nCol) const
{
    // The part below the data directory, from the tile's numbers (never from the local path).
    const OVString strFileName =
        OVString().Format("/%d/%0.4d/%0.4d_%0.4d.%s", nLevel, nRow, nRow, nCol, m_strFileExt.c_str());
    if (m_strNetPath.Find("http://") >= 0 || m_strNetPath.Find("https://") >= 0)
        return m_strNetPath + strFileName;
    return OVString("http://") + m_strNetPath + strFileName;
}

// Returns the path of a tile file that exists, or an empty string. It may create folders and wait
// for a download, so a call can be slow.
OVString OVTerrainAccessorFile::GetLocalPath(int nLevel, int nRow, int nCol)
{
    if (m_pTileServer == nullptr || nLevel < m_nLevelBegin || nLevel > m_nLevelEnd)
        return OVString();
    // The server was made from this source's data folder and extension: its tile path is ours.
    const OVString strPath = m_pTileServer->GetTilePath(nLevel, nRow, nCol);
    if (!PathInsideDataDir(strPath))
        return OVString();
    // Tested before the marker, so a tile that is put in place later is found even if an earlier
    // download failed.
    if (OVFile::IsExist(strPath))
        return strPath;
    // A dat file beside the tile records a failed download and stops further requests for that
    // tile until it is removed.
    const OVString strDatPath = OVFile::ChangeExt(strPath, "dat");
    if (OVFile::IsExist(strDatPath))
        return OVString();
    // Leaving here keeps a purely local source from creating folders or markers.
    if (m_strNetPath == "")
        return OVString();
    const OVString strDir = OVFile::GetDir(strPath);
    if (!OVFile::IsExist(strDir))
        OVFile::MkDirEx(strDir);
    const OVString strURL = MakeURL(nLevel, nRow, nCol);
    // Two bytes per sample: a FileSize of 150 expects 45000 bytes. The cast comes first so that
    // the product is formed in 64 bits.
    const int64_t nExpectedSize = static_cast<int64_t>(m_nFileSize) * m_nFileSize * 2;
    if (OVNetGetch::RequestFile2(strURL, strPath, "", "", 0, 1, nExpectedSize))
        return strPath;
    OVFStream marker;
    if (marker.Open(strDatPath, 1, 8192))
        marker.Close();
    return OVString();
}

void OVTerrainAccessorFile::EnsureWorkBuffers()
{
    if (!m_pResampledTile)
        m_pResampledTile.reset(new short[kResampledSize * kResampledSize]());
    // Opening a description with another FileSize changes m_nActualSize, so the buffer is replaced
    // at the next use.
    if (!m_pActualTile || m_nAllocatedActualSize != m_nActualSize) {
        m_pActualTile.reset(new short[static_cast<size_t>(m_nActualSize) * m_nActualSize]());
        m_nAllocatedActualSize = m_nActualSize;
    }
}

unsigned char OVTerrainAccessorFile::ReadTerrainFile(OVString strPath)
{
    EnsureWorkBuffers();
    const uint64_t nSamples = static_cast<uint64_t>(m_nActualSize) * m_nActualSize;
    OVFStream file;
    if (!file.Open(strPath, 2, 8192))
        return 0;
    // A file of any other size is no tile of this source (a tile of another FileSize would be
    // read with shifted rows).
    const bool bWhole = file.GetLength() == nSamples * 2 && file.Load(m_pActualTile.get(), nSamples) == nSamples;
    file.Close();
    return bWhole ? 1 : 0;
}

// Takes the nearest lower source sample, without averaging. From 150 to 33 samples the ratio is
// about 4.55, so rows 0, 1 and 32 read source rows 0, 4 and 145; the index always stays below n.
void OVTerrainAccessorFile::ResampleActualTerrainData()
{
    EnsureWorkBuffers();
    const int n = m_nActualSize;
    const double r = n / static_cast<double>(kResampledSize);
    for (int i = 0; i < kResampledSize; ++i) {
        const int nSrcRow = static_cast<int>(std::floor(i * r));
        for (int j = 0; j < kResampledSize; ++j) {
            const int nSrcCol = static_cast<int>(std::floor(j * r));
            m_pResampledTile[i * kResampledSize + j] = m_pActualTile[nSrcRow * n + nSrcCol];
        }
    }
}

// The result points into the source's own buffer: the caller must not delete it, and the next
// successful call overwrites it.
short* OVTerrainAccessorFile::GetTerrainTile(int nLevel, int nRow, int nCol)
{
    const OVString strPath = GetLocalPath(nLevel, nRow, nCol);
    if (strPath.IsEmpty())
        return nullptr;
    if (!ReadTerrainFile(strPath))
        return nullptr;
    ResampleActualTerrainData();
    return m_pResampledTile.get();
}

short* OVTerrainAccessorFile::GetTerrainTileData(int nLevel, int nRow, int nCol)
{
    if (m_pTileServer == nullptr)
        return nullptr;
    const OVString strPath = GetLocalPath(nLevel, nRow, nCol);
    if (strPath.IsEmpty() || !OVFile::IsExist(strPath))
        return nullptr;
    const int S = m_pTileServer->GetSampleSize();
    const uint64_t nSamples = static_cast<uint64_t>(S) * S;
    // The smart pointer frees the array on each early return; only the final release hands it to
    // the caller.
    std::unique_ptr<short[]> samples(new short[nSamples]());
    OVFStream file;
    if (!file.Open(strPath, 2, 8192))
        return nullptr;
    // Length and count must both match, so a short or foreign file gives null rather than a partly
    // filled array.
    if (m_pTileServer->GetDataType() == "Int16") {
        if (file.GetLength() != nSamples * 2 || file.Load(samples.get(), nSamples) != nSamples)
            return nullptr;
    }
    file.Close();
    return samples.release();
}

} // namespace OVC
