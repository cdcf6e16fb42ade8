#include "tests/Project/camera/OrbitCameraTestSupport.h"

#include <OgreCamera.h>
#include <OgreMatrix4.h>
#include <OgreSceneManager.h>

#include <cmath>

namespace camera_tests {
namespace {

constexpr float kHalfPi = 1.5707963f;

class CompassTest : public OrbitCameraTest {
protected:
    void SetUp() override {
        OrbitCameraTest::SetUp();
        m_Eye = SceneManager()->getRootSceneNode()->createChildSceneNode();
        m_Eye->attachObject(m_Camera);
    }

    // Puts the camera at a position looking along a direction with an up vector.
    void Place(const Ogre::Vector3& position, const Ogre::Vector3& direction, const Ogre::Vector3& up) {
        const Ogre::Vector3 back = -direction.normalisedCopy();
        const Ogre::Vector3 right = up.crossProduct(back).normalisedCopy();
        m_Eye->setPosition(position);
        m_Eye->setOrientation(Ogre::Quaternion(right, back.crossProduct(right), back));
    }

    Ogre::SceneNode* m_Eye = nullptr;
};

TEST_F(CompassTest, EachRuleReadsNorthAgainstScreenUp) {
    const Ogre::Vector3 X = Ogre::Vector3::UNIT_X, Y = Ogre::Vector3::UNIT_Y, Z = Ogre::Vector3::UNIT_Z;
    struct Case {
        const char* name;
        bool sky;
        bool autoView;
        Ogre::Vector3 position, direction, up;
        float angle;
    };
    const Case cases[] = {
        // Orbit: above the equator, straight down.
        {"orbit, north up", false, false, X * 20000, -X, Z, 0.0f},
        {"orbit, north right", false, false, X * 20000, -X, -Y, kHalfPi},
        {"orbit, north left", false, false, X * 20000, -X, Y, -kHalfPi},
        {"orbit, south up", false, false, X * 20000, -X, -Z, Ogre::Math::PI},
        // Orbit straight above the north pole: the reference point is the pole.
        {"orbit, over the pole", false, false, Z * 20000, -Z, X, 0.0f},
        // The automatic view: the north axis on the image plane.
        {"automatic view, north up", false, true, X * 20000, -X, Z, 0.0f},
        {"automatic view, north right", false, true, X * 20000, -X, -Y, kHalfPi},
        // The sky view stands on the ground at the equator.
        {"sky, looking north", true, false, X * kGlobeRadius, Z, X, 0.0f},
        {"sky, looking east", true, false, X * kGlobeRadius, Y, X, -kHalfPi},
        // Looking straight up with the top of the screen to the north is the
        // view south tilted up past the zenith.
        {"sky, straight up, top towards north", true, false, X * kGlobeRadius, X, Z, Ogre::Math::PI},
        // The sky rule wins over the automatic view.
        {"sky and automatic view", true, true, X * kGlobeRadius, Y, X, -kHalfPi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_Compass->SetSkyView(c.sky);
        m_Compass->SetAutoView(c.autoView);
        Place(c.position, c.direction, c.up);
        m_Compass->Update(m_Camera);
        EXPECT_NEAR(std::remainder(m_Compass->GetAngle() - c.angle, 2 * Ogre::Math::PI), 0.0f, 1e-4f);
    }
}

TEST_F(CompassTest, KeepsItsAngleWhenItCannotReadOne) {
    Place(Ogre::Vector3::UNIT_X * 20000, -Ogre::Vector3::UNIT_X, -Ogre::Vector3::UNIT_Y);
    m_Compass->Update(m_Camera);
    ASSERT_NEAR(m_Compass->GetAngle(), kHalfPi, 1e-4f);

    // The screen centre passes beside the globe.
    Place(Ogre::Vector3::UNIT_X * 20000, Ogre::Vector3::UNIT_Y, Ogre::Vector3::UNIT_Z);
    m_Compass->Update(m_Camera);
    EXPECT_NEAR(m_Compass->GetAngle(), kHalfPi, 1e-4f);

    // Disabled, or without a camera.
    Place(Ogre::Vector3::UNIT_X * 20000, -Ogre::Vector3::UNIT_X, Ogre::Vector3::UNIT_Z);
    m_Compass->SetEnabled(false);
    m_Compass->Update(m_Camera);
    EXPECT_NEAR(m_Compass->GetAngle(), kHalfPi, 1e-4f);
    m_Compass->SetEnabled(true);
    m_Compass->Update(nullptr);
    EXPECT_NEAR(m_Compass->GetAngle(), kHalfPi, 1e-4f);
    m_Compass->Update(m_Camera);
    EXPECT_NEAR(m_Compass->GetAngle(), 0.0f, 1e-4f);
}

TEST_F(CompassTest, ReferencePointSlidesFromTheCentreDownWithTheZoom) {
    for (auto [scale, y] : {std::pair{-1.0f, 0.5f}, {0.29f, 0.5f}, {0.34f, (0.5f + 0.951823f) / 2}, {0.39f, 0.951823f},
                            {1.0f, 0.951823f}}) {
        m_Compass->SetCameraScale(scale);
        const Ogre::Vector2 point = m_Compass->GetReferencePoint(nullptr);
        EXPECT_EQ(point.x, 0.5f);
        EXPECT_NEAR(point.y, y, 1e-5f) << scale;
    }
}

// Zoomed in, north is read at the bottom of the screen, where the globe turns
// away under a tilted view: the angle there differs from the centre's.
TEST_F(CompassTest, ZoomedInReadsNorthAtTheBottomOfTheScreen) {
    m_Eye->detachObject(m_Camera);
    Build();
    // North on the right of the screen, seen above 60 degrees north.
    m_Orbit->SetPan(NorthUpAt(60, 0));
    m_Orbit->Rotate(-kHalfPi, 0.5f, 0.5f);
    m_Compass->Update(m_Camera);
    const float atCentre = m_Compass->GetAngle();
    m_Compass->SetCameraScale(0.5f);
    m_Compass->Update(m_Camera);
    EXPECT_GT(std::fabs(m_Compass->GetAngle() - atCentre), Deg(5));
    EXPECT_NEAR(std::fabs(atCentre), kHalfPi, Deg(2));
}

// The globe's north as the screen shows it at the screen centre: the angle of
// a short step north, projected, from screen up (positive to the right).
float ScreenNorthAngle(Ogre::Camera* camera, const Ogre::Vector3& centre) {
    const Ogre::Vector3 north = (Ogre::Vector3::UNIT_Z - centre.normalisedCopy() * centre.normalisedCopy().z);
    const Ogre::Matrix4 viewProjection = camera->getProjectionMatrix() * camera->getViewMatrix();
    const Ogre::Vector3 a = viewProjection * centre;
    const Ogre::Vector3 b = viewProjection * (centre + north.normalisedCopy() * 10.0f);
    return std::atan2((b.x - a.x) * camera->getAspectRatio(), b.y - a.y);
}

// A user drags the globe, lets it coast, zooms and locks the view; the
// compass reads north on the screen all the way.
TEST_F(CompassTest, FollowsTheOrbitCameraAsTheUserMovesIt) {
    m_Eye->detachObject(m_Camera);
    Build({0, 0, 0, 0.5f, 1, 3});  // a flat view: the screen shows angles on the globe as they are
    m_Orbit->SetPan(NorthUpAt(30, 20));
    auto expectCompassReadsScreenNorth = [&](const char* when) {
        SCOPED_TRACE(when);
        m_Compass->Update(m_Camera);
        const Ogre::Vector3 centre = m_Orbit->GetViewCenter();
        ASSERT_NE(centre, Ogre::Vector3::ZERO);
        EXPECT_NEAR(m_Compass->GetAngle(), ScreenNorthAngle(m_Camera, centre), Deg(0.5f));
    };
    expectCompassReadsScreenNorth("north up");
    EXPECT_NEAR(m_Compass->GetAngle(), 0.0f, 1e-4f);

    // A diagonal drag over the globe turns north away from screen up.
    Drag({0.3f, 0.3f}, {0.7f, 0.6f}, 6);
    expectCompassReadsScreenNorth("dragging");
    m_Orbit->Rotate(Deg(25), 0.5f, 0.5f);
    expectCompassReadsScreenNorth("twisted");
    const float twisted = m_Compass->GetAngle();
    EXPECT_GT(std::fabs(twisted), Deg(10));

    // Released with inertia, the globe coasts and the compass follows.
    m_Orbit->EndPan(true);
    for (int i = 0; i < 10; ++i) {
        Frame(50);
        expectCompassReadsScreenNorth("coasting");
    }
    EXPECT_TRUE(m_Orbit->IsChanging());

    m_Orbit->SetScale(1.0f);
    m_Orbit->Update();
    expectCompassReadsScreenNorth("zoomed in");
    m_Orbit->SetScale(-1.0f);
    m_Orbit->Update();
    expectCompassReadsScreenNorth("zoomed out");

    // Locked: the coast stops and the compass goes off, keeping its angle.
    m_Orbit->SetFixedMode(true, false);
    EXPECT_EQ(m_Orbit->GetInertia()[0], 0.0f);
    m_Orbit->Update();
    EXPECT_TRUE(m_Orbit->IsFixedMode());
    const float locked = m_Compass->GetAngle();
    Drag({0.4f, 0.5f}, {0.6f, 0.5f}, 4, false);
    m_Compass->Update(m_Camera);
    EXPECT_EQ(m_Compass->GetAngle(), locked);

    // Unlocked again, it reads north once more.
    m_Orbit->EndPan(false);
    m_Orbit->SetFixedMode(false, false);
    m_Orbit->Update();
    expectCompassReadsScreenNorth("unlocked");
}

}  // namespace
}  // namespace camera_tests
