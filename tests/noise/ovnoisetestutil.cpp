/*
 * Turns tables of cells and colour classes into the text files that the noise tests feed to the
 * builder, and reads the saved models back. Input goes out as strings, which the caller writes to
 * disk, and results come back as sorted file names, loaded models and face counts. Nothing is kept
 * between calls.
 */
#include "ovnoisetestutil.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>

namespace ovnoisetest {

Cell FlatCell(double x0, double y0, double x1, double y1, double z, double dValue)
{
    return Cell{{{x0, y0, z}, {x0, y1, z}, {x1, y1, z}, {x1, y0, z}}, dValue};
}

std::string CellText(const std::vector<Cell>& cells, Layout eLayout)
{
    std::ostringstream out;
    // Seventeen significant digits bring a double back unchanged, so the tests can compare ranges
    // for equality.
    out.precision(17);
    for (size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        std::vector<double> tokens;
        for (int k = 0; k < 5; ++k) {
            for (int a = 0; a < 3; ++a) {
                tokens.push_back(c.p[k % 4][a]);
            }
        }
        for (size_t t = 0; t < tokens.size(); ++t) {
            out << tokens[t];
            // Tokens 4 and 10 are the y of the second and fourth points, so both breaks fall
            // inside a point.
            out << ((eLayout == RecordOverThreeLines && (t == 4 || t == 10)) ? "\n" : " ");
        }
        out << c.dValue;
        // With three cells, the first line holds two records and the last line one.
        const bool bEndLine = eLayout != TwoRecordsPerLine || i % 2 == 1 || i + 1 == cells.size();
        out << (bEndLine ? "\n" : "   ");
    }
    return out.str();
}

std::string ColorsetXml(const std::vector<std::string>& items)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<Colorset>\n";
    for (const std::string& item : items) {
        xml += "  <Item>" + item + "</Item>\n";
    }
    return xml + "</Colorset>\n";
}

std::string ColorItem(const std::string& strValue, const std::string& strColor)
{
    return "<Value>" + strValue + "</Value><Color>" + strColor + "</Color>";
}

std::vector<std::string> ListFiles(const std::string& strDir)
{
    std::vector<std::string> names;
    DIR* pDir = opendir(strDir.c_str());
    if (pDir == nullptr) {
        return names;
    }
    while (dirent* pEntry = readdir(pDir)) {
        const std::string name = pEntry->d_name;
        struct stat st;
        // This test also drops the "." and ".." entries, which are folders.
        if (stat((strDir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            names.push_back(name);
        }
    }
    closedir(pDir);
    std::sort(names.begin(), names.end());
    return names;
}

std::unique_ptr<OVC::OVGeoModel> LoadModel(const std::string& strPath)
{
    auto model = std::make_unique<OVC::OVGeoModel>();
    if (!model->Load(OVC::OVString(strPath))) {
        return nullptr;
    }
    return model;
}

unsigned int FaceCount(const OVC::OVGeoModel& model)
{
    const OVC::OVSimpleMesh* pMesh = model.GetMesh(0);
    return pMesh == nullptr ? 0 : pMesh->GetVerticesCount() / 3;
}

} // namespace ovnoisetest
