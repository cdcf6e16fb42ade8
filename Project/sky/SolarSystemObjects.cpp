/*
 * Turns orbital elements into places on the sky's sphere and drives the scene nodes that show the
 * bodies. CreateEntity finds a body's entity, gives it its material, measures its mesh and links
 * its settings. For each date ComputeOrbit or Pluto's series sets longitude, latitude and
 * distance, and perturbation terms are added on top. UpdatePosition then converts these to right
 * ascension and declination, sets the node above the matching point of the globe, and scales and
 * turns it. It also replaces m_r with the geocentric distance, so the orbit must be computed again
 * before the next placement.
 */
#include "Project/sky/SolarSystemObjects.h"

#include "Engine/GlobeGeometry.h"
#include "Engine/MaterialClone.h"
#include "Engine/SunPosition.h"
#include "Project/atmosphere/Sun.h"

#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>

using solar::kDegrees;
using solar::kRadians;

namespace {

constexpr double kTwoPi = 2.0 * 3.14159265358979323846;

// The names are also keys: the scene's entity is "PLANET_" plus the name, and the settings sit
// under "StarrySky.Planets." plus the name. Changing one here cuts the body off from both.
const std::string kMoonName = "Moon";
const std::string kMercuryName = "Mercury";
const std::string kVenusName = "Venus";
const std::string kMarsName = "Mars";
const std::string kJupiterName = "Jupiter";
const std::string kSaturnName = "Saturn";
const std::string kUranusName = "Uranus";
const std::string kNeptuneName = "Neptune";
const std::string kPlutoName = "Pluto";

// Normalised, or unchanged when its length is zero.
Ogre::Vector3 SafeNormalised(Ogre::Vector3 v) {
    if (v.length() > 0.0f) v.normalise();
    return v;
}

// Turns the node so that its local axes are X, Y, Z with Y given and X
// across Y and the ecliptic pole.
void OrientAlong(Ogre::SceneNode* node, const Ogre::Vector3& y) {
    const Ogre::Vector3 x = SafeNormalised(y.crossProduct(GetEclipticPoleDirection()));
    // X is unit length and square to Y, so with a unit Y this product is unit length too, and the
    // three axes form the right-handed set a rotation needs.
    const Ogre::Vector3 z = x.crossProduct(y);
    node->setOrientation(Ogre::Quaternion(x, y, z));
}

// The farthest vertex of the entity's mesh from its origin; the largest half
// extent of the mesh's bounds when no vertex can be read.
float MeshReach(const Ogre::Entity& entity) {
    const Ogre::MeshPtr& mesh = entity.getMesh();
    float reach = 0.0f;
    // Adds one block of vertices to the running maximum. Blocks without data or without
    // three-float positions are passed over, which can leave reach at 0 and bring in the bounds
    // below.
    const auto measure = [&reach](const Ogre::VertexData* data) {
        if (!data || data->vertexCount == 0) return;
        const Ogre::VertexElement* element = data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
        if (!element || element->getType() != Ogre::VET_FLOAT3) return;
        const Ogre::HardwareVertexBufferSharedPtr buffer = data->vertexBufferBinding->getBuffer(element->getSource());
        if (!buffer) return;
        auto* base = static_cast<unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
        for (std::size_t v = 0; v < data->vertexCount; ++v) {
            float* position = nullptr;
            // The block may start part way into its buffer, hence vertexStart, and the position
            // may sit anywhere within a vertex; the element adds its own offset.
            element->baseVertexPointerToElement(base + (data->vertexStart + v) * buffer->getVertexSize(), &position);
            reach = std::max(reach, Ogre::Vector3(position[0], position[1], position[2]).length());
        }
        buffer->unlock();
    };
    measure(mesh->sharedVertexData);
    // Submeshes on the shared vertices were covered by the measurement above.
    for (unsigned short i = 0; i < mesh->getNumSubMeshes(); ++i)
        if (!mesh->getSubMesh(i)->useSharedVertices) measure(mesh->getSubMesh(i)->vertexData);
    if (reach > 0.0f) return reach;
    const Ogre::AxisAlignedBox& bounds = mesh->getBounds();
    // An empty or infinite box has no usable corners; 0.5 is the half extent of the box the bodies
    // are given when bound.
    if (!bounds.isFinite()) return 0.5f;
    const Ogre::Vector3 low = bounds.getMinimum(), high = bounds.getMaximum();
    // The largest absolute coordinate, so a box off centre counts by its farther side: from -0.2
    // to 0.7 gives 0.7.
    return std::max({std::fabs(low.x), std::fabs(low.y), std::fabs(low.z), std::fabs(high.x), std::fabs(high.y),
                     std::fabs(high.z)});
}

}  // namespace

