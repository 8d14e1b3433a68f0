/*
 * Keeps a registry of projections and converts points between the current one and geographic
 * radians. MakeEntry turns a definition into a ProjEntry with a ready PROJ operation, AddProject
 * files it under an ID, SetProject or SetType makes one current, and Inverse and Forward send
 * points through Transform. Adding a projection does not select it, so one must be chosen before
 * converting. The state sits in Impl behind one mutex, which the public methods hold while they
 * use Impl's helpers, as those do not lock. A second mutex guards the single instance.
 */
#include "ovprojmanager.h"

#include "ovassert.h"
#include "ovmath.h"
#include "ovprojsupport.h"

#include <proj.h>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <string>

namespace OVC {

namespace {

using projsupport::PJPtr;

// A definition ready for conversions: the CRS and the operation from it to its geographic CRS,
// normalised to longitude first. The operation works in that CRS's own angular unit (degrees for
// most, grads for some French ones), which dToRadians converts.
struct ProjEntry
{
    OVString strDefinition;
    PJPtr pCRS;
    PJPtr pToGeographic;
    double dToRadians = OVMath::kDegToRad;

    // Degrees use the ready-made factor; other units divide. With grads, pi/200 radians each, an
    // angle of pi/2 radians gives 100.
    double FromRadians(double d) const
    {
        return dToRadians == OVMath::kDegToRad ? d * OVMath::kRadToDeg : d / dToRadians;
    }
};

// PROJ also makes operations, ellipsoids, datums and vertical or geocentric CRSs from a
// definition; they are turned away here because points could not be converted to longitude and
// latitude through them.
bool IsUsableCRS(PJ* p)
{
    switch (proj_get_type(p)) {
    case PJ_TYPE_GEOGRAPHIC_2D_CRS:
    case PJ_TYPE_GEOGRAPHIC_3D_CRS:
    case PJ_TYPE_PROJECTED_CRS:
    case PJ_TYPE_COMPOUND_CRS:
        return true;
    default:
        return false;
    }
}

bool IsGeographic(PJ* p)
{
    const PJ_TYPE eType = proj_get_type(p);
    return eType == PJ_TYPE_GEOGRAPHIC_2D_CRS || eType == PJ_TYPE_GEOGRAPHIC_3D_CRS;
}

// Radians per angular unit of a geographic CRS's axes; 0 when PROJ cannot tell. Degrees keep the
// exact factor of the conversions, not the rounded one of the EPSG tables.
double AngularUnitToRadians(PJ_CONTEXT* ctx, PJ* pGeographic)
{
    PJPtr pCS(proj_crs_get_coordinate_system(ctx, pGeographic));
    double dFactor = 0.0;
    if (!pCS || !proj_cs_get_axis_info(ctx, pCS.get(), 0, nullptr, nullptr, nullptr, &dFactor, nullptr, nullptr,
                                       nullptr))
        return 0.0;
    // Written as a negated comparison so that a NaN factor is refused too.
    if (!(dFactor > 0.0) || !std::isfinite(dFactor))
        return 0.0;
    // A degree given as 0.0174532925199433 snaps to the constant, which lets FromRadians recognise
    // it by plain equality; a grad, about 0.0157, keeps its own factor.
    return std::fabs(dFactor - OVMath::kDegToRad) < 1e-12 ? OVMath::kDegToRad : dFactor;
}

OVProjManager* g_pInstance = nullptr;
std::mutex g_instanceMutex;
std::atomic<int> g_nCleaners{0};

} // namespace

struct OVProjManager::Impl
{
    projsupport::PJContextPtr pContext;
    std::map<int, ProjEntry> entries;
    std::unique_ptr<ProjEntry> pBuiltin; // type 0, made on first use
    int nNextID = 1;
    // 0 while the built-in projection is current or nothing is selected. IDs start at 1, so 0
    // never names an entry.
    int nCurrentID = 0;
    bool bBuiltinCurrent = false;
    mutable std::mutex mutex;

    Impl() : pContext(projsupport::MakeQuietContext())
    {
        if (pContext) {
            // Older hosts pass "+init=epsg:n"; PROJ reads those from its database only when asked.
            proj_context_use_proj4_init_rules(pContext.get(), 1);
        }
    }

    ~Impl()
    {
        // Every PROJ object goes before the context that made it.
        entries.clear();
        pBuiltin.reset();
    }

