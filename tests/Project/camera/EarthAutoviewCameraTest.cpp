#include "Project/camera/EarthAutoviewCamera.h"

#include "Project/camera/EarthCameraManager.h"
#include "platform/Random.h"
#include "tests/Project/camera/CameraTestSupport.h"

#include <OgreMath.h>
#include <OgreRay.h>
#include <OgreSceneNode.h>
#include <OgreSphere.h>

#include <cmath>
#include <memory>

namespace camera_tests {
namespace {

constexpr float kOrbitRadius = 12000.0f;
constexpr float kObjectRadius = 6400.0f;
constexpr float kFov = 0.8f;
constexpr float kFovDivisor = 2.0f;

float Unit(int draw) { return static_cast<float>(draw) / 32767.0f; }

float AngleBetween(const Ogre::Vector3& a, const Ogre::Vector3& b) {
    return a.angleBetween(b).valueRadians();
}

class EarthAutoviewCameraTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        m_Tuning.SetParameter("Camera.Earth.OrbitRadius", kOrbitRadius);
        m_Tuning.SetParameter("Camera.Earth.ObjectRadius", kObjectRadius);
        m_Tuning.SetParameter("Camera.Earth.FOV", kFov);
        m_Tour = std::make_unique<CEarthAutoviewCamera>(m_Camera, &m_Tuning, "Camera.Earth.FOV", kFovDivisor);
    }
    void TearDown() override {
        m_Tour.reset();
        CameraTest::TearDown();
    }

    // One frame of the given length with the tour's update.
    void Frame(std::uint32_t milliseconds = 50) {
        StepFrame(milliseconds);
        m_Tour->Update();
    }

    // Runs frames while the tour is (or is not) turning, at most a limit of
    // frames; false when the limit was reached.
    bool FramesWhileTurning(bool turning, int limit = 20000) {
        for (int i = 0; i < limit; ++i) {
            if ((m_Tour->GetRemainingChangeAngle() > 0.0f) != turning) return true;
            Frame();
        }
        return false;
    }

    std::unique_ptr<CEarthAutoviewCamera> m_Tour;
};

TEST_F(EarthAutoviewCameraTest, ATourSpeedOfZeroFreezesTheView) {
    m_Tour->Attach(m_Camera);
    m_Tour->SetDirectionChangeParameters(1, 1, 10, 60, 0.05f);  // a turn would start after 1 s
    Frame();
    const Ogre::Vector3 position = m_Tour->GetNode()->getPosition();
    const Ogre::Quaternion orientation = m_Tour->GetNode()->getOrientation();

    m_Tour->GetOrbitClock().SetSpeed(0.0f);
    for (int i = 0; i < 400; ++i) Frame(100);
    EXPECT_EQ(m_Tour->GetNode()->getPosition(), position);
    EXPECT_EQ(m_Tour->GetNode()->getOrientation(), orientation);
    EXPECT_EQ(m_Tour->GetRemainingChangeAngle(), 0.0f);

    m_Tour->GetOrbitClock().SetSpeed(1.0f);
    Frame();
    EXPECT_NE(m_Tour->GetNode()->getPosition(), position);
}