// ---------------------------------------------------------------------------

namespace solar {

double NormaliseDegrees(double degrees) {
    // Truncation goes towards zero, so the remainder keeps the sign of the input and a negative
    // one needs a further turn: 725 gives 5, and -30 stays -30 and then becomes 330.
    double result = degrees - 360.0 * std::trunc(degrees / 360.0);
    if (result < 0.0) result += 360.0;
    return result;
}

// Adds the Sun's geocentric vector to the body's heliocentric one, then tilts the sum about the x
// axis by the obliquity. Angles are in radians, alpha comes out between -pi and pi, and both
// distances must share a unit. A planet at longitude 0 and distance 1.5, with the Sun at 180
// degrees and distance 1, ends up 0.5 away. A sunDistance of 0 leaves just the tilt, for a body
// already geocentric.
void HeliocentricToEquatorial(double lambda, double beta, double r, double sunLongitude, double sunDistance,
                              double obliquity, double& alpha, double& delta, double& distance) {
    const double xg = r * std::cos(lambda) * std::cos(beta) + sunDistance * std::cos(sunLongitude);
    const double yg = r * std::sin(lambda) * std::cos(beta) + sunDistance * std::sin(sunLongitude);
    const double zg = r * std::sin(beta);
    const double xe = xg;
    const double ye = yg * std::cos(obliquity) - zg * std::sin(obliquity);
    const double ze = zg * std::cos(obliquity) + yg * std::sin(obliquity);
    alpha = std::atan2(ye, xe);
    delta = std::atan2(ze, std::sqrt(xe * xe + ye * ye));
    distance = std::sqrt(xe * xe + ye * ye + ze * ze);
}

// Takes the mean anomalies of Jupiter and Saturn (Ms) in radians and returns degrees. The
// constants inside the sines are degrees, hence the factor k.
double JupiterLongitudeTerms(double Mj, double Ms) {
    const double k = kRadians;
    return -0.332 * std::sin(2 * Mj - 5 * Ms - 67.6 * k) - 0.056 * std::sin(2 * Mj - 2 * Ms + 21 * k) +
           0.042 * std::sin(3 * Mj - 5 * Ms + 21 * k) - 0.036 * std::sin(Mj - 2 * Ms) + 0.022 * std::cos(Mj - Ms) +
           0.023 * std::sin(2 * Mj - 3 * Ms + 52 * k) - 0.016 * std::sin(Mj - 5 * Ms - 69 * k);
}

// Same units as Jupiter's terms. The 2 Mj - 5 Ms term is shared with Jupiter but has the opposite
// sign, 0.812 here against -0.332.
double SaturnLongitudeTerms(double Mj, double Ms) {
    const double k = kRadians;
    return 0.812 * std::sin(2 * Mj - 5 * Ms - 67.6 * k) - 0.229 * std::cos(2 * Mj - 4 * Ms - 2 * k) +
           0.119 * std::sin(Mj - 2 * Ms - 3 * k) + 0.046 * std::sin(2 * Mj - 6 * Ms - 69 * k) +
           0.014 * std::sin(Mj - 3 * Ms + 32 * k);
}

// Same arguments as the longitude terms, but the result is added to m_Beta.
double SaturnLatitudeTerms(double Mj, double Ms) {
    const double k = kRadians;
    return -0.020 * std::cos(2 * Mj - 4 * Ms - 2 * k) + 0.018 * std::sin(2 * Mj - 6 * Ms - 49 * k);
}

// Ms is again Saturn's mean anomaly and Mu is that of Uranus, all in radians; the result is in
// degrees.
double UranusLongitudeTerms(double Mj, double Ms, double Mu) {
    const double k = kRadians;
    return 0.040 * std::sin(Ms - 2 * Mu + 6 * k) + 0.035 * std::sin(Ms - 3 * Mu + 33 * k) -
           0.015 * std::sin(Mj - Mu + 20 * k);
}

// Greenwich mean sidereal time in degrees for d0 days from J2000. At d0 = 0 it is 280.4606; a day
// later the sum is 641.4463, which wraps to 281.4463.
double SiderealTime(double d0) {
    const double T = d0 / 36525.0;
    const double gmst = 280.46061837 + 360.98564736629 * d0 + T * T * (0.000387933 - T / 38710000.0);
    const double turns = gmst / 360.0;
    double result = (turns - std::trunc(turns)) * 360.0;
    if (result < 0.0) result += 360.0;
    return result;
}

}  // namespace solar