    // Gives up with null at the first step that fails, so an entry that exists is complete. The
    // caller must hold the mutex, because the PROJ context is shared by all entries.
    std::unique_ptr<ProjEntry> MakeEntry(const OVString& strDefinition)
    {
        PJ_CONTEXT* ctx = pContext.get();
        if (!ctx)
            return nullptr;
        std::string text = OVString(strDefinition).Trim().str();
        // Drops a UTF-8 byte order mark, which would otherwise stand in front of the definition's
        // first keyword.
        if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
            text.erase(0, 3);
        if (text.empty())
            return nullptr;
        PJPtr pCRS = projsupport::CreateFromDefinition(ctx, std::move(text));
        if (!pCRS)
            return nullptr;
        // A definition bound to WGS 84 (+towgs84) converts on its own datum: use its source CRS.
        if (proj_get_type(pCRS.get()) == PJ_TYPE_BOUND_CRS) {
            PJPtr pSource(proj_get_source_crs(ctx, pCRS.get()));
            if (!pSource)
                return nullptr;
            pCRS = std::move(pSource);
        }
        if (!IsUsableCRS(pCRS.get()))
            return nullptr;

        // The target is the geographic CRS the definition itself is based on, not WGS 84, so
        // converting brings in no datum shift.
        PJPtr pGeographic(proj_crs_get_geodetic_crs(ctx, pCRS.get()));
        if (!pGeographic || !IsGeographic(pGeographic.get()))
            return nullptr;
        const double dToRadians = AngularUnitToRadians(ctx, pGeographic.get());
        if (dToRadians <= 0.0)
            return nullptr;
        PJPtr pOperation(proj_create_crs_to_crs_from_pj(ctx, pCRS.get(), pGeographic.get(), nullptr, nullptr));
        if (!pOperation)
            return nullptr;
        // Many geographic CRSs put latitude first. Normalising makes x the longitude or easting
        // and y the latitude or northing, the order Transform's callers use.
        PJPtr pNormalised(proj_normalize_for_visualization(ctx, pOperation.get()));
        if (!pNormalised)
            return nullptr;

        std::unique_ptr<ProjEntry> pEntry(new ProjEntry);
        // The text is kept as the caller gave it, before trimming, and GetProjectItem returns it
        // in that form.
        pEntry->strDefinition = strDefinition;
        pEntry->pCRS = std::move(pCRS);
        pEntry->pToGeographic = std::move(pNormalised);
        pEntry->dToRadians = dToRadians;
        return pEntry;
    }

    // Null when nothing is selected. The pointer leads into the registry, so it must not be kept
    // after the mutex is released.
    ProjEntry* Current()
    {
        if (bBuiltinCurrent)
            return pBuiltin.get();
        auto it = entries.find(nCurrentID);
        return it == entries.end() ? nullptr : &it->second;
    }

    // Converts one point through the current entry, projected to geographic radians (PJ_FWD) or
    // back (PJ_INV); false leaves the point as it was.
    bool Transform(PJ_DIRECTION eDirection, double& dX, double& dY)
    {
        ProjEntry* pEntry = Current();
        OVASSERT(pEntry != nullptr);
        if (!pEntry)
            return false;
        const bool bToGeographic = eDirection == PJ_FWD;
        // PROJ takes angles in the CRS's own unit: with degrees, a latitude of pi/6 radians goes
        // in as 30. Height and time are passed as 0.
        PJ_COORD c = bToGeographic ? proj_coord(dX, dY, 0.0, 0.0)
                                   : proj_coord(pEntry->FromRadians(dX), pEntry->FromRadians(dY), 0.0, 0.0);
        PJ_COORD r = proj_trans(pEntry->pToGeographic.get(), eDirection, c);
        // Clears the error a failed point leaves on the operation, so that it does not carry over
        // to the next point.
        proj_errno_reset(pEntry->pToGeographic.get());
        // PROJ marks a failed point with infinite coordinates, so this is the success test. The
        // caller's values are written only after it passes.
        if (!std::isfinite(r.xy.x) || !std::isfinite(r.xy.y))
            return false;
        dX = bToGeographic ? r.xy.x * pEntry->dToRadians : r.xy.x;
        dY = bToGeographic ? r.xy.y * pEntry->dToRadians : r.xy.y;
        return true;
    }
};

OVProjManager::OVProjManager() : m_pImpl(new Impl) {}

OVProjManager::~OVProjManager() = default;

OVProjManager* OVProjManager::Instance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (!g_pInstance)
        g_pInstance = new OVProjManager();
    return g_pInstance;
}

// Pointers from earlier Instance calls are invalid afterwards; the next call makes a new manager
// with an empty registry.
void OVProjManager::ReleaseInstance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    delete g_pInstance;
    g_pInstance = nullptr;
}

// Returns 0 for a refused definition, and only an accepted one uses up an ID.
int OVProjManager::AddProject(const OVString& strDefinition)
{
    std::lock_guard<std::mutex> lock(m_pImpl->mutex);
    std::unique_ptr<ProjEntry> pEntry = m_pImpl->MakeEntry(strDefinition);
    if (!pEntry)
        return 0;
    const int nID = m_pImpl->nNextID++;
    m_pImpl->entries.emplace(nID, std::move(*pEntry));
    return nID;
}

