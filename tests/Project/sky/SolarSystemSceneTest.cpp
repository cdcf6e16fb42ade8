// The solar system's bodies in a scene: binding to their entities and
// materials, the size settings, placement on the sky sphere for an injected
// date, and the turn toward or away from the Sun.
#include "Engine/GlobeGeometry.h"
#include "Engine/SunPosition.h"
#include "Engine/TuningControl.h"
#include "Project/atmosphere/Sun.h"
#include "Project/sky/SolarSystem.h"
#include "tests/Engine/TimeHelpers.h"
#include "tests/support/OgreFixture.h"

#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <cmath>

namespace {

using astronomy_test::FileTimeOf;
using astronomy_test::ScopedSystemTime;
using testing_support::OgreTest;

// Each name does double duty: FindBody takes it as it stands, and the scene's entity is "PLANET_"
// plus the name. The Sun is left out because the solar system has no body for it.
const char* const kBodies[] = {"Moon", "Mercury", "Venus", "Mars", "Jupiter", "Saturn", "Uranus", "Neptune", "Pluto"};

// SetUp provides fresh materials but no bodies, because one test leaves the Moon out and another
// uses a bare node. Tests that call Init must call CreateBodies first.
class SolarSystemSceneTest : public OgreTest {
protected:
    void SetUp() override {
        OgreTest::SetUp();
        auto& materials = Ogre::MaterialManager::getSingleton();
        for (const char* name : {"Planets", "PlanetsWithRings", "Moon"}) {
            // Ogre throws when a material is created under a name already in use, so a leftover
            // one has to go first.
            if (auto old = materials.getByName(name, Ogre::RGN_DEFAULT)) materials.remove(old);
            // Depth checking starts on for all three, so a pass found with it off must have been
            // changed by Init.
            materials.create(name, Ogre::RGN_DEFAULT)->getTechnique(0)->getPass(0)->setDepthCheckEnabled(true);
        }
    }

    // The entities of "planets.SSS", each on its own node under the root.
    void CreateBodies(bool withMoon = true) {
        for (const char* body : kBodies) {
            if (!withMoon && std::string(body) == "Moon") continue;
            CreateEntity(std::string("PLANET_") + body, SceneManager()->getRootSceneNode()->createChildSceneNode());
        }
    }

    // Reads the pass through the entity's present material, so the checks see what Init bound. The
    // body must already have its entity.
    static Ogre::Pass* FirstPass(const CPlanet* body) {
        return body->m_pEntity->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0);
    }

    // As a fixture member it outlives the systems declared in the test bodies, which are handed
    // its address in Init.
    TuningControl m_Tuning;
};

TEST_F(SolarSystemSceneTest, InitBindsEveryBodyToItsEntityAndMaterial) {
    CreateBodies();
    CSolarSystem system;
    system.Init(SceneManager(), &m_Tuning);

    for (const char* name : kBodies) {
        CPlanet* body = system.FindBody(name);
        ASSERT_NE(body, nullptr) << name;
        Ogre::Entity* entity = SceneManager()->getEntity(std::string("PLANET_") + name);
        EXPECT_EQ(body->m_pEntity, entity);
        EXPECT_EQ(body->m_pNode, entity->getParentSceneNode());
        const std::string material = entity->getSubEntity(0)->getMaterialName();
        const bool moon = std::string(name) == "Moon", rings = std::string(name) == "Saturn" || std::string(name) == "Uranus";
        // The Moon uses the shared "Moon" material directly, while each planet has one of its own,
        // such as "Mars_material".
        EXPECT_EQ(material, moon ? std::string("Moon") : std::string(name) + "_material");
        // Ogre draws lower queue groups first, so the Moon at 47 comes after the planets at 46.
        // With its depth check off, that order alone puts it over them.
        EXPECT_EQ(entity->getRenderQueueGroup(), moon ? 47 : 46) << name;
        // Plain planets and the Moon draw without depth, ringed ones with it.
        EXPECT_EQ(FirstPass(body)->getDepthCheckEnabled(), rings) << name;
        EXPECT_EQ(FirstPass(body)->getDepthWriteEnabled(), rings) << name;
        // The mesh is bounded by the unit cube round its centre, with margin.
        const Ogre::AxisAlignedBox& bounds = entity->getMesh()->getBounds();
        // A half extent of 0.5 makes the node's scale the body's diameter: at scale 100000 the
        // ball's radius is 50000.
        EXPECT_LE(bounds.getMinimum().x, -0.5f);
        EXPECT_GT(bounds.getMinimum().x, -0.6f);
        EXPECT_GE(bounds.getMaximum().z, 0.5f);
        EXPECT_LT(bounds.getMaximum().z, 0.6f);
        EXPECT_FLOAT_EQ(body->m_fBaseScale, 100000.0f) << name;
    }
    EXPECT_TRUE(system.FindBody("Moon")->m_pEntity->getVisible());
    // The fallback of 0 differs from the expected 3, so the value has to come from Init having set
    // the parameter.
    EXPECT_FLOAT_EQ(m_Tuning.GetParameter("StarrySky.Planets.ScaleAnimationSpeed", 0.0f).m_Value, 3.0f);
    EXPECT_FLOAT_EQ(system.GetFactorClock().GetSpeed(), 3.0f);

    // Names are exact: no lower case, and no Sun body.
    EXPECT_EQ(system.FindBody("moon"), nullptr);
    EXPECT_EQ(system.FindBody("Sun"), nullptr);
    EXPECT_EQ(system.FindBody(""), nullptr);
}