// ---------------------------------------------------------------------------

double CSolarSystemObject::EccentricAnomaly(double M, double e, int* steps) {
    // Solves Kepler's equation with M and the result in degrees. For M = 90 and e = 0.2 the first
    // estimate is 101.46, and one Newton step brings it to 101.24.
    const double Mr = M * kRadians;
    double E0 = M + kDegrees * e * std::sin(Mr) * (1.0 + e * std::cos(Mr));
    int taken = 0;
    // For nearly round orbits the first estimate stands and the step count is 0. The Moon, at
    // 0.0549, is iterated; Jupiter, at about 0.0485, is not.
    if (e > 0.05) {
        while (taken < 100) {
            const double E0r = E0 * kRadians;
            const double E1 = E0 - (E0 - kDegrees * e * std::sin(E0r) - M) / (1.0 - e * std::cos(E0r));
            ++taken;
            // The change is tested before E0 takes the new value, so the last and best estimate is
            // the one returned. The limit of 100 steps ends the loop even without convergence.
            const bool done = std::fabs(E1 - E0) < 1e-6;
            E0 = E1;
            if (done) break;
        }
    }
    if (steps) *steps = taken;
    return E0;
}

// Expects m_M, m_w, N and i in degrees but c in radians, and leaves m_M and m_w in radians. A
// second call without setting those two again would read radians as degrees. The unit of a becomes
// the unit of m_r: astronomical units for the planets, Earth radii for the Moon.
void CSolarSystemObject::ComputeOrbit(double N, double i, double a, double e, double c) {
    m_M = solar::NormaliseDegrees(m_M);
    m_w = solar::NormaliseDegrees(m_w);
    N = solar::NormaliseDegrees(N);

    const double E = EccentricAnomaly(m_M, e) * kRadians;
    // Coordinates in the orbit's plane, from the focus, with x towards the nearest point of the
    // orbit.
    const double xv = a * (std::cos(E) - e);
    const double yv = a * std::sqrt(1.0 - e * e) * std::sin(E);
    m_r = std::sqrt(xv * xv + yv * yv);
    const double v = std::atan2(yv, xv);

    // The angle from the ascending node. With no inclination the lines below reduce to m_r cos(N +
    // u) and m_r sin(N + u).
    const double u = v + m_w * kRadians;
    const double Nr = N * kRadians, ir = i * kRadians;
    const double xh = m_r * (std::cos(Nr) * std::cos(u) - std::sin(Nr) * std::sin(u) * std::cos(ir));
    const double yh = m_r * (std::sin(Nr) * std::cos(u) + std::cos(Nr) * std::sin(u) * std::cos(ir));
    const double zh = m_r * std::sin(u) * std::sin(ir);
    m_Beta = std::atan2(zh, std::sqrt(xh * xh + yh * yh));
    m_Lambda = std::atan2(yh, xh) + c;
    // The perturbation terms take these in radians.
    m_M *= kRadians;
    m_w *= kRadians;
}

// ---------------------------------------------------------------------------

CPlanet::CPlanet() = default;

CPlanet::~CPlanet() = default;

std::string CPlanet::SettingsPrefix() const { return "StarrySky.Planets." + GetName() + "."; }

void CPlanet::ReadSettings() {
    // The key for Mars is "StarrySky.Planets.Mars.size"; a size of 1 gives a base scale of 100000.
    const std::string key = SettingsPrefix() + "size";
    GetParameter(key, 1.0f);
    AddParameterLink(key, [this](float size) { m_fBaseScale = size * 100000.0f; });
}