// Without motion along the orbit a heading change turns the frame about one
// fixed axis, so the angle it turns is measurable.
TEST_F(EarthAutoviewCameraTest, AHeadingChangeComesAfterItsRandomWaitAndTurnsByItsRandomAngle) {
    m_Tour->Attach(m_Camera);
    m_Tour->SetMoveAngleSpeed(0.0f);

    for (std::uint32_t seed : {1234u, 77u, 2024u}) {
        SCOPED_TRACE(seed);
        // The same draws the camera will make: the wait, the side, the angle.
        platform::SeedRandom15(seed);
        const float wait = 5.0f + Unit(platform::Random15()) * 3.0f;
        const bool left = (platform::Random15() & 1) != 0;
        const float planned = Ogre::Degree(10.0f + Unit(platform::Random15()) * 50.0f).valueRadians();
        platform::SeedRandom15(seed);

        m_Tour->SetDirectionChangeParameters(5, 8, 10, 60, 0.05f);
        const float waitStart = Now();
        ASSERT_TRUE(FramesWhileTurning(false));
        const float started = Now() - waitStart;
        EXPECT_GE(started, wait - 1e-3f);
        EXPECT_LT(started, wait + 0.05f + 1e-3f);
        EXPECT_NEAR(m_Tour->GetRemainingChangeAngle(), planned, 1e-5f);
        EXPECT_EQ(m_Tour->GetChangeDirection(), left);

        const Ogre::Vector3 x0 = m_Tour->GetOrbitFrame().xAxis();
        const Ogre::Vector3 y = m_Tour->GetOrbitFrame().yAxis();
        const float turnStart = Now();
        ASSERT_TRUE(FramesWhileTurning(true));
        const Ogre::Vector3 x1 = m_Tour->GetOrbitFrame().xAxis();

        EXPECT_NEAR(AngleBetween(x0, x1), planned, 1e-3f);
        EXPECT_EQ(x0.crossProduct(x1).dotProduct(y) > 0.0f, left);
        EXPECT_TRUE(m_Tour->GetOrbitFrame().yAxis().positionEquals(y, 1e-4f));
        // A half sine wave at 0.05 rad/s on average lasts angle / speed.
        EXPECT_NEAR(Now() - turnStart, planned / 0.05f, 0.2f);
        // The next wait is scheduled at once.
        EXPECT_LE(m_Tour->GetChangeClock().GetTotal(), -5.0f);
        EXPECT_GE(m_Tour->GetChangeClock().GetTotal(), -8.0f);
    }
}

TEST_F(EarthAutoviewCameraTest, NewChangeParametersEndARunningTurn) {
    m_Tour->Attach(m_Camera);
    m_Tour->SetMoveAngleSpeed(0.0f);
    m_Tour->SetDirectionChangeParameters(1, 1, 40, 40, 0.05f);
    ASSERT_TRUE(FramesWhileTurning(false));
    for (int i = 0; i < 40; ++i) Frame();
    ASSERT_GT(m_Tour->GetRemainingChangeAngle(), 0.0f);

    m_Tour->SetDirectionChangeParameters(5, 8, 10, 60, 0.05f);
    EXPECT_EQ(m_Tour->GetRemainingChangeAngle(), 0.0f);
    EXPECT_TRUE(m_Tour->GetChangeDirection());
    EXPECT_LE(m_Tour->GetChangeClock().GetTotal(), -5.0f);
    EXPECT_GE(m_Tour->GetChangeClock().GetTotal(), -8.0f);

    const Ogre::Quaternion frame = m_Tour->GetOrbitFrame();
    for (int i = 0; i < 80; ++i) Frame();  // 4 s: still waiting
    EXPECT_TRUE(m_Tour->GetOrbitFrame().equals(frame, Ogre::Radian(1e-4f)));
}

TEST_F(EarthAutoviewCameraTest, ContinuingFromAViewKeepsItsDirectionFromTheCentreAndHeadsUpTheScreen) {
    // A view from above a point, right axis along the surface, tilted by 15
    // degrees so that it is not perpendicular to the direction from the centre.
    const Ogre::Vector3 position(3000, -4000, 14000);
    const Ogre::Vector3 back = position.normalisedCopy();
    const Ogre::Vector3 right = back.perpendicular();
    const Ogre::Vector3 up = back.crossProduct(right);
    const Ogre::Quaternion level(right, up, back);
    const Ogre::Quaternion tilted = level * Ogre::Quaternion(Ogre::Degree(15), Ogre::Vector3::UNIT_Y);

    m_Tour->SetDirectionChangeParameters(1000, 1000, 10, 60, 0.05f);
    m_Tour->AttachFromView(m_Camera, position, tilted);
    const Ogre::Quaternion& frame = m_Tour->GetOrbitFrame();
    EXPECT_NEAR(frame.Norm(), 1.0f, 1e-5f);
    EXPECT_TRUE(frame.yAxis().positionEquals(back, 1e-5f));
    EXPECT_NEAR(frame.xAxis().dotProduct(frame.yAxis()), 0.0f, 1e-5f);

    // The next frame places the node at the tour's own distance.
    Frame(16);
    const Ogre::Vector3 first = m_Tour->GetNode()->getPosition();
    EXPECT_NEAR(first.length(), kOrbitRadius, 0.5f);
    EXPECT_LT(AngleBetween(first, position), 1e-3f);

    // It moves towards the top of the previous view.
    for (int i = 0; i < 200; ++i) Frame(100);
    const Ogre::Vector3 later = m_Tour->GetNode()->getPosition();
    EXPECT_NEAR(AngleBetween(first, later), 0.2f, 2e-3f);  // 20 s at 0.01 rad/s
    EXPECT_GT((later - first).normalisedCopy().dotProduct(up), 0.95f);
}

