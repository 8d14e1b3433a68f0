// Reading and writing QCM model files: binary glTF 2.0 (GLB) through tinygltf, with every value
// that glTF has no place for kept in "extras" so that a model reads back exactly as it was
// saved. The layout is described in docs/formats.md. Nothing here throws: every failure of the
// glTF and JSON libraries becomes a false result.
#pragma once
#include <string>

namespace OVC {
class OVGeoModel;

namespace ovqcm {

// Writes the model at the path (through a temporary file renamed into place, so that a failed
// write leaves no partial file). False when the model cannot be stored (a mesh array holds a
// non-finite number) or the file cannot be written.
bool WriteModelFile(const OVGeoModel& model, const std::string& strPath);

// Reads a model file into an empty model. False for a missing file, one that is not a valid GLB
// or one that lacks or breaks the model records; the model may then hold part of the file and
// is to be discarded.
bool ReadModelFile(const std::string& strPath, OVGeoModel& model);

// Paths as ASCII text: bytes other than letters, digits and - . _ ~ / become %XX (so GBK names
// survive JSON, which must be UTF-8, and form valid relative URIs).
std::string EncodePath(const std::string& strPath);
bool DecodePath(const std::string& strEncoded, std::string& strPath);

} // namespace ovqcm
} // namespace OVC
