// OVTileFeatureParser: writes features into the tile files of a feature tile cache (".xft"). A
// tile file is an XML document, root "Features" with "Count" (the number of features in it)
// first, then one "Feature" element per feature; docs/formats.md gives every field.
//
// Model features (type 305) record their model file relative to the cache's data folder; a model
// file from outside that folder is copied into it, with the textures its materials name, through
// the OVDataPumpAssistant. Nothing is owned: the feature and the assistant stay the caller's.
#pragma once
#include "ovexport.h"
#include "ovstring.h"

namespace OVC {

class OVDataPumpAssistant;
class OVFeature;
class OVMarkup;

class OVAPI OVTileFeatureParser
{
public:
    // Appends the feature to the tile file at strTilePath, creating the file when it does not
    // exist, and sets "Count" to the number of features then in it. The file is replaced as a
    // whole (never half-written). 0, with nothing written, when the feature has no geometry, an
    // existing file is not a readable tile file, a model has no file that can be brought into the
    // cache (pAssistant null or without data folder, file missing), or the file cannot be written.
    // A loaded model whose file outside the cache is not written yet is saved into the cache.
    static unsigned char AddToTileXML(OVFeature* pFeature, const OVString& strTilePath,
                                      OVDataPumpAssistant* pAssistant);

    // Number of features of the tile file by its "Count"; 0 when the file is missing or unreadable.
    static int GetTileFeatureCount(const OVString& strTilePath);

private:
    static unsigned char AppendFeature(OVMarkup& markup, OVFeature* pFeature, const OVString& strModelFile);
};

} // namespace OVC