// The shared binding for planets with and without rings. The entity must exist, because getEntity
// throws otherwise; CSolarSystem::Init checks that first.
void CPlanet::BindEntity(Ogre::SceneManager* sceneManager, TuningControl* tuning, const std::string& templateMaterial,
                         bool depth) {
    SetTuningControl(tuning);
    m_pEntity = sceneManager->getEntity("PLANET_" + GetName());
    m_pNode = m_pEntity->getParentSceneNode();

    const std::string material = GetName() + "_material";
    CloneMaterial(templateMaterial, material, Ogre::RGN_DEFAULT);
    // The properties are taken from the material the mesh came with, so this must run before
    // setMaterialName replaces it.
    if (m_pEntity->getNumSubEntities() > 0)
        CloneMaterialProperties(m_pEntity->getSubEntity(0)->getMaterialName(), material);
    if (Ogre::MaterialManager::getSingleton().resourceExists(material, Ogre::RGN_DEFAULT))
        m_pEntity->setMaterialName(material, Ogre::RGN_DEFAULT);

    m_pEntity->setRenderQueueGroupAndPriority(kRenderQueue, m_PriorityBase);
    // Measured before the bounds are replaced, because MeshReach falls back on them when it can
    // read no vertex.
    m_fMeshReach = MeshReach(*m_pEntity);
    // From here the box has a half extent of about 0.5 whatever the mesh, and
    // CPlanetPickObject::GetCoveringRadius takes the visible disc's size from it. The bounds
    // belong to the mesh, so any other entity using it sees them too.
    m_pEntity->getMesh()->_setBounds(Ogre::AxisAlignedBox(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f), true);
    if (Ogre::Pass* pass = FirstPass(m_pEntity)) {
        // With depth off, drawing order alone decides what covers what, which is why the planets
        // are sorted by distance. With it on, the parts of one body also hide each other.
        pass->setDepthCheckEnabled(depth);
        pass->setDepthWriteEnabled(depth);
    }
    // Virtual, and left to the end so that links which look up the entity's pass find the final
    // material.
    ReadSettings();
}

void CPlanet::CreateEntity(Ogre::SceneManager* sceneManager, TuningControl* tuning) {
    BindEntity(sceneManager, tuning, "Planets", false);
}

void CPlanetWithRings::CreateEntity(Ogre::SceneManager* sceneManager, TuningControl* tuning) {
    BindEntity(sceneManager, tuning, "PlanetsWithRings", true);
}

void CPlanet::ComputeEquatorial(double sunLongitude, double sunDistance, double obliquity, double& alpha,
                                double& delta, double& distance) {
    solar::HeliocentricToEquatorial(m_Lambda, m_Beta, m_r, sunLongitude, sunDistance, obliquity, alpha, delta,
                                    distance);
}

void CPlanet::UpdatePosition(CSun* sun, double sunLongitude, double sunDistance, double obliquity) {
    if (!m_pNode) return;
    double alpha = 0.0, delta = 0.0, distance = 0.0;
    ComputeEquatorial(sunLongitude, sunDistance, obliquity, alpha, delta, distance);
    // From here m_r is the distance from the Earth. Calling this twice for one orbit computation
    // would feed that distance back in as heliocentric.
    m_r = distance;
    if (alpha < 0.0) alpha += kTwoPi;
    const float rightAscension = static_cast<float>(alpha * kDegrees);
    const float declination = static_cast<float>(delta * kDegrees);

    // The sidereal angle of Greenwich: the body stands over the point where it
    // is at the zenith.
    const double turns = (280.46061837 + 360.98564736629 * GetDaysSinceJ2000()) / 360.0;
    // The same linear terms as solar::SiderealTime without its small quadratic part. Right
    // ascension less this angle is the longitude below the body: 30 less 280 is -250, the same
    // meridian as 110 east.
    double sidereal = (turns - std::trunc(turns)) * 360.0;
    if (sidereal < 0.0) sidereal += 360.0;

    Ogre::Vector3 position;
    LatLongToPosition(position, declination, solar::kSkyRadius, static_cast<float>(rightAscension - sidereal));
    m_pNode->setPosition(position);
    m_pNode->setScale(Ogre::Vector3(m_fDisplayFactor * m_fBaseScale));
    // Planets are not shrunk with distance. CMoon::UpdatePosition replaces both this value and the
    // scale afterwards.
    m_fApparentSize = 1.0f;
    // Scaling by the distance in astronomical units gives a vector in which solar::kSkyRadius
    // stands for one unit, the measure UpdateOrientation uses for the Sun.
    UpdateOrientation(sun, position * static_cast<float>(distance));
}

