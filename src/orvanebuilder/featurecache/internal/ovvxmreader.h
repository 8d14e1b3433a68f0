// OVVXMReader: reads a VXM file (docs/formats.md) model by model for OVBacheImportVXMToCache:
// the header, then for each model its head (name, position, box) and its body (materials and
// meshes) into a new OVGeoModel. When asked, the vertices are turned into the local frame of the
// model's position on the sphere (x east, y north in metres; z stays as read).
//
// Every count is checked against the bytes left in the file before anything is allocated for
// it, and the first short or impossible record ends the file: a damaged file gives the models
// before the damage and nothing after it. The model count is the header's, bounded by the
// records the rest of the file could hold, so a file cut short keeps the models before the cut.
// The reader owns its stream; a model it returns is the caller's.
#pragma once
#include "ovgeomtypes.h"
#include "ovplatformtypes.h"
#include "ovstream.h"
#include "ovstring.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace OVC {

class OVGeoModel;
class OVSimpleMesh;

// The head of one model record.
struct OVVXMModelHead
{
    OVString strName;
    OVVec3d vecPos; // position in the source's coordinates
    OVVec3d vecMin; // box, relative to the position
    OVVec3d vecMax;
};

class OVVXMReader
{
public:
    enum class Result { Ok, Cancelled, Failed };
    // Called before mesh k of nCount; false cancels the model.
    typedef std::function<bool(int k, int nCount)> BeforeMeshFunc;

    OVVXMReader() = default;
    OVVXMReader(const OVVXMReader&) = delete;
    OVVXMReader& operator=(const OVVXMReader&) = delete;

    // Opens the file and reads the header. 0 (and the stream closed) when the file cannot be
    // opened, declares no model or has no bytes for one after the header.
    unsigned char Open(const OVString& strPath);
    void Close();
    int GetModelCount() const { return m_nNodeNum; }
    const OVVec3d& GetSceneCenter() const { return m_vecSceneCenter; }

    // bLocalFrame: convert the vertices of every following model into its local frame, through
    // the current projection of OVProjManager; eAltMode other than 0 raises the frame by the
    // position's height.
    void SetLocalFrame(bool bLocalFrame, AltitudeMode eAltMode);

    // The head of the next model; 0 when the record is short.
    unsigned char ReadModelHead(OVVXMModelHead& head);
    // The materials and meshes that follow the head, into a new model whose box is the record's
    // (x and y from the converted vertices in the local frame), with normals computed and marked
    // loaded. Cancelled and Failed leave rpModel null.
    Result ReadModelBody(OVVXMModelHead& head, const BeforeMeshFunc& fnBeforeMesh,
                         std::unique_ptr<OVGeoModel>& rpModel);

private:
    uint64_t BytesLeft() const;
    bool Fits(uint64_t ulCount, uint64_t ulElementBytes) const;
    bool ReadMaterials(OVGeoModel& model);
    bool ReadMesh(OVSimpleMesh& mesh);
    template <typename T> bool ReadArray(T*& rpArray, unsigned int& rnCount, unsigned int nPerElement);
    void ToLocalFrame(OVSimpleMesh& mesh, OVVXMModelHead& head);

    OVFStream m_stream;
    int m_nNodeNum = 0;
    OVVec3d m_vecSceneCenter;
    bool m_bLocalFrame = false;
    AltitudeMode m_eAltMode = AM_Absolute;
    // Frame of the model being read.
    OVMatrix4d m_matModelConvert;
    OVVec3d m_vectCurModelCenter;
    double m_dFrameHeight = 0.0;
    bool m_bFirstConverted = true;
};

} // namespace OVC
