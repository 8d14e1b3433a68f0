// Helpers of the noise model tests: noise cell files and colour set files written from tables,
// and the model files of a build read back.
#pragma once
#include "ovgeomodel.h"

#include <memory>
#include <string>
#include <vector>

namespace ovnoisetest {

struct Cell
{
    double p[4][3]; // corners in order round the cell
    double dValue;
};

// An axis-aligned horizontal cell from (x0, y0) to (x1, y1) at height z, corners clockwise seen
// from above (so that its faces look up).
Cell FlatCell(double x0, double y0, double x1, double y1, double z, double dValue);

enum Layout { RecordPerLine, TwoRecordsPerLine, RecordOverThreeLines };

// The 16 tokens of each cell (point 5 repeats corner 1), laid out over lines as asked.
std::string CellText(const std::vector<Cell>& cells, Layout eLayout = RecordPerLine);

// A colour set document; each entry is the inner XML of one Item.
std::string ColorsetXml(const std::vector<std::string>& items);
std::string ColorItem(const std::string& strValue, const std::string& strColor);

// Names of the regular files in a folder, sorted.
std::vector<std::string> ListFiles(const std::string& strDir);

std::unique_ptr<OVC::OVGeoModel> LoadModel(const std::string& strPath);
// Faces of a loaded noise model (its one mesh, three vertices a face).
unsigned int FaceCount(const OVC::OVGeoModel& model);

} // namespace ovnoisetest