void CPlanet::UpdateOrientation(CSun* sun, const Ogre::Vector3& position) {
    if (!m_pNode) return;
    // Without a Sun node the light is taken to come from +Y.
    Ogre::Vector3 sunDirection = Ogre::Vector3::UNIT_Y;
    if (sun && sun->GetNode()) sunDirection = SafeNormalised(sun->GetNode()->getPosition());
    // The Sun is put one astronomical unit away, so the difference runs from the Sun to the body
    // and the node's Y axis points away from the Sun.
    OrientAlong(m_pNode, SafeNormalised(position - solar::kSkyRadius * sunDirection));
}

// ---------------------------------------------------------------------------

CMoon::CMoon() = default;

CMoon::~CMoon() = default;

const std::string& CMoon::GetName() const { return kMoonName; }

void CMoon::ReadSettings() {
    CPlanet::ReadSettings();
    const std::string prefix = SettingsPrefix();
    GetParameter(prefix + "Ambient.r", 0.0f);
    GetParameter(prefix + "Ambient.g", 0.0f);
    GetParameter(prefix + "Ambient.b", 0.0f);
    GetParameter(prefix + "power", 1.0f);
    AddParameterLink(prefix + "Ambient.r", prefix + "Ambient.g", prefix + "Ambient.b", prefix + "power",
                     [this](float r, float g, float b, float power) {
                         // The pass is looked up on each change rather than captured, so the
                         // values go to whatever material the entity has by then.
                         Ogre::Pass* pass = FirstPass(m_pEntity);
                         if (!pass || !pass->hasFragmentProgram()) return;
                         const Ogre::GpuProgramParametersSharedPtr params = pass->getFragmentProgramParameters();
                         SetIfDeclared(params, "ambient", Ogre::Vector3(r, g, b));
                         SetIfDeclared(params, "power", power);
                     });
}

// Unlike BindEntity this clones no template: the existing "Moon" material takes over the mesh
// material's properties and is then assigned. The order matters for the same reasons as there.
void CMoon::CreateEntity(Ogre::SceneManager* sceneManager, TuningControl* tuning) {
    SetTuningControl(tuning);
    m_pEntity = sceneManager->getEntity("PLANET_Moon");
    m_pNode = m_pEntity->getParentSceneNode();
    if (m_pEntity->getNumSubEntities() > 0) CloneMaterialProperties(m_pEntity->getSubEntity(0)->getMaterialName(), "Moon");
    if (Ogre::MaterialManager::getSingleton().resourceExists("Moon", Ogre::RGN_AUTODETECT))
        m_pEntity->setMaterialName("Moon", Ogre::RGN_AUTODETECT);
    m_fMeshReach = MeshReach(*m_pEntity);
    m_pEntity->getMesh()->_setBounds(Ogre::AxisAlignedBox(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f), true);
    if (Ogre::Pass* pass = FirstPass(m_pEntity)) {
        pass->setDepthCheckEnabled(false);
        pass->setDepthWriteEnabled(false);
    }
    // A fixed priority: the Moon is not in CSolarSystem's m_Planets, so the sorting by distance
    // does not touch it.
    m_pEntity->setRenderQueueGroupAndPriority(kRenderQueue, kPriority);
    ReadSettings();
}

void CMoon::UpdatePosition(CSun* sun, double sunLongitude, double sunDistance, double obliquity) {
    if (!m_pNode) return;
    CPlanet::UpdatePosition(sun, sunLongitude, sunDistance, obliquity);
    // The base call has left m_r in astronomical units and the apparent size at 1. At twice the
    // reference distance the size becomes 0.5; with no positive distance it stays 1.
    if (m_r > 0.0) m_fApparentSize = static_cast<float>(m_fReferenceDistance / m_r);
    m_pNode->setScale(Ogre::Vector3(m_fApparentSize * m_fBaseScale * m_fDisplayFactor));
    if (Ogre::Pass* pass = FirstPass(m_pEntity); pass && pass->hasVertexProgram())
        SetIfDeclared(pass->getVertexProgramParameters(), "moonPos", m_pNode->getPosition());
}