// A damaged "planets.SSS" leaves bodies out: they are named in one line and
// never placed; the others are set up as usual.
TEST_F(SolarSystemSceneTest, ABodyWithoutItsEntityIsLeftOut) {
    CreateBodies(false);
    CSolarSystem system;
    ASSERT_NO_THROW(system.Init(SceneManager(), &m_Tuning));
    EXPECT_EQ(system.GetMoon().m_pEntity, nullptr);
    EXPECT_EQ(Log().Count("The scene has no PLANET_Moon; the sky goes on without them."), 1);
    // GetPlanets does not include the Moon, so every body in this list must still have its entity.
    for (const CPlanet* body : system.GetPlanets()) EXPECT_NE(body->m_pEntity, nullptr) << body->GetName();
    // Two absences meet here: no Sun is passed, and the Moon has neither entity nor node to place.
    EXPECT_NO_THROW(system.Update(nullptr));
}

TEST_F(SolarSystemSceneTest, SizesScaleTheBodiesAndUranusStandsAtHalfTheRadius) {
    // The date must be fixed before Update, since the Moon's distance checked below depends on it.
    ScopedSystemTime clock(FileTimeOf(2016, 3, 9, 1, 58));
    CreateBodies();
    CSolarSystem system;
    system.Init(SceneManager(), &m_Tuning);
    m_Tuning.SetParameter("StarrySky.Planets.Mars.size", 2.0f);
    m_Tuning.SetParameter("StarrySky.Planets.Venus.size", 0.0f);
    // Checked before Update: a changed setting reaches the body at once, here 2.0 times 100000.
    EXPECT_FLOAT_EQ(system.FindBody("Mars")->m_fBaseScale, 200000.0f);
    system.Update(nullptr);

    for (const char* name : kBodies) {
        const CPlanet* body = system.FindBody(name);
        const float radius = body->m_pNode->getPosition().length();
        // Near 3.0e8 neighbouring floats lie 32 apart, so the tolerance of 100 is only about three
        // steps.
        EXPECT_NEAR(radius, std::string(name) == "Uranus" ? 1.5e8f : 3.0e8f, 100.0f) << name;
        EXPECT_FLOAT_EQ(body->m_fDisplayFactor, 1.0f);
    }
    EXPECT_EQ(system.FindBody("Mars")->m_pNode->getScale(), Ogre::Vector3(200000.0f));
    // Size 0 is a valid setting: the body is still placed at its radius, but with no extent.
    EXPECT_EQ(system.FindBody("Venus")->m_pNode->getScale(), Ogre::Vector3::ZERO);
    EXPECT_EQ(system.FindBody("Jupiter")->m_pNode->getScale(), Ogre::Vector3(100000.0f));
    // The Moon's distance is in AU once placed, and its scale follows it: at
    // the eclipse of this date it was near its perigee, some 360000 km away.
    const CMoon& moon = system.GetMoon();
    EXPECT_NEAR(moon.m_r * 149597870.7, 360000.0, 2000.0);
    // 360000 km is about 0.002406 AU, slightly more than the 0.0024 AU for which the next test
    // expects 1.0706, so the factor falls just short of that.
    EXPECT_GT(moon.m_fApparentSize, 1.06f);
    EXPECT_NEAR(moon.m_pNode->getScale().x, 100000.0f * moon.m_fApparentSize, 1.0f);
}

TEST_F(SolarSystemSceneTest, TheMoonsApparentSizeFollowsItsDistance) {
    CreateBodies();
    CSolarSystem system;
    system.Init(SceneManager(), &m_Tuning);
    CMoon& moon = system.GetMoon();
    struct Case {
        double distance, factor;
    };
    for (const Case c : {Case{CMoon::kReferenceDistance, 1.0}, Case{0.0024, 1.0706}}) {
        moon.m_Lambda = 0.3;
        moon.m_Beta = 0.05;
        // UpdatePosition turns m_r from Earth radii into AU in place, so it must be set again for
        // each case or it would be converted twice. For 0.0024 AU the input is about 56.35 radii.
        moon.m_r = c.distance / solar::kEarthRadiiToAU;
        moon.UpdatePosition(nullptr, 0.0, 1.0, 0.409);
        EXPECT_NEAR(moon.m_r, c.distance, 1e-9);
        EXPECT_NEAR(moon.m_fApparentSize, c.factor, 1e-3) << c.distance;
        EXPECT_NEAR(moon.m_pNode->getScale().x, c.factor * 100000.0, 100.0);
    }
}

