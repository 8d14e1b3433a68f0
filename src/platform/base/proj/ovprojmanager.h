// OVProjManager: the process-wide registry of projection definitions, on PROJ. A definition is
// registered from its text (WKT, a PROJ string or "EPSG:n") and gets an id of 1 or more; one of
// them (or the built-in spherical Mercator of SetType(0)) is the current projection, which every
// Inverse and Forward uses. Coordinates are converted between the projection and its own
// geographic CRS, longitude first, in radians on the geographic side whatever angular unit that
// CRS counts in (the projected side, or a geographic CRS's own coordinates, keep the CRS's units).
//
// The registry owns one PROJ context and every PROJ object it made; they are destroyed with it.
// It is created on first use and destroyed when the last OVProjManagerCleaner goes (the library
// itself holds one, so everything is released when the library unloads). It is meant for one
// thread at a time; calls are serialised anyway.
#pragma once
#include "ovexport.h"
#include "ovgeomtypes.h"
#include "ovstring.h"

#include <memory>

namespace OVC {

// One registered definition: its id and the text it was registered from.
class OVAPI OVProjectItem
{
public:
    int m_nID = 0;
    OVString m_strDefinition;
};

class OVAPI OVProjManager
{
public:
    static OVProjManager* Instance();

    // Registers a definition: WKT (1 or 2, also ESRI), a PROJ string ("+proj=...", with or without
    // "+type=crs") or an authority code such as "EPSG:32633". The id is 1 or more; 0 when the text
    // is not a projected or geographic CRS. Registering does not change the current projection.
    int AddProject(const OVString& strDefinition);
    // Releases a definition; unknown ids (0, negative, already removed) are ignored. Removing the
    // current projection leaves none current.
    void RemovePorject(int nID);
    // Makes a registered definition current; 0 (and no change) for an unknown id.
    unsigned char SetProject(int nID);
    // Type 0 makes the built-in spherical Mercator (EPSG:3857) current; other types are refused (0).
    unsigned char SetType(int nType);

    // Id of the current registered definition; 0 when none or the built-in type is current.
    int GetCurrentProject() const;
    // 0 when the built-in type is current, -1 otherwise.
    int GetType() const;
    // 1 when Inverse and Forward have a projection to work with.
    unsigned char HasCurrentProject() const;
    unsigned char GetProjectItem(int nID, OVProjectItem& item) const;
    int GetProjectCount() const;

    // Projected (x, y) of the current projection to (longitude, latitude) in radians on its own
    // geographic CRS. With no current projection, or a point PROJ cannot convert, the input comes
    // back unchanged; the missing projection is also reported through ovassert.
    OVPoint2d Inverse(const OVPoint2d& ptProjected);
    OVPoint2d Inverse(double dX, double dY);
    // (longitude, latitude) in radians to projected (x, y); the same failure rule as Inverse.
    OVPoint2d Forward(const OVPoint2d& ptLonLatRadians);
    OVPoint2d Forward(double dLonRadians, double dLatRadians);

    // Removes every definition, selects none and restarts ids at 1 (for tests).
    void Reset();

    // Destroys the registry now; the next Instance() makes a fresh one. Used by OVProjManagerCleaner.
    static void ReleaseInstance();

    OVProjManager(const OVProjManager&) = delete;
    OVProjManager& operator=(const OVProjManager&) = delete;

private:
    OVProjManager();
    ~OVProjManager();

    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

// A file-level object that keeps the registry alive: when the last cleaner is destroyed (at
// unloading, in reverse order of construction) the registry and its PROJ context are released.
class OVAPI OVProjManagerCleaner
{
public:
    OVProjManagerCleaner();
    ~OVProjManagerCleaner();
    OVProjManagerCleaner(const OVProjManagerCleaner&) = delete;
    OVProjManagerCleaner& operator=(const OVProjManagerCleaner&) = delete;
};

} // namespace OVC
