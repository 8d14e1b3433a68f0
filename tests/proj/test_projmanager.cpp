// The projection registry against PROJ's own figures: known points of well-defined projections,
// axis order, the projection's own datum, the accepted definition forms and the failure rules.
#include "ovprojmanager.h"
#include "ovtestsupport.h"

#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <proj.h>

#include <cmath>
#include <string>

using namespace OVC;

namespace {

const double kDeg = 0.017453292519943295;

class ProjManager : public ::testing::Test
{
protected:
    void SetUp() override { pm = OVProjManager::Instance(); pm->Reset(); }
    void TearDown() override { pm->Reset(); }
    OVProjManager* pm = nullptr;
};

std::string EsriWkt(int nEpsg)
{
    OGRSpatialReference srs;
    srs.importFromEPSG(nEpsg);
    char* psz = nullptr;
    const char* const apszOptions[] = {"FORMAT=WKT1_ESRI", nullptr};
    srs.exportToWkt(&psz, apszOptions);
    std::string s = psz ? psz : "";
    CPLFree(psz);
    return s;
}

// What PROJ itself gives for (lon, lat) in degrees on a CRS, in the CRS's east/north order.
void ProjForward(const char* szCrs, const char* szGeo, double dLon, double dLat, double& x, double& y)
{
    PJ_CONTEXT* ctx = proj_context_create();
    PJ* p = proj_create_crs_to_crs(ctx, szGeo, szCrs, nullptr);
    PJ* n = proj_normalize_for_visualization(ctx, p);
    PJ_COORD c = proj_trans(n, PJ_FWD, proj_coord(dLon, dLat, 0, 0));
    x = c.xy.x;
    y = c.xy.y;
    proj_destroy(n);
    proj_destroy(p);
    proj_context_destroy(ctx);
}

} // namespace

TEST_F(ProjManager, InverseGivesRadiansAtKnownPoints)
{
    struct Case
    {
        const char* szDefinition;
        double x, y;       // projected
        double lon, lat;   // degrees on the projection's own geographic CRS
        double tolerance;  // degrees
    };
    const Case cases[] = {
        // UTM 33N: the central meridian at the equator is the false easting.
        {"EPSG:32633", 500000.0, 0.0, 15.0, 0.0, 1e-12},
        // Web Mercator: the antimeridian.
        {"EPSG:3857", 20037508.342789244, 0.0, 180.0, 0.0, 1e-9},
        // LAEA Europe has northing-first axes in EPSG; input is still (easting, northing).
        {"EPSG:3035", 4321000.0, 3210000.0, 10.0, 52.0, 1e-12},
        // Gauss-Kruger zone 3 on Pulkovo 1942: its own datum, not WGS 84 (which differs by ~0.001 deg).
        {"EPSG:28403", 3500000.0, 0.0, 15.0, 0.0, 1e-12},
        // A geographic CRS with latitude-first axes: input is (longitude, latitude) in degrees.
        {"EPSG:4326", 117.25, 31.5, 117.25, 31.5, 1e-12},
        {"+proj=utm +zone=50 +datum=WGS84 +units=m +no_defs", 500000.0, 0.0, 117.0, 0.0, 1e-12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szDefinition);
        const int nID = pm->AddProject(c.szDefinition);
        ASSERT_GE(nID, 1);
        ASSERT_EQ(pm->SetProject(nID), 1);
        OVPoint2d r = pm->Inverse(c.x, c.y);
        EXPECT_NEAR(r.x / kDeg, c.lon, c.tolerance);
        EXPECT_NEAR(r.y / kDeg, c.lat, c.tolerance);
        OVPoint2d f = pm->Forward(r);
        EXPECT_NEAR(f.x, c.x, 1e-5);
        EXPECT_NEAR(f.y, c.y, 1e-5);
    }
}

TEST_F(ProjManager, InverseMatchesProjAwayFromTheOrigin)
{
    const double lon = 16.372, lat = 48.208; // Vienna
    double x = 0, y = 0;
    ProjForward("EPSG:32633", "EPSG:4326", lon, lat, x, y);
    const int nID = pm->AddProject("EPSG:32633");
    ASSERT_EQ(pm->SetProject(nID), 1);
    OVPoint2d r = pm->Inverse(OVPoint2d(x, y));
    EXPECT_NEAR(r.x * 57.29577951308232, lon, 1e-9);
    EXPECT_NEAR(r.y * 57.29577951308232, lat, 1e-9);
}