// A body whose equatorial position is given.
class FixedBody : public CPlanet {
public:
    // Ignores the Sun's place and the obliquity, so UpdatePosition can be tested on a chosen
    // direction without any orbit.
    void ComputeEquatorial(double, double, double, double& alpha, double& delta, double& distance) override {
        alpha = m_Alpha;
        delta = m_Delta;
        distance = m_Distance;
    }
    const std::string& GetName() const override {
        // Static because the function returns a reference, which must stay valid after the call.
        static const std::string name = "Mars";
        return name;
    }
    // The angles are in radians. The distance stays at 1, the same as the Sun's distance passed to
    // UpdatePosition.
    double m_Alpha = 0.0, m_Delta = 0.0, m_Distance = 1.0;
};

TEST_F(SolarSystemSceneTest, ABodyStandsOverThePointWhereItIsAtTheZenith) {
    ScopedSystemTime clock(FileTimeOf(2021, 7, 4, 15, 30));
    FixedBody body;
    body.m_pNode = SceneManager()->getRootSceneNode()->createChildSceneNode();
    // Taken under the fixed clock, in degrees, so that it belongs to the same moment as the
    // placement below.
    const double sidereal = astronomy::GreenwichMeanSiderealTime(GetDaysSinceJ2000());
    struct Case {
        double alpha, delta, expectedRa;
    };
    // A negative right ascension counts from a whole turn.
    for (const Case c : {Case{-0.1, 0.2, 360.0 - 0.1 * 180.0 / M_PI}, Case{1.0, -0.5, 180.0 / M_PI}}) {
        body.m_Alpha = c.alpha;
        body.m_Delta = c.delta;
        body.UpdatePosition(nullptr, 0.0, 1.0, 0.409);
        Ogre::Vector3 expected;
        // The latitude is the declination and the longitude is right ascension less sidereal time.
        // For -0.1 radians the right ascension is 360 - 5.73 = 354.27 degrees.
        LatLongToPosition(expected, static_cast<float>(c.delta * 180.0 / M_PI), 3.0e8f,
                          static_cast<float>(c.expectedRa - sidereal));
        // At this radius 200 units are about 0.00004 degrees, which leaves room for the rounding
        // of float angles.
        EXPECT_LT(body.m_pNode->getPosition().distance(expected), 200.0f) << c.alpha;
        // With the Sun's node missing the body turns as if the Sun stood on +Y.
        const Ogre::Vector3 y = body.m_pNode->getOrientation() * Ogre::Vector3::UNIT_Y;
        const Ogre::Vector3 away = (expected - Ogre::Vector3(0, 3.0e8f, 0)).normalisedCopy();
        EXPECT_GT(y.dotProduct(away), 0.9999f);
        const Ogre::Vector3 x = body.m_pNode->getOrientation() * Ogre::Vector3::UNIT_X;
        // A right angle to the ecliptic pole means that the body's X axis lies in the plane of the
        // ecliptic.
        EXPECT_NEAR(x.dotProduct(GetEclipticPoleDirection()), 0.0f, 1e-3f);
    }
}

TEST_F(SolarSystemSceneTest, PlanetsTurnAwayFromTheSunAndTheMoonToTheObserver) {
    ScopedSystemTime clock(FileTimeOf(2023, 11, 2, 6));
    Ogre::SceneNode* sunNode = SceneManager()->getRootSceneNode()->createChildSceneNode();
    // The Sun's entity has to exist before its Init, which finds the node through it; the
    // assertion below confirms that.
    CreateEntity("bb2_Sun01", sunNode);
    CSun sun;
    sun.Init(SceneManager(), &m_Tuning);
    ASSERT_EQ(sun.GetNode(), sunNode);
    CreateBodies();
    CSolarSystem system;
    system.Init(SceneManager(), &m_Tuning);
    system.Update(&sun);

    const Ogre::Vector3 s = sunNode->getPosition().normalisedCopy();
    for (const char* name : {"Mars", "Jupiter"}) {
        const CPlanet* planet = system.FindBody(name);
        // Node positions give only a direction on the sky sphere. Multiplying by m_r restores
        // depth on a scale where the Sun's 3.0e8 is one unit: an m_r of 5 gives 1.5e9. Uranus, at
        // half the radius, would not fit this formula.
        const Ogre::Vector3 p = planet->m_pNode->getPosition() * static_cast<float>(planet->m_r);
        const Ogre::Vector3 y = planet->m_pNode->getOrientation() * Ogre::Vector3::UNIT_Y;
        EXPECT_GT(y.dotProduct((p - 3.0e8f * s).normalisedCopy()), 0.9999f) << name;
    }
    const CMoon& moon = system.GetMoon();
    const Ogre::Vector3 y = moon.m_pNode->getOrientation() * Ogre::Vector3::UNIT_Y;
    // The observer is at the origin, so the direction to them is the negated position. A dot
    // product of 0.9999 allows about 0.8 degrees.
    EXPECT_GT(y.dotProduct(-moon.m_pNode->getPosition().normalisedCopy()), 0.9999f);
}

}  // namespace
