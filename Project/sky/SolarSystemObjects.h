// The bodies of the solar system: the orbital state that the daily elements
// give each of them, and, for the Moon and the planets, the scene entity that
// shows the body on the sky sphere.
//
// Angles of the orbital state are radians once the orbit is solved; the
// distance is in astronomical units (Earth radii for the Moon until it is
// placed).
#pragma once

#include "Engine/TuningControl.h"

#include <OgrePrerequisites.h>
#include <OgreVector.h>

#include <cstdint>
#include <string>

class CSun;

namespace solar {

// Radius of the sphere the bodies stand on, in scene units.
constexpr float kSkyRadius = 3.0e8f;
// Degrees to radians.
constexpr double kRadians = 3.14159265358979323846 / 180.0;
constexpr double kDegrees = 180.0 / 3.14159265358979323846;
// Earth radii (6371 km) to astronomical units.
constexpr double kEarthRadiiToAU = 4.25875044705683e-5;

// An angle in degrees brought into [0, 360): whole turns (counted toward
// zero) are taken off, then 360 is added to a negative rest.
double NormaliseDegrees(double degrees);

// Heliocentric ecliptic longitude, latitude (radians) and distance (AU) to
// geocentric equatorial right ascension, declination (radians) and distance
// (AU), with the Sun's geocentric longitude and distance and the obliquity.
void HeliocentricToEquatorial(double lambda, double beta, double r, double sunLongitude, double sunDistance,
                              double obliquity, double& alpha, double& delta, double& distance);

// Longitude corrections of the giant planets (degrees) from the mean anomalies
// of Jupiter, Saturn and Uranus (radians).
double JupiterLongitudeTerms(double Mj, double Ms);
double SaturnLongitudeTerms(double Mj, double Ms);
double SaturnLatitudeTerms(double Mj, double Ms);
double UranusLongitudeTerms(double Mj, double Ms, double Mu);

// Greenwich mean sidereal time in degrees [0, 360) of a day count since
// J2000.0, with the quadratic and cubic terms.
double SiderealTime(double daysSinceJ2000);

}  // namespace solar

// The orbital state of a body.
class CSolarSystemObject {
public:
    virtual ~CSolarSystemObject() = default;

    // Solves the orbit of the day. N and i in degrees, a in AU (Earth radii
    // for the Moon), e, and the longitude correction c in radians added to
    // the longitude. Reads w and M in degrees; leaves w and M in radians and
    // writes the longitude, latitude and distance.
    void ComputeOrbit(double N, double i, double a, double e, double c);

    // The eccentric anomaly (degrees) of a mean anomaly (degrees): the first
    // estimate, refined by Newton steps (at most 100) only when e > 0.05.
    // The number of steps taken goes to steps when given.
    static double EccentricAnomaly(double M, double e, int* steps = nullptr);

    double m_w = 0.0;       // argument of perihelion
    double m_M = 0.0;       // mean anomaly
    double m_Lambda = 0.0;  // ecliptic longitude
    double m_Beta = 0.0;    // ecliptic latitude
    double m_r = 0.0;       // distance
};

// The Earth's orbit seen as the Sun's apparent orbit around the Earth.
class CSunObject : public CSolarSystemObject {};

// A body drawn in the sky: the Moon or a planet.
class CPlanet : public CSolarSystemObject, public CTuningControlListener {
public:
    // Render queue of the planets and the first priority of their drawing order.
    static constexpr std::uint8_t kRenderQueue = 46;
    static constexpr std::uint16_t kPriorityBase = 30;

    CPlanet();
    ~CPlanet() override;

    // Declares "StarrySky.Planets.<name>.size" and links it to the base scale
    // (size x 100000).
    virtual void ReadSettings();
    // Binds the body to the scene entity "PLANET_<name>" with a private copy
    // of the material "Planets"; a missing entity throws OGRE's item-not-found.
    virtual void CreateEntity(Ogre::SceneManager* sceneManager, TuningControl* tuning);
    // Turns the node so that its local Y axis points away from the Sun, the
    // body standing at position in a frame where one AU is 3e8 units.
    virtual void UpdateOrientation(CSun* sun, const Ogre::Vector3& position);
    // Places the node on the sky sphere for the current clock; nothing
    // without a node.
    virtual void UpdatePosition(CSun* sun, double sunLongitude, double sunDistance, double obliquity);
    // Geocentric right ascension and declination (radians) and distance (AU).
    virtual void ComputeEquatorial(double sunLongitude, double sunDistance, double obliquity, double& alpha,
                                   double& delta, double& distance);
    virtual const std::string& GetName() const = 0;

