// Fog that thickens and thins with the zoom: the registered kinds of fogged
// content, their ranges at the three zoom stops, and the update that hands
// each kind its range and spreads the fog colour into the shaders.
#pragma once

#include "Engine/TuningControl.h"
#include "Project/materials/EarthFogSettings.h"

#include <list>
#include <map>
#include <memory>
#include <string>

class CEarth;

class FogRegistry {
    friend class CEarthTestAccess;

public:
    using FogCallback = EarthFogCallback;
    // One kind of fogged content: its ranges fully zoomed out, in the middle
    // and fully zoomed in, and what applies a finished range to it.
    struct FogSettingsEntry {
        FogCallback callback;
        EarthFogSettings minSettings;
        EarthFogSettings midSettings;
        EarthFogSettings maxSettings;
        bool active = false;
        // The tuning links of the min, mid and max ranges, in this order.
        std::list<TuningControl::LinkIds2> links;
    };

    explicit FogRegistry(CEarth& earth);
    FogRegistry(const FogRegistry&) = delete;
    FogRegistry& operator=(const FogRegistry&) = delete;
    ~FogRegistry();

    // Registers a kind of content under a name that is not taken yet; its
    // ranges follow "Fog." + name + ".MinStart" ... ".MaxEnd".
    void AddFogSettings(const std::string& name, FogCallback callback, bool active);
    void RemoveFogSettings(const std::string& name);
    // Serves the entries whose whole name matches the pattern, no others.
    void SelectFogSettings(const std::string& pattern);
    // Hands every served entry its range for the zoom scale, then spreads the
    // scene fog colour into the shaders of the lit material modes.
    void UpdateFog(float zoomScale);
    // Every entry's three ranges take the colour.
    void SetColour(const Ogre::ColourValue& colour);

private:
    CEarth& m_Earth;
    // The registered fog entries by name, in byte-wise name order.
    std::map<std::string, FogSettingsEntry> fogSettings;
    // The programs that take the fog colours, by material.
    struct FogTargets;
    std::shared_ptr<FogTargets> m_pFogTargets;
};
