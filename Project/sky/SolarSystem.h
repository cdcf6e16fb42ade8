// The Sun, Moon and planets of the sky: their orbits for the date and the
// scene entities that show them.
#pragma once

#include <OgrePrerequisites.h>

#include "Engine/FrameClock.h"
#include "Engine/TuningControl.h"
#include "Project/sky/SolarSystemObjects.h"

#include <string>
#include <vector>

class CSun;

class CSolarSystem : public CTuningControlListener {
public:
    CSolarSystem();
    ~CSolarSystem() override;
    CSolarSystem(const CSolarSystem&) = delete;
    CSolarSystem& operator=(const CSolarSystem&) = delete;

    // Attaches the tuning control and binds every body to its entity of
    // "planets.SSS"; a body whose entity is missing is left out (logged
    // once). The Moon is made visible.
    void Init(Ogre::SceneManager* sceneManager, TuningControl* tuning);
    // Once a frame: works out the bodies' positions for the clock and the
    // time offset, then places and turns every body that has a node.
    void Update(CSun* sun);
    // The orbits of every body for the day number d (days since 1999-12-31
    // 0 h) and the planets' drawing order. In the star catalogue's frame
    // (mean equinox of J2000.0) unless catalogueFrame is false, which leaves
    // the longitudes in the equinox of the date.
    void ComputePositions(double d, bool catalogueFrame = true);
    // The body of that exact name ("Moon", "Mercury" ... "Pluto"), or null.
    CPlanet* FindBody(const std::string& name) const;

    // The planets, farthest from the Sun first after the last update.
    const std::vector<CPlanet*>& GetPlanets() const { return m_Planets; }
    // The Moon, then Mercury to Pluto.
    const std::vector<CPlanet*>& GetBodies() const { return m_Bodies; }
    CSunObject& GetSunObject() { return m_Sun; }
    CMoon& GetMoon() { return m_Moon; }
    CPluto& GetPluto() { return m_Pluto; }
    // The longitude correction (radians) and the obliquity (radians) of the
    // last computation.
    double GetLongitudeCorrection() const { return m_LongitudeCorrection; }
    double GetObliquity() const { return m_Obliquity; }
    float GetPlanetsFactor() const { return m_PlanetsFactor.current; }
    float GetMoonFactor() const { return m_MoonFactor.current; }
    const AnimationClock& GetFactorClock() const { return m_FactorClock; }

private:
    // A display factor moving from start to target as its clock runs.
    struct Factor {
        float current = 1.0f;
        float target = 1.0f;
        float start = 1.0f;
    };
    void UpdateFactors();

    CSunObject m_Sun;
    CMoon m_Moon;
    CMercury m_Mercury;
    CVenus m_Venus;
    CMars m_Mars;
    CJupiter m_Jupiter;
    CSaturn m_Saturn;
    CUranus m_Uranus;
    CNeptune m_Neptune;
    CPluto m_Pluto;
    std::vector<CPlanet*> m_Planets;
    std::vector<CPlanet*> m_Bodies;
    Factor m_PlanetsFactor;
    Factor m_MoonFactor;
    AnimationClock m_FactorClock;
    double m_LongitudeCorrection = 0.0;
    double m_Obliquity = 0.0;
};