    // Scene fields; the entity and the node belong to the scene.
    Ogre::Entity* m_pEntity = nullptr;
    Ogre::SceneNode* m_pNode = nullptr;
    float m_fBaseScale = 1.0f;
    // Reference distance / current distance for the Moon; 1 for a planet.
    float m_fApparentSize = 1.0f;
    // Written every frame from the solar system's display factors.
    float m_fDisplayFactor = 1.0f;
    std::uint16_t m_PriorityBase = kPriorityBase;
    // How far the body's mesh reaches from its centre, rings included, in the
    // mesh's own units: the node's scale times this is the drawn body's
    // reach in the sky. Read from the vertices when the entity is bound,
    // since the mesh's bounds are then replaced by the unit cube.
    float m_fMeshReach = 0.5f;

protected:
    // Steps shared by the plain and the ringed planets: the entity, a clone of
    // templateMaterial, queue, bounds, the depth switches and the settings.
    void BindEntity(Ogre::SceneManager* sceneManager, TuningControl* tuning, const std::string& templateMaterial,
                    bool depth);
    // The key prefix "StarrySky.Planets.<name>.".
    std::string SettingsPrefix() const;
};

// Saturn and Uranus: the ringed template material, drawn with depth.
class CPlanetWithRings : public CPlanet {
public:
    void CreateEntity(Ogre::SceneManager* sceneManager, TuningControl* tuning) override;
};

class CMoon : public CPlanet {
public:
    // The Moon's mean distance in AU: its apparent size is 1 there.
    static constexpr float kReferenceDistance = 0.0025695486f;
    static constexpr std::uint8_t kRenderQueue = 47;
    static constexpr std::uint16_t kPriority = 70;

    CMoon();
    ~CMoon() override;

    // Also declares "Ambient.r", "Ambient.g", "Ambient.b" and "power" and
    // hands them to the Moon material's fragment program.
    void ReadSettings() override;
    // Binds "PLANET_Moon" to the shared material "Moon".
    void CreateEntity(Ogre::SceneManager* sceneManager, TuningControl* tuning) override;
    // Turns the node so that its local Y axis points at the observer.
    void UpdateOrientation(CSun* sun, const Ogre::Vector3& position) override;
    // Places the node, scales it by the apparent size and hands its position
    // to the material as "moonPos".
    void UpdatePosition(CSun* sun, double sunLongitude, double sunDistance, double obliquity) override;
    // Topocentric right ascension and declination for the observer and the
    // current clock; distance in AU.
    void ComputeEquatorial(double sunLongitude, double sunDistance, double obliquity, double& alpha, double& delta,
                           double& distance) override;
    const std::string& GetName() const override;

    // Adds the short periodic terms; Ms and ws are the Sun's mean anomaly and
    // argument of perihelion in radians.
    void ApplyPerturbations(double Ms, double ws);

    // Geocentric equatorial coordinates of the Moon's state: radians and
    // Earth radii.
    void ComputeGeocentric(double obliquity, double& alpha, double& delta, double& distance) const;
    // The observer's parallax applied to geocentric coordinates (radians;
    // distance in Earth radii) at a sidereal time (degrees) for an observer
    // latitude and longitude (degrees).
    static void ApplyParallax(double& alpha, double& delta, double distance, double siderealTime, double latitude,
                              double longitude);

    float m_fReferenceDistance = kReferenceDistance;
    // Longitude of the ascending node, degrees, for the day.
    double m_N = 0.0;
    // Where the observer stands, degrees; longitude in [0, 360).
    double m_ObserverLatitude = 0.0;
    double m_ObserverLongitude = 0.0;
};

class CMercury : public CPlanet {
public:
    const std::string& GetName() const override;
};
class CVenus : public CPlanet {
public:
    const std::string& GetName() const override;
};
class CMars : public CPlanet {
public:
    const std::string& GetName() const override;
};
class CJupiter : public CPlanet {
public:
    const std::string& GetName() const override;
};
class CSaturn : public CPlanetWithRings {
public:
    const std::string& GetName() const override;
};
class CUranus : public CPlanetWithRings {
public:
    // Uranus stands at half the sky radius.
    void UpdatePosition(CSun* sun, double sunLongitude, double sunDistance, double obliquity) override;
    const std::string& GetName() const override;
};
class CNeptune : public CPlanet {
public:
    const std::string& GetName() const override;
};
class CPluto : public CPlanet {
public:
    // Pluto's longitude, latitude and distance from its own series for the
    // day number d; w and M stay 0.
    void ComputePosition(double d);
    const std::string& GetName() const override;
};