void CMoon::UpdateOrientation(CSun* /*sun*/, const Ogre::Vector3& /*position*/) {
    if (!m_pNode) return;
    // Y points from the Moon back to its parent's origin, so the same side always faces there. The
    // base UpdatePosition reaches this override after setting the node's position, which is read
    // here.
    OrientAlong(m_pNode, -SafeNormalised(m_pNode->getPosition()));
}

void CMoon::ComputeGeocentric(double obliquity, double& alpha, double& delta, double& distance) const {
    // The Moon's orbit is already centred on the Earth, so the Sun's vector is zero and the
    // distance stays in Earth radii.
    solar::HeliocentricToEquatorial(m_Lambda, m_Beta, m_r, 0.0, 0.0, obliquity, alpha, delta, distance);
}

// Shifts a geocentric place to the one seen from a point on the ground. alpha and delta are in
// radians, the distance in Earth radii and at least 1 for the arcsine; sidereal time, latitude and
// longitude are in degrees.
void CMoon::ApplyParallax(double& alpha, double& delta, double distance, double siderealTime, double latitude,
                          double longitude) {
    // Allows for the flattened Earth: at latitude 45 the geocentric latitude is 44.8076 and rho is
    // 0.99833, while at the equator they are 0 and 1.
    const double geocentricLatitude = latitude - 0.1924 * std::sin(2.0 * latitude * kRadians);
    const double rho = 0.99833 + 0.00167 * std::cos(2.0 * latitude * kRadians);
    const double phi = geocentricLatitude * kRadians;
    const double H = (siderealTime + longitude) * kRadians - alpha;
    const double g = std::atan(std::tan(phi) / std::cos(H));
    // At 60.27 Earth radii the parallax is about 0.95 degrees, nearly two widths of the Moon's
    // disc.
    const double p = std::asin(1.0 / distance);
    const double geocentricDelta = delta;
    alpha -= p * rho * std::cos(phi) * std::sin(H) / std::cos(geocentricDelta);
    // Near the equator g goes to 0 and the general form would divide zero by zero. There sin(phi)
    // / sin(g) tends to cos(H), which this branch uses directly.
    if (std::fabs(geocentricLatitude) < 0.001)
        delta = geocentricDelta - p * rho * std::sin(-geocentricDelta) * std::cos(H);
    else
        delta = geocentricDelta - p * rho * std::sin(phi) * std::sin(g - geocentricDelta) / std::sin(g);
}

void CMoon::ComputeEquatorial(double /*sunLongitude*/, double /*sunDistance*/, double obliquity, double& alpha,
                              double& delta, double& distance) {
    ComputeGeocentric(obliquity, alpha, delta, distance);
    ApplyParallax(alpha, delta, distance, solar::SiderealTime(GetDaysSinceJ2000()), m_ObserverLatitude,
                  m_ObserverLongitude);
    // Converted last, because the parallax needs Earth radii, while UpdatePosition expects
    // astronomical units.
    distance *= solar::kEarthRadiiToAU;
}