TEST_F(ProjManager, AcceptsWktEsriWktProjStringsAndCodes)
{
    OGRSpatialReference srs;
    srs.importFromEPSG(32650);
    char* pszWkt = nullptr;
    srs.exportToWkt(&pszWkt);
    const std::string wkt1 = pszWkt;
    CPLFree(pszWkt);
    const std::string definitions[] = {
        wkt1,
        EsriWkt(32650),
        "+proj=utm +zone=50 +datum=WGS84",
        "+proj=utm +zone=50 +datum=WGS84 +type=crs",
        "+init=epsg:32650",
        "proj=utm zone=50 datum=WGS84",
        "  EPSG:32650\r\n",
        "\xEF\xBB\xBF" "EPSG:32650",
        // +towgs84 makes PROJ bind the CRS to WGS 84; the registry still converts on its own datum.
        "+proj=utm +zone=50 +ellps=krass +towgs84=15,-130,-84,0,0,0,0 +units=m",
    };
    int nLast = 0;
    for (const std::string& d : definitions) {
        SCOPED_TRACE(d);
        const int nID = pm->AddProject(d.c_str());
        ASSERT_GT(nID, nLast); // ids grow and are never reused
        nLast = nID;
        ASSERT_EQ(pm->SetProject(nID), 1);
        OVPoint2d r = pm->Inverse(500000.0, 0.0);
        EXPECT_NEAR(r.x / kDeg, 117.0, 1e-9);
        EXPECT_NEAR(r.y / kDeg, 0.0, 1e-9);
    }
    OVProjectItem item;
    ASSERT_EQ(pm->GetProjectItem(nLast, item), 1);
    EXPECT_EQ(item.m_nID, nLast);
    EXPECT_EQ(item.m_strDefinition, OVString(definitions[8].c_str()));
    EXPECT_EQ(pm->GetProjectItem(nLast + 1, item), 0);
}