// Removing the current projection leaves none current; no other entry takes its place.
void OVProjManager::RemovePorject(int nID)
{
    std::lock_guard<std::mutex> lock(m_pImpl->mutex);
    if (m_pImpl->entries.erase(nID) == 0)
        return;
    if (m_pImpl->nCurrentID == nID)
        m_pImpl->nCurrentID = 0;
}

unsigned char OVProjManager::SetProject(int nID)
{
    std::lock_guard<std::mutex> lock(m_pImpl->mutex);
    if (m_pImpl->entries.find(nID) == m_pImpl->entries.end())
        return 0;
    m_pImpl->nCurrentID = nID;
    m_pImpl->bBuiltinCurrent = false;
    return 1;
}

// Type 0, Web Mercator, is the one type accepted. Its entry is built once and then reused. If
// building fails, the current selection stays and the next call tries again.
unsigned char OVProjManager::SetType(int nType)
{
    std::lock_guard<std::mutex> lock(m_pImpl->mutex);
    if (nType != 0)
        return 0;
    if (!m_pImpl->pBuiltin)
        m_pImpl->pBuiltin = m_pImpl->MakeEntry("EPSG:3857");
    if (!m_pImpl->pBuiltin)
        return 0;
    m_pImpl->bBuiltinCurrent = true;
    m_pImpl->nCurrentID = 0;
    return 1;
}

// 0 stands for both the built-in projection and no selection; GetType tells them apart with 0 and
// -1.
int OVProjManager::GetCurrentProject() const
{
    std::lock_guard<std::mutex> lock(m_pImpl->mutex);
    return m_pImpl->bBuiltinCurrent ? 0 : m_pImpl->nCurrentID;
}

int OVProjManager::GetType() const
{
    std::lock_guard<std::mutex> lock(m_pImpl->mutex);
    return m_pImpl->bBuiltinCurrent ? 0 : -1;
}

unsigned char OVProjManager::HasCurrentProject() const
{
    std::lock_guard<std::mutex> lock(m_pImpl->mutex);
    return m_pImpl->Current() ? 1 : 0;
}

unsigned char OVProjManager::GetProjectItem(int nID, OVProjectItem& item) const
{
    std::lock_guard<std::mutex> lock(m_pImpl->mutex);
    auto it = m_pImpl->entries.find(nID);
    if (it == m_pImpl->entries.end())
        return 0;
    item.m_nID = nID;
    item.m_strDefinition = it->second.strDefinition;
    return 1;
}

int OVProjManager::GetProjectCount() const
{
    std::lock_guard<std::mutex> lock(m_pImpl->mutex);
    return static_cast<int>(m_pImpl->entries.size());
}

OVPoint2d OVProjManager::Inverse(const OVPoint2d& ptProjected)
{
    return Inverse(ptProjected.x, ptProjected.y);
}

// With no current projection, or when PROJ cannot convert the point, the input comes back
// unchanged, still in projected units.
OVPoint2d OVProjManager::Inverse(double dX, double dY)
{
    std::lock_guard<std::mutex> lock(m_pImpl->mutex);
    double dLon = dX;
    double dLat = dY;
    if (!m_pImpl->Transform(PJ_FWD, dLon, dLat))
        return OVPoint2d(dX, dY);
    return OVPoint2d(dLon, dLat);
}

OVPoint2d OVProjManager::Forward(const OVPoint2d& ptLonLatRadians)
{
    return Forward(ptLonLatRadians.x, ptLonLatRadians.y);
}

// Runs the same operation as Inverse in the opposite direction; on failure the radians come back
// unchanged.
OVPoint2d OVProjManager::Forward(double dLonRadians, double dLatRadians)
{
    std::lock_guard<std::mutex> lock(m_pImpl->mutex);
    double dX = dLonRadians;
    double dY = dLatRadians;
    if (!m_pImpl->Transform(PJ_INV, dX, dY))
        return OVPoint2d(dLonRadians, dLatRadians);
    return OVPoint2d(dX, dY);
}

// IDs start at 1 again, so one kept from before may later name a different projection. The
// built-in entry is only deselected and stays ready for SetType.
void OVProjManager::Reset()
{
    std::lock_guard<std::mutex> lock(m_pImpl->mutex);
    m_pImpl->entries.clear();
    m_pImpl->nNextID = 1;
    m_pImpl->nCurrentID = 0;
    m_pImpl->bBuiltinCurrent = false;
}

OVProjManagerCleaner::OVProjManagerCleaner()
{
    ++g_nCleaners;
}

// The atomic decrement lets just one destructor see the count reach 0, and that one frees the
// manager.
OVProjManagerCleaner::~OVProjManagerCleaner()
{
    if (--g_nCleaners == 0)
        OVProjManager::ReleaseInstance();
}

namespace {
// The library's own cleaner: constructed before (and destroyed after) those of the libraries above.
OVProjManagerCleaner g_libraryCleaner;
} // namespace

} // namespace OVC