// Ms and ws are the Sun's mean anomaly and perihelion in radians, not Saturn's as in the planets'
// terms. Run it once after each ComputeOrbit, since it adds to the results.
void CMoon::ApplyPerturbations(double Ms, double ws) {
    // m_N is still in degrees, unlike m_M and m_w, so it alone is converted.
    const double Mm = m_M, wm = m_w, Nm = m_N * kRadians;
    const double Ls = Ms + ws;
    const double Lm = Nm + wm + Mm;
    // D is the Moon's mean elongation from the Sun, and F its mean angle from the ascending node.
    const double D = Lm - Ls;
    const double F = Lm - Nm;
    const double longitude = -1.274 * std::sin(Mm - 2 * D) + 0.658 * std::sin(2 * D) - 0.186 * std::sin(Ms) -
                             0.059 * std::sin(2 * Mm - 2 * D) - 0.057 * std::sin(Mm - 2 * D + Ms) +
                             0.053 * std::sin(Mm + 2 * D) + 0.046 * std::sin(2 * D - Ms) + 0.041 * std::sin(Mm - Ms) -
                             0.035 * std::sin(D) - 0.031 * std::sin(Mm + Ms) - 0.015 * std::sin(2 * F - 2 * D) +
                             0.011 * std::sin(Mm - 4 * D);
    const double latitude = -0.173 * std::sin(F - 2 * D) - 0.055 * std::sin(Mm - F - 2 * D) -
                            0.046 * std::sin(Mm + F - 2 * D) + 0.033 * std::sin(F + 2 * D) +
                            0.017 * std::sin(2 * Mm + F);
    // In Earth radii, like m_r at this stage; the two sums above are in degrees.
    const double distance = -0.58 * std::cos(Mm - 2 * D) - 0.46 * std::cos(2 * D);
    m_Lambda += longitude * kRadians;
    m_Beta += latitude * kRadians;
    m_r += distance;
}

// ---------------------------------------------------------------------------

const std::string& CMercury::GetName() const { return kMercuryName; }
const std::string& CVenus::GetName() const { return kVenusName; }
const std::string& CMars::GetName() const { return kMarsName; }
const std::string& CJupiter::GetName() const { return kJupiterName; }
const std::string& CSaturn::GetName() const { return kSaturnName; }
const std::string& CUranus::GetName() const { return kUranusName; }
const std::string& CNeptune::GetName() const { return kNeptuneName; }
const std::string& CPluto::GetName() const { return kPlutoName; }

void CUranus::UpdatePosition(CSun* sun, double sunLongitude, double sunDistance, double obliquity) {
    CPlanet::UpdatePosition(sun, sunLongitude, sunDistance, obliquity);
    // Keeps the direction but halves the distance from the centre. The scale is unchanged, so from
    // there the body looks about twice as large as it would at the full radius.
    if (m_pNode) m_pNode->setPosition(SafeNormalised(m_pNode->getPosition()) * solar::kSkyRadius * 0.5f);
}

// Pluto has no orbital elements here: a series in the two angles S and P gives longitude and
// latitude in degrees and the distance in astronomical units. The angles are left unwrapped, since
// they feed sines and cosines.
void CPluto::ComputePosition(double d) {
    const double k = kRadians;
    const double S = (50.03 + 0.033459652 * d) * k;
    const double P = (238.95 + 0.003968789 * d) * k;
    const double lambda = 238.9508 + 0.00400703 * d - 19.799 * std::sin(P) + 19.848 * std::cos(P) +
                          0.897 * std::sin(2 * P) - 4.956 * std::cos(2 * P) + 0.610 * std::sin(3 * P) +
                          1.211 * std::cos(3 * P) - 0.341 * std::sin(4 * P) - 0.190 * std::cos(4 * P) +
                          0.128 * std::sin(5 * P) - 0.034 * std::cos(5 * P) - 0.038 * std::sin(6 * P) +
                          0.031 * std::cos(6 * P) + 0.020 * std::sin(S - P) - 0.010 * std::cos(S - P);
    const double beta = -3.9082 - 5.453 * std::sin(P) - 14.975 * std::cos(P) + 3.527 * std::sin(2 * P) +
                        1.673 * std::cos(2 * P) - 1.051 * std::sin(3 * P) + 0.328 * std::cos(3 * P) +
                        0.179 * std::sin(4 * P) - 0.292 * std::cos(4 * P) + 0.019 * std::sin(5 * P) +
                        0.100 * std::cos(5 * P) - 0.031 * std::sin(6 * P) - 0.026 * std::cos(6 * P) +
                        0.011 * std::cos(S - P);
    const double r = 40.72 + 6.68 * std::sin(P) + 6.90 * std::cos(P) - 1.18 * std::sin(2 * P) -
                     0.03 * std::cos(2 * P) + 0.15 * std::sin(3 * P) - 0.14 * std::cos(3 * P);
    m_Lambda = lambda * k;
    m_Beta = beta * k;
    m_r = r;
    // No element stands behind these for Pluto, so they are set to zero.
    m_w = 0.0;
    m_M = 0.0;
}