TEST_F(ProjManager, RefusesWhatIsNotAProjectionQuietly)
{
    const char* bad[] = {"", "   ", "not a projection", "EPSG:99999999", "+proj=nonsense",
                         "EPSG:4978" /* geocentric */, "PROJCS[\"truncated\",GEOGCS[", "+proj=pipeline +step +proj=utm +zone=33"};
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    std::string accepted;
    for (const char* d : bad) {
        if (pm->AddProject(d) != 0)
            accepted += std::string(d) + "; ";
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(accepted, "");
    EXPECT_EQ(err, "");
    EXPECT_EQ(out, "");
    EXPECT_EQ(pm->GetProjectCount(), 0);
}

TEST_F(ProjManager, NoCurrentProjectionReturnsTheInputAndReports)
{
    ovtest::AssertCounter counter;
    EXPECT_EQ(pm->HasCurrentProject(), 0);
    OVPoint2d r = pm->Inverse(123.0, 45.0);
    EXPECT_EQ(r.x, 123.0);
    EXPECT_EQ(r.y, 45.0);
    EXPECT_EQ(counter.count(), 1);
    r = pm->Forward(1.0, 0.5);
    EXPECT_EQ(r.x, 1.0);
    EXPECT_EQ(r.y, 0.5);
    EXPECT_EQ(counter.count(), 2);

    // Registering does not select.
    const int nID = pm->AddProject("EPSG:32633");
    EXPECT_EQ(pm->GetCurrentProject(), 0);
    pm->Inverse(0.0, 0.0);
    EXPECT_EQ(counter.count(), 3);
    EXPECT_EQ(pm->SetProject(nID), 1);
    EXPECT_EQ(pm->GetCurrentProject(), nID);
    pm->Inverse(500000.0, 0.0);
    EXPECT_EQ(counter.count(), 3);
}

TEST_F(ProjManager, RemovePorjectIgnoresUnknownIdsAndDropsTheCurrent)
{
    const int a = pm->AddProject("EPSG:32633");
    const int b = pm->AddProject("EPSG:3857");
    ASSERT_GE(a, 1);
    ASSERT_GT(b, a);
    pm->RemovePorject(0);
    pm->RemovePorject(-7);
    pm->RemovePorject(b + 100);
    EXPECT_EQ(pm->GetProjectCount(), 2);
    EXPECT_EQ(pm->SetProject(b + 100), 0);
    ASSERT_EQ(pm->SetProject(a), 1);
    pm->RemovePorject(b); // not the current one
    EXPECT_EQ(pm->GetCurrentProject(), a);
    pm->RemovePorject(a);
    pm->RemovePorject(a); // twice is harmless
    EXPECT_EQ(pm->GetCurrentProject(), 0);
    EXPECT_EQ(pm->HasCurrentProject(), 0);
    EXPECT_EQ(pm->SetProject(a), 0);
    EXPECT_EQ(pm->GetProjectCount(), 0);
    EXPECT_GT(pm->AddProject("EPSG:32633"), b); // ids are not reused
}

TEST_F(ProjManager, TypeZeroIsTheBuiltInSphericalMercator)
{
    EXPECT_EQ(pm->SetType(1), 0);
    EXPECT_EQ(pm->GetType(), -1);
    ASSERT_EQ(pm->SetType(0), 1);
    EXPECT_EQ(pm->GetType(), 0);
    EXPECT_EQ(pm->GetCurrentProject(), 0);
    EXPECT_EQ(pm->HasCurrentProject(), 1);
    OVPoint2d f = pm->Forward(180.0 * kDeg, 0.0);
    EXPECT_NEAR(f.x, 20037508.342789244, 1e-6);
    f = pm->Forward(0.0, 45.0 * kDeg);
    EXPECT_NEAR(f.y, 6378137.0 * std::log(std::tan(M_PI / 4 + 45.0 * kDeg / 2)), 1e-6);
    OVPoint2d r = pm->Inverse(f);
    EXPECT_NEAR(r.y, 45.0 * kDeg, 1e-12);
    // Selecting a registered projection leaves the built-in type.
    const int nID = pm->AddProject("EPSG:32633");
    ASSERT_EQ(pm->SetProject(nID), 1);
    EXPECT_EQ(pm->GetType(), -1);
    r = pm->Inverse(500000.0, 0.0);
    EXPECT_NEAR(r.x / kDeg, 15.0, 1e-12);
    pm->Reset();
    EXPECT_EQ(pm->HasCurrentProject(), 0);
}

TEST_F(ProjManager, PointsPROJCannotConvertComeBackUnchanged)
{
    const int nID = pm->AddProject("+proj=ortho +lat_0=0 +lon_0=0 +datum=WGS84");
    ASSERT_GE(nID, 1);
    ASSERT_EQ(pm->SetProject(nID), 1);
    // Off the visible disc of an orthographic projection.
    OVPoint2d r = pm->Inverse(1e8, 1e8);
    EXPECT_EQ(r.x, 1e8);
    EXPECT_EQ(r.y, 1e8);
}

TEST(ProjManagerLifetime, ReleaseAndRecreate)
{
    OVProjManager* pm = OVProjManager::Instance();
    pm->Reset();
    EXPECT_GE(pm->AddProject("EPSG:32633"), 1);
    OVProjManager::ReleaseInstance();
    pm = OVProjManager::Instance();
    EXPECT_EQ(pm->GetProjectCount(), 0);
    EXPECT_EQ(pm->AddProject("EPSG:32633"), 1);
    {
        // A cleaner of another source file going away does not release the registry while the
        // library's own cleaner lives.
        OVProjManagerCleaner cleaner;
    }
    EXPECT_EQ(OVProjManager::Instance()->GetProjectCount(), 1);
    OVProjManager::Instance()->Reset();
}

TEST_F(ProjManager, GeographicCrsInGradsStillGivesRadians)
{
    // NTF (Paris) and its Lambert zone II count angles in grads from the Paris meridian; the
    // zone's origin lies at latitude 52 grads = 46.8 degrees on that meridian.
    const int nLambert = pm->AddProject("EPSG:27572");
    ASSERT_GE(nLambert, 1);
    ASSERT_EQ(pm->SetProject(nLambert), 1);
    OVPoint2d r = pm->Inverse(600000.0, 2200000.0);
    EXPECT_NEAR(r.x, 0.0, 1e-12);
    EXPECT_NEAR(r.y / kDeg, 46.8, 1e-9);
    OVPoint2d f = pm->Forward(r);
    EXPECT_NEAR(f.x, 600000.0, 1e-6);
    EXPECT_NEAR(f.y, 2200000.0, 1e-6);

    const int nGeo = pm->AddProject("EPSG:4807");
    ASSERT_GE(nGeo, 1);
    ASSERT_EQ(pm->SetProject(nGeo), 1);
    r = pm->Inverse(2.0, 50.0); // grads, longitude first
    EXPECT_NEAR(r.x / kDeg, 1.8, 1e-12);
    EXPECT_NEAR(r.y / kDeg, 45.0, 1e-12);
    f = pm->Forward(1.8 * kDeg, 45.0 * kDeg);
    EXPECT_NEAR(f.x, 2.0, 1e-12);
    EXPECT_NEAR(f.y, 50.0, 1e-12);
}
