// OVBuilderUtility: static helpers of the library that hosts call directly. Holds nothing; a
// projection that LoadProject registers belongs to the process-wide projection registry
// (OVProjManager), not to the host, which gets only its id (OVProjManager::RemovePorject frees it).
#pragma once
#include "ovexport.h"
#include "ovstring.h"

namespace OVC {

class OVAPI OVBuilderUtility
{
public:
    virtual ~OVBuilderUtility();

    // Registers the projection definition that belongs to the file at path (a projection file, or a
    // dataset whose data-access plug-in knows its projection) with the projection registry and
    // returns the registry's id, or 0 when nothing was registered.
    static int LoadProject(const OVString& path);
};

} // namespace OVC