TEST_F(EarthAutoviewCameraTest, ProjectionFollowsTheTuningAndTheFactorWhileAttached) {
    float clip[2];
    EXPECT_EQ(m_Tour->GetClipDistances(clip), clip);
    EXPECT_EQ(clip[0], (kOrbitRadius - kObjectRadius) / 2.0f);
    EXPECT_EQ(clip[1], 2.0f * kOrbitRadius);

    m_Tour->Attach(m_Camera);
    EXPECT_FLOAT_EQ(m_Camera->getFOVy().valueRadians(), kFov / kFovDivisor);
    EXPECT_EQ(m_Camera->getNearClipDistance(), clip[0]);
    EXPECT_EQ(m_Camera->getFarClipDistance(), clip[1]);

    m_Tour->SetFOVFactor(0.5f);
    EXPECT_FLOAT_EQ(m_Camera->getFOVy().valueRadians(), 0.5f * kFov / kFovDivisor);
    // A tuning change reaches the tour; the divisor stays the one it was made with.
    m_Tuning.SetParameter("Camera.Earth.FOV", 1.2f);
    m_Tour->UpdateProjection();
    EXPECT_FLOAT_EQ(m_Camera->getFOVy().valueRadians(), 0.5f * 1.2f / kFovDivisor);

    m_Tour->Detach();
    EXPECT_FALSE(m_Camera->isAttached());
    m_Tour->SetFOVFactor(2.0f);  // not attached: the OGRE camera is left alone
    EXPECT_FLOAT_EQ(m_Camera->getFOVy().valueRadians(), 0.5f * 1.2f / kFovDivisor);

    EXPECT_TRUE(m_Tour->IsChanging());
    EXPECT_TRUE(m_Tour->IsAnimating());
    EXPECT_FALSE(m_Tour->GetSecondaryState());
}

TEST_F(EarthAutoviewCameraTest, TheHeadingTimerRunsOnlyWhileTheTourIsCurrent) {
    // Made paused: time before the first attach does not count.
    EXPECT_TRUE(m_Tour->GetChangeClock().IsPaused());
    const float initialWait = m_Tour->GetChangeClock().GetTotal();
    EXPECT_LE(initialWait, -100.0f);
    EXPECT_GE(initialWait, -120.0f);
    for (int i = 0; i < 20; ++i) StepFrame(500);

    m_Tour->Attach(m_Camera);
    Frame(100);
    EXPECT_NEAR(m_Tour->GetChangeClock().GetTotal(), initialWait + 0.1f, 1e-3f);

    m_Tour->Detach();
    for (int i = 0; i < 60; ++i) StepFrame(500);  // 30 s away
    m_Tour->Attach(m_Camera);
    Frame(100);
    EXPECT_NEAR(m_Tour->GetChangeClock().GetTotal(), initialWait + 0.2f, 1e-3f);
}

