// Projection registration shared by the model builders: each builder holds the id of one
// projection it registered in the process-wide registry (OVProjManager) and replaces it when the
// host gives another. The registry owns the definitions; a builder only remembers its id.
#pragma once
#include "ovprojmanager.h"
#include "ovstring.h"

namespace OVC {
namespace internal {

// Releases the projection nProjectID names (when it names one), registers strText in its place
// and makes it current. nProjectID receives the registry's answer; 0 when it refused the text.
inline unsigned char ReplaceProject(int& nProjectID, const OVString& strText)
{
    OVProjManager* pManager = OVProjManager::Instance();
    if (nProjectID > 0) {
        pManager->RemovePorject(nProjectID);
    }
    nProjectID = pManager->AddProject(strText);
    if (nProjectID < 1) {
        return 0;
    }
    pManager->SetProject(nProjectID);
    return 1;
}

} // namespace internal
} // namespace OVC
