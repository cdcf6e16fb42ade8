#include "tests/Project/camera/OrbitCameraTestSupport.h"

#include <OgreCamera.h>

#include <cmath>
#include <string>
#include <vector>

namespace camera_tests {
namespace {

constexpr float kHalfPi = 1.5707963f;

// Zoom stops: the tilt, distance and field of view at each scale.
TEST_F(OrbitCameraTest, ZoomStopsSetTiltDistanceAndFieldOfView) {
    struct Case {
        const char* name;
        OrbitSetup setup;
        float scale;
        float fovDivisor;    // currentFov = kFov / fovDivisor
        float radiusFactor;  // orbitRadius = kBaseOrbitRadius * radiusFactor
        float tilt;          // degrees
    };
    const OrbitSetup stops;  // min 0.5, mid 1, max 3; tilts 0, 20, 40
    OrbitSetup noZoomOut;
    noZoomOut.scaleMin = 1.0f;
    OrbitSetup noZoomIn;
    noZoomIn.scaleMax = 1.0f;
    const float farOut = 1.0f / (1.0f - std::sin(kHalfPi * 0.5f));
    const std::vector<Case> cases = {
        {"middle", stops, 0.0f, 1.0f, 1.0f, 20.0f},
        {"farthest", stops, -1.0f, 1.0f, farOut, 0.0f},
        {"half out", stops, -0.5f, 1.0f, 1.0f / (1.0f - std::sin(kHalfPi * 0.25f)), 10.0f},
        {"half in", stops, 0.5f, 2.0f, 1.0f, 30.0f},
        {"nearest", stops, 1.0f, 3.0f, 1.0f, 40.0f},
        // Without a zoom-out stop the tilt and distance stay, the field of
        // view narrows over the whole range.
        {"min = mid, -1", noZoomOut, -1.0f, 1.0f, 1.0f, 20.0f},
        {"min = mid, 0", noZoomOut, 0.0f, 2.0f, 1.0f, 20.0f},
        {"min = mid, 1", noZoomOut, 1.0f, 3.0f, 1.0f, 20.0f},
        // Without a zoom-in stop the field of view stays, the whole range
        // moves the camera and tilts it from minScalePitch to pitch.
        {"mid = max, -1", noZoomIn, -1.0f, 1.0f, farOut, 0.0f},
        {"mid = max, 0", noZoomIn, 0.0f, 1.0f, 1.0f / (1.0f - std::sin(kHalfPi * 0.25f)), 10.0f},
        {"mid = max, 1", noZoomIn, 1.0f, 1.0f, 1.0f, 20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build(c.setup);
        m_Orbit->SetScale(c.scale);
        EXPECT_NEAR(m_Orbit->GetCurrentFov(), kFov / c.fovDivisor, 1e-5f);
        EXPECT_NEAR(m_Camera->getFOVy().valueRadians(), kFov / c.fovDivisor, 1e-5f);
        EXPECT_NEAR(m_Orbit->GetOrbitRadius(), kBaseOrbitRadius * c.radiusFactor, 0.5f);
        EXPECT_NEAR(NodePosition().length(), kBaseOrbitRadius * c.radiusFactor, 0.5f);
        EXPECT_NEAR(m_Orbit->GetCurrentPitch(), Deg(c.tilt) - kHalfPi, 1e-5f);
        // The clips follow the distance: halfway to the surface, twice the distance.
        EXPECT_NEAR(m_Camera->getNearClipDistance(), (m_Orbit->GetOrbitRadius() - kGlobeRadius) / 2, 0.5f);
        EXPECT_NEAR(m_Camera->getFarClipDistance(), 2 * m_Orbit->GetOrbitRadius(), 0.5f);
    }
}

TEST_F(OrbitCameraTest, ZoomFactorIsMiddleZoomOverCurrentZoom) {
    Build();
    for (auto [scale, factor] : {std::pair{-1.0f, 2.0f}, {-0.5f, 4.0f / 3.0f}, {0.0f, 1.0f}, {1.0f, 1.0f / 3.0f}}) {
        m_Orbit->SetScale(scale);
        EXPECT_NEAR(m_Orbit->GetZoomFactor(), factor, 1e-6f) << scale;
    }
    // The field-of-view factor reaches the camera with the next zoom.
    m_Orbit->SetFOVFactor(0.5f);
    EXPECT_NEAR(m_Camera->getFOVy().valueRadians(), kFov / 3, 1e-5f);
    m_Orbit->SetScale(0.0f);
    EXPECT_NEAR(m_Camera->getFOVy().valueRadians(), kFov * 0.5f, 1e-5f);
}

// Zooming tilts the view about the point looked at, so it stays nearly put.
TEST_F(OrbitCameraTest, ZoomKeepsThePointLookedAtNearlyInPlace) {
    Build();
    m_Orbit->SetPan(NorthUpAt(30, 10));
    const Ogre::Vector3 before = m_Orbit->GetViewCenter();
    ASSERT_NE(before, Ogre::Vector3::ZERO);
    m_Orbit->SetScale(1.0f);
    EXPECT_LT(before.angleBetween(m_Orbit->GetViewCenter()).valueDegrees(), 5.0f);
    // The tilt looks ahead of the point below the camera, towards screen up (north).
    EXPECT_GT(LatitudeOf(m_Orbit->GetViewCenter()), LatitudeOf(NodePosition()));
}

TEST_F(OrbitCameraTest, DraggedPointFollowsTheCursor) {
    Build();
    m_Orbit->SetPan(NorthUpAt(20, 0));
    const Ogre::Vector3 grabbed = PointUnder(0.5f, 0.5f);
    Drag({0.5f, 0.5f}, {0.6f, 0.58f}, 5, false);
    EXPECT_TRUE(m_Orbit->IsPanning());
    EXPECT_TRUE(m_Orbit->IsChanging());
    EXPECT_LT(PointUnder(0.6f, 0.58f).distance(grabbed), 1.0f);
    // Dragging towards the bottom right brings the west and the north into view.
    EXPECT_LT(LongitudeOf(m_Orbit->GetViewCenter()), LongitudeOf(grabbed));
    EXPECT_GT(LatitudeOf(m_Orbit->GetViewCenter()), LatitudeOf(grabbed));
    // The last move of the camera node about the globe centre.
    EXPECT_NE(m_Orbit->GetOrbitOrientation(), Ogre::Quaternion::IDENTITY);

    // Leaving the globe ends the drag.
    m_Orbit->Pan(0.5f, -5.0f, false);
    EXPECT_FALSE(m_Orbit->IsPanning());
}

TEST_F(OrbitCameraTest, FastDragNearTheRimTurnsAtMostALittlePerSample) {
    Build();
    m_Orbit->SetPan(NorthUpAt(0, 0));
    m_Orbit->SetScale(-1.0f);
    m_Orbit->Pan(0.5f, 0.5f, false);
    const Ogre::Vector3 before = NodePosition();
    // Near the globe's upper rim the cursor is far from the point below the camera.
    m_Orbit->Pan(0.5f, 0.28f, false);
    m_Orbit->Update();
    EXPECT_NEAR(before.angleBetween(NodePosition()).valueRadians(), 0.07f, 1e-3f);
    // Close to the point below the camera the drag is not limited.
    m_Orbit->Pan(0.5f, 0.4f, false);
    m_Orbit->Update();
    EXPECT_GT(before.angleBetween(NodePosition()).valueRadians(), 0.1f);
}

TEST_F(OrbitCameraTest, ReleasedDragCoastsAndSlowsDown) {
    Build();
    m_Orbit->SetPan(NorthUpAt(10, 0));
    Drag({0.3f, 0.5f}, {0.7f, 0.5f}, 4);
    // Two samples in one instant keep the speed of the last timed one.
    const float speed = m_Orbit->GetInertia()[0];
    m_Orbit->Pan(0.56f, 0.5f, true);
    EXPECT_EQ(m_Orbit->GetInertia()[0], speed);
    m_Orbit->Update();
    m_Orbit->EndPan(true);
    ASSERT_GT(speed, 2.0f);

    // Above 0.1 radians per second the speed falls to 5 % in one second. Each
    // frame's step moves the globe in the frame after.
    Ogre::Vector3 last = NodePosition();
    for (int i = 0; i < 10; ++i) {
        Frame(100);
        if (i > 0) {
            EXPECT_GT(last.angleBetween(NodePosition()).valueRadians(), 0.0f) << "frame " << i;
        }
        EXPECT_TRUE(m_Orbit->IsAnimating());
        EXPECT_TRUE(m_Orbit->IsChanging());
        last = NodePosition();
    }
    EXPECT_NEAR(m_Orbit->GetInertia()[0], speed * 0.05f, speed * 1e-4f);

    // Below it, linearly by 0.1 per second.
    while (m_Orbit->GetInertia()[0] > 0.1f) Frame(100);
    const float slow = m_Orbit->GetInertia()[0];
    Frame(100);
    EXPECT_NEAR(m_Orbit->GetInertia()[0], slow - 0.01f, 1e-5f);

    // Once it stops, the picture counts as still three updates later.
    int frames = 0;
    while (m_Orbit->GetInertia()[0] > 0.0f && frames < 100) {
        Frame(100);
        ++frames;
    }
    EXPECT_FALSE(m_Orbit->IsChanging());
    Frame(100);  // applies the last step of the coast
    last = NodePosition();
    std::vector<bool> animating;
    for (int i = 0; i < 4; ++i) {
        Frame(100);
        EXPECT_TRUE(NodePosition().positionEquals(last, 1e-2f));
        animating.push_back(m_Orbit->IsAnimating());
    }
    EXPECT_EQ(animating, (std::vector<bool>{true, true, false, false}));
}

TEST_F(OrbitCameraTest, ReleaseWithoutInertiaStopsTheGlobeAtOnce) {
    Build();
    m_Orbit->SetPan(NorthUpAt(10, 0));
    Drag({0.45f, 0.5f}, {0.55f, 0.5f}, 4);
    m_Orbit->EndPan(false);
    EXPECT_FALSE(m_Orbit->IsChanging());
    const Ogre::Vector3 stopped = NodePosition();
    for (int i = 0; i < 5; ++i) Frame(100);
    EXPECT_TRUE(NodePosition().positionEquals(stopped, 1e-2f));

    // A keyboard pan and a projection update end coasting as well.
    Drag({0.45f, 0.5f}, {0.55f, 0.5f}, 4);
    m_Orbit->EndPan(true);
    m_Orbit->Pan(0.0f, 0.0f);
    EXPECT_FALSE(m_Orbit->IsChanging());
    Drag({0.45f, 0.5f}, {0.55f, 0.5f}, 4);
    m_Orbit->EndPan(true);
    m_Orbit->UpdateProjection();
    EXPECT_FALSE(m_Orbit->IsChanging());
}

TEST_F(OrbitCameraTest, InertiaClockSpeedScalesTheCoast) {
    Build();
    m_Orbit->SetPan(NorthUpAt(10, 0));
    Drag({0.45f, 0.5f}, {0.55f, 0.5f}, 4);
    m_Orbit->EndPan(true);
    m_Orbit->GetInertiaClock().SetSpeed(0.0f);
    Frame(100);  // applies the pending drag step
    const Ogre::Vector3 held = NodePosition();
    const float speed = m_Orbit->GetInertia()[0];
    for (int i = 0; i < 3; ++i) Frame(100);
    EXPECT_TRUE(NodePosition().positionEquals(held, 1e-2f));
    EXPECT_EQ(m_Orbit->GetInertia()[0], speed);
}

TEST_F(OrbitCameraTest, KeyboardPanMovesByPanSpeed) {
    Build({0, 0, 0, 0.5f, 1, 3});
    m_Orbit->SetPan(NorthUpAt(0, 0));
    // Screen up is north: a pan of -1000 units up moves the view 0.5 radians north.
    m_Orbit->Pan(0.0f, -1000.0f);
    m_Orbit->Update();
    EXPECT_NEAR(LatitudeOf(NodePosition()), Ogre::Radian(0.5f).valueDegrees(), 1e-3f);
    EXPECT_NEAR(LongitudeOf(NodePosition()), 0.0f, 1e-3f);
    m_Orbit->Pan(1000.0f, 0.0f);
    m_Orbit->Update();
    EXPECT_GT(std::fabs(LongitudeOf(NodePosition())), 10.0f);
}

TEST_F(OrbitCameraTest, TwistTurnsTheViewAboutThePointUnderTheCursor) {
    Build({0, 0, 0, 0.5f, 1, 3});
    m_Orbit->SetPan(NorthUpAt(40, 0));
    const Ogre::Vector3 centre = m_Orbit->GetViewCenter();
    const Ogre::Vector3 up = m_Camera->getDerivedUp();
    m_Orbit->Rotate(Deg(30), 0.5f, 0.5f);
    EXPECT_LT(m_Orbit->GetViewCenter().distance(centre), 1.0f);
    EXPECT_NEAR(up.angleBetween(m_Camera->getDerivedUp()).valueDegrees(), 30.0f, 1e-2f);
    EXPECT_EQ(m_Orbit->GetStillFrames(), 0);

    // Off the globe nothing turns.
    const Ogre::Quaternion orientation = m_Orbit->GetOrientation();
    m_Orbit->Rotate(Deg(30), 0.0f, -5.0f);
    EXPECT_TRUE(m_Orbit->GetOrientation().equals(orientation, Ogre::Radian(1e-5f)));
}

// Enters the fixed mode the way the camera lock does when the view is
// already north up.
void LockNorthUp(COrbitalControlledCamera& orbit) {
    orbit.SetFixedMode(true, false);
    orbit.Update();
    ASSERT_TRUE(orbit.IsFixedMode());
}

TEST_F(OrbitCameraTest, FixedModeDragStopsAtTheLatitudeLimit) {
    Build();
    m_Orbit->SetTiltedLatitudeLimits(20.0f, 210.0f);
    m_Orbit->SetPan(NorthUpAt(50, 30));
    LockNorthUp(*m_Orbit);
    EXPECT_FALSE(m_Compass->IsEnabled());

    // Pull the globe down, again and again, as if to drag the pole past the view.
    for (int i = 0; i < 12; ++i) {
        Drag({0.5f, 0.3f}, {0.5f, 0.8f}, 5, false);
        m_Orbit->EndPan(false);
        m_Orbit->Update();
    }
    const Ogre::Vector3 y = m_Orbit->GetOrientation().yAxis();
    EXPECT_NEAR(y.angleBetween(Ogre::Vector3::UNIT_Z).valueDegrees(), 20.0f, 1e-2f);
    // North is still up: the camera did not pass over the pole.
    EXPECT_GT(-m_Orbit->GetOrientation().zAxis().z, 0.0f);
    EXPECT_NEAR(LongitudeOf(y), 30.0f, 1e-2f);

    float allowed = 0;
    EXPECT_TRUE(m_Orbit->ClampLatitude(-0.1f, &allowed));
    EXPECT_NEAR(allowed, 0.0f, 1e-4f);
    EXPECT_FALSE(m_Orbit->ClampLatitude(0.1f, &allowed));
    EXPECT_EQ(allowed, 0.1f);
}

TEST_F(OrbitCameraTest, FixedModeTwistWorksOnlyNearAPole) {
    Build({0, 0, 0, 0.5f, 1, 3});
    struct Case {
        float latitude;
        float turn;  // share of the twist
    };
    for (const Case& c : {Case{60, 0}, Case{77.5f, 0.5f}, Case{-77.5f, 0.5f}, Case{90 - 25, 0}}) {
        SCOPED_TRACE(c.latitude);
        m_Orbit->SetFixedMode(false, false);
        m_Orbit->Update();
        m_Orbit->SetPan(NorthUpAt(c.latitude, 0));
        LockNorthUp(*m_Orbit);
        const float twist = Deg(20);
        m_Orbit->Rotate(twist, 0.5f, 0.5f);
        // A turn about the Earth's axis: the longitude changes, the latitude stays.
        const Ogre::Vector3 y = m_Orbit->GetOrientation().yAxis();
        EXPECT_NEAR(std::fabs(LongitudeOf(y)), 20.0f * c.turn, 1e-2f);
        EXPECT_NEAR(LatitudeOf(y), c.latitude, 1e-2f);
    }
}

TEST_F(OrbitCameraTest, FixedModeSwitchWaitsForTheTurnToNorth) {
    Build();
    m_Orbit->SetPan(NorthUpAt(20, 0));
    m_Orbit->SetFixedMode(true, true);
    EXPECT_TRUE(m_Orbit->IsLocked());
    EXPECT_FALSE(m_Orbit->IsFixedMode());
    // The turn to north that the switch runs cannot be stopped.
    const Ogre::Vector3 start = NodePosition();
    m_Orbit->StartTurn(Ogre::Quaternion(Ogre::Degree(10), Ogre::Vector3::UNIT_Z), 0.5f);
    m_Orbit->StopAnimation();
    EXPECT_EQ(m_Orbit->GetAnimKind(), COrbitalControlledCamera::kAnimNorth);
    EXPECT_TRUE(m_Orbit->IsChanging());
    while (m_Orbit->GetAnimKind() != 0) {
        Frame(100);
        if (m_Orbit->GetAnimKind() != 0) {
            EXPECT_FALSE(m_Orbit->IsFixedMode());
        }
    }
    EXPECT_NEAR(LongitudeOf(NodePosition()) - LongitudeOf(start), 10.0f, 1e-2f);
    Frame(100);
    EXPECT_TRUE(m_Orbit->IsFixedMode());
    EXPECT_FALSE(m_Compass->IsEnabled());

    // Leaving completes at the next update and enables the compass.
    m_Orbit->SetFixedMode(false, true);
    EXPECT_TRUE(m_Compass->IsEnabled());
    EXPECT_FALSE(m_Orbit->IsLocked());
    Frame();
    EXPECT_FALSE(m_Orbit->IsFixedMode());
}

TEST_F(OrbitCameraTest, UnlockingDuringTheTurnToNorthCancelsTheSwitch) {
    Build();
    m_Orbit->SetPan(NorthUpAt(20, 0));
    m_Orbit->SetFixedMode(true, true);
    m_Orbit->StartTurn(Ogre::Quaternion(Ogre::Degree(10), Ogre::Vector3::UNIT_Z), 0.5f);
    Frame(100);
    m_Orbit->SetFixedMode(false, true);
    EXPECT_FALSE(m_Orbit->IsLocked());
    EXPECT_TRUE(m_Compass->IsEnabled());
    // The turn itself finishes; the mode stays free.
    EXPECT_EQ(m_Orbit->GetAnimKind(), COrbitalControlledCamera::kAnimNorth);
    for (int i = 0; i < 10; ++i) Frame(100);
    EXPECT_EQ(m_Orbit->GetAnimKind(), 0);
    EXPECT_FALSE(m_Orbit->IsFixedMode());
    EXPECT_TRUE(m_Compass->IsEnabled());
}

TEST_F(OrbitCameraTest, LockingAgainOnlyStopsTheCoastAndDisablesTheCompass) {
    Build();
    m_Orbit->SetPan(NorthUpAt(20, 0));
    LockNorthUp(*m_Orbit);
    Drag({0.45f, 0.5f}, {0.55f, 0.5f}, 4);
    m_Orbit->EndPan(true);
    ASSERT_TRUE(m_Orbit->IsChanging());
    m_Compass->SetEnabled(true);
    Log().Clear();

    m_Orbit->SetFixedMode(true, true);
    EXPECT_FALSE(m_Orbit->IsChanging());
    EXPECT_FALSE(m_Orbit->IsFixedTogglePending());
    EXPECT_TRUE(m_Orbit->IsFixedMode());
    EXPECT_FALSE(m_Compass->IsEnabled());
    EXPECT_FALSE(Log().Contains("RotateToNorth"));
}

TEST_F(OrbitCameraTest, HandOverKeepsTheViewDirectionAndLeavesTheCompassOn) {
    Build();
    m_Orbit->SetPan(NorthUpAt(35, -40));
    m_Orbit->Update();
    const Ogre::Vector3 position = m_Camera->getDerivedPosition();
    const Ogre::Quaternion view = m_Camera->getDerivedOrientation();
    const Ogre::Quaternion orbit = m_Orbit->GetOrientation();

    m_Orbit->SetFixedMode(true, false);
    m_Orbit->Update();
    m_Orbit->Detach();
    EXPECT_TRUE(m_Compass->IsEnabled());
    EXPECT_EQ(m_Camera->getParentSceneNode(), nullptr);

    // Coming back from a view at another distance: the same direction, the
    // orbit's own radius, the fixed mode still on.
    m_Orbit->AttachFromView(m_Camera, position * 2.0f, view);
    EXPECT_TRUE(m_Orbit->GetOrientation().equals(orbit, Ogre::Radian(1e-4f)));
    EXPECT_NEAR(NodePosition().length(), kBaseOrbitRadius, 0.5f);
    EXPECT_TRUE(m_Orbit->IsFixedMode());
    EXPECT_FALSE(m_Compass->IsEnabled());

    // A view straight down still gives a proper orbit.
    m_Orbit->Detach();
    const Ogre::Quaternion down(Ogre::Vector3::UNIT_Y, Ogre::Vector3::UNIT_Z, Ogre::Vector3::UNIT_X);
    m_Orbit->AttachFromView(m_Camera, Ogre::Vector3(20000, 0, 0), down);
    EXPECT_NEAR(m_Orbit->GetOrientation().Norm(), 1.0f, 1e-4f);
    EXPECT_TRUE(m_Orbit->GetOrientation().yAxis().positionEquals(Ogre::Vector3::UNIT_X, 1e-4f));
}

TEST_F(OrbitCameraTest, LinksFollowTheTuningAndAVariantStartsFromThePlainValues) {
    Build();
    m_Tuning.SetParameter("Camera.Earth.OrbitRadius", 12000.0f);
    m_Orbit->SetScale(0.0f);
    EXPECT_NEAR(NodePosition().length(), 12000.0f, 0.5f);
    m_Tuning.SetParameter("Camera.Earth.Pitch", 10.0f);
    EXPECT_NEAR(m_Orbit->GetCurrentPitch(), Deg(10) - kHalfPi, 1e-5f);

    COrbitalControlledCamera variant(m_Camera, &m_Tuning);
    variant.Init("Earth", SceneManager()->getRootSceneNode(), "_Wide");
    EXPECT_EQ(m_Tuning.GetParameter("Camera.Earth.Pitch_Wide", -1.0f).m_Value, 10.0f);
    EXPECT_EQ(m_Tuning.GetParameter("Camera.Earth.Scale.Max_Wide", -1.0f).m_Value, 3.0f);
    EXPECT_EQ(variant.GetScale(), 0.0f);
}

// The zoom divides by the middle zoom value and by 1 + sin(...): the sample
// tuning file must give every orbit value, in a usable relation.
TEST_F(OrbitCameraTest, SampleTuningFileGivesAWorkingOrbit) {
    WriteResource("values.txt", testing_support::ReadFile(std::string(ORBISLE_SOURCE_DIR) + "/content/values.txt"));
    MountResources();
    TuningControl sample;
    ASSERT_TRUE(sample.LoadFromFile("values.txt"));
    for (const char* key : {"FOV", "Pitch", "MinScalePitch", "MaxScalePitch", "OrbitRadius", "ObjectRadius",
                            "Scale.Min", "Scale.Mid", "Scale.Max"}) {
        EXPECT_TRUE(sample.HasParameter(std::string("Camera.Earth.") + key)) << key;
    }

    COrbitalControlledCamera orbit(m_Camera, &sample);
    orbit.Init("Earth", SceneManager()->getRootSceneNode(), "");
    orbit.Attach(m_Camera);
    for (float scale : {-1.0f, 0.0f, 1.0f}) {
        SCOPED_TRACE(scale);
        orbit.SetScale(scale);
        orbit.Update();
        EXPECT_TRUE(std::isfinite(orbit.GetOrbitRadius()));
        EXPECT_GT(m_Camera->getNearClipDistance(), 0.0f);
        EXPECT_GT(orbit.GetCurrentFov(), 0.0f);
        EXPECT_LT(orbit.GetCurrentFov(), 3.0f);
        EXPECT_NE(orbit.GetViewCenter(), Ogre::Vector3::ZERO) << "the view centre is on the globe";
    }
}

TEST(OrbitCameraWithoutClock, StaysPutWithoutAnOgreCamera) {
    testing_support::OgreHarness::Get(testing_support::OgreMode::Headless);
    COrbitalControlledCamera orbit(nullptr, nullptr);
    orbit.Update();
    orbit.Pan(0.5f, 0.5f, true);
    orbit.Pan(1.0f, 1.0f);
    orbit.Rotate(1.0f, 0.5f, 0.5f);
    orbit.SetScale(0.5f);
    EXPECT_FALSE(orbit.IsChanging());
    EXPECT_EQ(orbit.GetViewCenter(), Ogre::Vector3::ZERO);
}

}  // namespace
}  // namespace camera_tests
