// The Sun's billboard and light over the sub-solar point of a fixed clock.
#include "Engine/GlobeGeometry.h"
#include "Engine/SceneLoader.h"
#include "Engine/SunPosition.h"
#include "Project/atmosphere/Sun.h"
#include "tests/Engine/TimeHelpers.h"
#include "tests/support/SceneFixtures.h"
#include "tests/support/OgreFixture.h"

#include <OgreEntity.h>
#include <OgreLight.h>
#include <OgreMovableObject.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <cmath>

namespace {

using astronomy_test::FileTimeOf;
using astronomy_test::ScopedSystemTime;
using testing_support::OgreTest;

// Reads the render priority that OGRE keeps without a getter.
struct PriorityOf : Ogre::MovableObject {
    // Naming the protected member through the derived struct is what C++ access rules allow. The
    // resulting pointer still has the base class's type, so it can be applied to an object that is
    // not a PriorityOf.
    static Ogre::ushort Read(const Ogre::MovableObject& object) { return object.*(&PriorityOf::mRenderQueuePriority); }
};

// The default tolerance suits unit vectors; comparing by component lets a failure name the axis
// that is off.
void ExpectDirectionNear(const Ogre::Vector3& actual, const Ogre::Vector3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << "x";
    EXPECT_NEAR(actual.y, expected.y, tolerance) << "y";
    EXPECT_NEAR(actual.z, expected.z, tolerance) << "z";
}

// Works out the expected direction without going through CSun. It has to be called again once the
// clock has moved, as UpdateFollowsTheClock does; the 1.0f keeps the result at unit length for the
// comparisons.
Ogre::Vector3 SubSolarDirection() {
    float latitude = 0.0f, longitude = 0.0f;
    GetSubSolarPoint(latitude, longitude, 0.0);
    Ogre::Vector3 direction;
    return LatLongToPosition(direction, latitude, 1.0f, longitude);
}

class SunTest : public OgreTest {
protected:
    // Loads a scene whose one object is the Sun's billboard, placed away from
    // where the Sun will go.
    void LoadSunScene() {
        ScenePack::Scene scene;
        scene_fixtures::AddSquare(
            scene_fixtures::AddObject(scene, "bb2_Sun01", "Scene Root", {{0, scene_fixtures::Transform({5, 6, 7})}}),
            "");
        WriteResource("sun.SSS", scene_fixtures::Bytes(scene));
        MountResources();
        CSceneLoader loader;
        loader.SetResourceGroup(kGroup);
        loader.Load("sun.SSS", SceneManager());
        ASSERT_TRUE(SceneManager()->hasEntity("bb2_Sun01"));
    }

    // As a fixture member, the clock is already set to noon on 20 June 2024 when a test body
    // creates its CSun.
    ScopedSystemTime m_Clock{FileTimeOf(2024, 6, 20, 12, 0)};
};

TEST_F(SunTest, BillboardAndLightStandOverTheSubSolarPoint) {
    LoadSunScene();
    TuningControl tuning;
    CSun sun;
    sun.Init(SceneManager(), &tuning);

    Ogre::Entity* entity = SceneManager()->getEntity("bb2_Sun01");
    ASSERT_EQ(sun.GetEntity(), entity);
    ASSERT_EQ(sun.GetNode(), entity->getParentSceneNode());
    EXPECT_EQ(entity->getRenderQueueGroup(), 47);
    EXPECT_EQ(PriorityOf::Read(*entity), 50);

    const Ogre::Vector3 position = sun.GetNode()->getPosition();
    // A float near 3.0e8 has steps of 32, so the tolerance is relative: one millionth of the
    // distance, or 300 units.
    EXPECT_NEAR(position.length(), 3.0e8, 3.0e8 * 1e-6);
    ExpectDirectionNear(position.normalisedCopy(), SubSolarDirection());
    ExpectDirectionNear(sun.GetDirection(), SubSolarDirection());
    // Near the June solstice at noon in Greenwich the Sun stands over the
    // Tropic of Cancer, close to the prime meridian (on -Y).
    EXPECT_NEAR(std::asin(sun.GetDirection().z) * 180.0 / M_PI, 23.43, 0.1);
    // 0.409 radians is about 23.43 degrees, so the vector is the unit direction at that latitude
    // on -Y. A dot product above cos(3 degrees), about 0.9986, puts the Sun within 3 degrees of
    // it.
    EXPECT_GT(sun.GetDirection().dotProduct(Ogre::Vector3(0, -std::cos(0.409f), std::sin(0.409f))),
              std::cos(3.0 * M_PI / 180.0));

    ASSERT_TRUE(SceneManager()->hasLight("Sun"));
    Ogre::Light* light = SceneManager()->getLight("Sun");
    EXPECT_EQ(light, sun.GetLight());
    EXPECT_EQ(light->getType(), Ogre::Light::LT_DIRECTIONAL);
    // The light shines from the Sun back towards the globe, hence the reversed sign.
    ExpectDirectionNear(light->getDerivedDirection(), -sun.GetDirection());
}

TEST_F(SunTest, UpdateFollowsTheClock) {
    LoadSunScene();
    TuningControl tuning;
    CSun sun;
    sun.Init(SceneManager(), &tuning);
    // Held by value, so the update below cannot change the direction it is compared with.
    const Ogre::Vector3 noon = sun.GetDirection();

    // Six hours later the Sun stands a quarter turn further west.
    m_Clock.Set(FileTimeOf(2024, 6, 20, 18, 0));
    sun.Update(1.0f, nullptr);
    ExpectDirectionNear(sun.GetDirection(), SubSolarDirection());
    // For two directions at the same latitude, a quarter turn apart in longitude, the horizontal
    // parts cancel and the product of the z components remains: sin(0.409) squared, about 0.158.
    EXPECT_NEAR(sun.GetDirection().dotProduct(noon), std::pow(std::sin(0.409), 2), 0.01);
    ExpectDirectionNear(SceneManager()->getLight("Sun")->getDerivedDirection(), -sun.GetDirection());
    EXPECT_NEAR(sun.GetNode()->getPosition().length(), 3.0e8, 3.0e8 * 1e-6);
}

TEST_F(SunTest, WithoutTheBillboardTheSunIsInert) {
    TuningControl tuning;
    CSun sun;
    sun.Init(SceneManager(), &tuning);
    sun.Update(1.0f, nullptr);

    EXPECT_EQ(sun.GetNode(), nullptr);
    // At this clock setting the real direction has a negative y, so UNIT_Y cannot be mistaken for
    // a computed one.
    EXPECT_EQ(sun.GetDirection(), Ogre::Vector3::UNIT_Y);
    EXPECT_FALSE(SceneManager()->hasLight("Sun"));
    EXPECT_FLOAT_EQ(sun.GetVisibility(), 0.0f);
}

// Fills the measurement map directly, without Init. 0.7 + 0.6 = 1.3 is cut to 1, -0.5 is raised to
// 0, and an empty map sums to 0.
TEST_F(SunTest, VisibilityIsTheClampedSumOfTheMeasurements) {
    CSun sun;
    const struct {
        std::map<int, float> values;
        float expected;
    } cases[] = {
        {{}, 0.0f},
        {{{-1, 0.4f}}, 0.4f},
        {{{-1, 0.7f}, {2, 0.6f}}, 1.0f},
        {{{-1, -0.5f}}, 0.0f},
    };
    for (const auto& c : cases) {
        sun.m_Visibility = c.values;
        EXPECT_FLOAT_EQ(sun.GetVisibility(), c.expected);
    }
}

}  // namespace