// The unattended tour as the scene runs it: made, turned to a random
// direction, made current by the manager and flown frame by frame once around
// the globe.
TEST_F(EarthAutoviewCameraTest, FliesAroundTheGlobeLookingAtIt) {
    CEarthAutoviewCamera* tour = m_Tour.release();
    CEarthCameraManager manager(m_Camera);
    manager.AddCamera(std::unique_ptr<CEarthCamera>(tour), EarthCameraType::AutoView);
    tour->SetDirectionChangeParameters(40, 60, 10, 60, 0.05f);
    tour->ChooseNewDirection();
    manager.SetCamera(EarthCameraType::AutoView);
    ASSERT_EQ(m_Camera->getParentSceneNode(), tour->GetNode());

    const Ogre::Sphere globe(Ogre::Vector3::ZERO, kObjectRadius);
    Ogre::Vector3 previous = tour->GetNode()->getPosition();
    float travelled = 0.0f;
    int turns = 0;
    bool turning = false;
    float lowestLook = 1.0f, highestLook = -1.0f;
    for (int i = 0; i < 6400; ++i) {  // 640 s: a little more than one orbit
        StepFrame(100);
        tour->Update();
        const Ogre::Vector3 position = m_Camera->getDerivedPosition();
        ASSERT_NEAR(position.length(), kOrbitRadius, 1.0f) << "frame " << i;
        const Ogre::Vector3 view = m_Camera->getDerivedDirection();
        ASSERT_TRUE(Ogre::Math::intersects(Ogre::Ray(position, view), globe).first) << "frame " << i;
        // How far the view looks down from the horizon.
        const float down = -view.dotProduct(position.normalisedCopy());
        lowestLook = std::min(lowestLook, down);
        highestLook = std::max(highestLook, down);

        // Measured over a second: single precision cannot see one frame's angle.
        if (i % 10 == 9) {
            travelled += AngleBetween(previous, position);
            previous = position;
        }
        const bool now = tour->GetRemainingChangeAngle() > 0.0f;
        if (now && !turning) ++turns;
        turning = now;
    }
    EXPECT_NEAR(travelled, 6.4f, 0.05f);  // 0.01 rad/s
    EXPECT_GE(turns, 8);                    // one every 40 to 60 s plus the turn
    // Looking down by 61 to 71 degrees: the base pitch and its nod.
    EXPECT_GT(lowestLook, std::sin(Ogre::Degree(60).valueRadians()));
    EXPECT_LT(highestLook, std::sin(Ogre::Degree(72).valueRadians()));
    EXPECT_GT(highestLook - lowestLook, 0.01f);
}

// Starting over a place: the globe point in the middle of the view becomes
// that place, at once, and the tour flies on from there at its own pace.
TEST_F(EarthAutoviewCameraTest, StartingOverAPlaceBringsItToTheMiddleOfTheView) {
    CEarthAutoviewCamera* tour = m_Tour.release();
    CEarthCameraManager manager(m_Camera);
    manager.AddCamera(std::unique_ptr<CEarthCamera>(tour), EarthCameraType::AutoView);
    tour->ChooseNewDirection();
    manager.SetCamera(EarthCameraType::AutoView);
    for (int i = 0; i < 10; ++i) {
        StepFrame(100);
        tour->Update();
    }
    const Ogre::Sphere globe(Ogre::Vector3::ZERO, kObjectRadius);
    auto middle = [&] {
        const Ogre::Ray ray = m_Camera->getCameraToViewportRay(0.5f, 0.5f);
        const std::pair<bool, Ogre::Real> hit = ray.intersects(globe);
        EXPECT_TRUE(hit.first);
        return ray.getPoint(hit.second);
    };

    for (const Ogre::Vector3& direction : {Ogre::Vector3(1, 2, 3), Ogre::Vector3(-0.3f, 0.1f, -1.0f),
                                           Ogre::Vector3(0, 0, 1)}) {
        const Ogre::Vector3 place = direction.normalisedCopy() * kObjectRadius;
        tour->StartOver(place);
        EXPECT_LT(middle().distance(place), 1.0f) << direction;
        EXPECT_NEAR(m_Camera->getDerivedPosition().length(), kOrbitRadius, 1.0f);
        // A few seconds on, the place is still near the middle.
        for (int i = 0; i < 30; ++i) {
            StepFrame(100);
            tour->Update();
        }
        EXPECT_LT(AngleBetween(middle(), place), 0.1f) << direction;
    }
}

}  // namespace
}  // namespace camera_tests
