// The orbit camera's look-at flights and its turn to north.
#include "Engine/GlobeGeometry.h"
#include "tests/Project/camera/OrbitCameraTestSupport.h"

#include <OgreCamera.h>

#include <cmath>

namespace camera_tests {
namespace {

// The orbit camera with its fixed-mode look-at angles within reach.
class LookAtProbe : public OrbitCameraProbe {
public:
    using OrbitCameraProbe::OrbitCameraProbe;
    float FixedYaw() const { return m_FixedYawAngle; }
    float FixedPitch() const { return m_FixedPitchAngle; }
};

class OrbitLookAtTest : public OrbitCameraTest {
protected:
    void BuildProbe(const OrbitSetup& setup = {}) {
        Build(setup);
        // The same set-up on a probe that shows the fixed-mode angles.
        m_Orbit.reset();
        m_Probe = new LookAtProbe(m_Camera, &m_Tuning);
        m_Orbit.reset(m_Probe);
        m_Orbit->Init("Earth", SceneManager()->getRootSceneNode(), "");
        m_Orbit->SetCompass(m_Compass.get());
        m_Orbit->Attach(m_Camera);
    }

    // Runs frames until the running animation ends; the number of seconds.
    float RunAnimation(std::uint32_t step = 20) {
        float seconds = 0.0f;
        for (int i = 0; i < 1000 && m_Orbit->GetAnimKind() != 0; ++i) {
            Frame(step);
            seconds += step / 1000.0f;
        }
        return seconds;
    }

    Ogre::Vector3 Centre() { return PointUnder(0.5f, 0.5f); }

    // Enters the fixed mode the way the camera lock does, without animation.
    void LockNorthUp() {
        m_Orbit->SetFixedMode(true, false);
        m_Orbit->Update();
        ASSERT_TRUE(m_Orbit->IsFixedMode());
    }

    // A globe point by latitude (degrees) and longitude (radians from +x).
    static Ogre::Vector3 OnGlobe(float latitude, float longitude) {
        const float lat = Deg(latitude);
        return Ogre::Vector3(std::cos(lat) * std::cos(longitude), std::cos(lat) * std::sin(longitude), std::sin(lat)) *
               kGlobeRadius;
    }

    // The globe point the given angle away from the view centre, towards the
    // east along a great circle.
    Ogre::Vector3 PointAway(float degrees) {
        const Ogre::Vector3 centre = Centre();
        const Ogre::Vector3 axis = Ogre::Vector3::UNIT_Z.crossProduct(centre).normalisedCopy();
        return Ogre::Quaternion(Ogre::Degree(degrees), axis.crossProduct(centre).normalisedCopy()) * centre;
    }

    // The view turned by the angle about the view centre.
    void TwistView(float degrees) {
        m_Orbit->Update();
        const Ogre::Vector3 axis = Centre().normalisedCopy();
        m_Orbit->SetPan(Ogre::Quaternion(Ogre::Degree(degrees), axis) * m_Orbit->GetOrientation());
    }

    // The angle (degrees) between north and screen up at the view centre:
    // a point just north of the centre projected onto the screen.
    float NorthOnScreen() {
        const Ogre::Vector3 centre = Centre();
        const Ogre::Vector3 north =
            (Ogre::Vector3::UNIT_Z - centre.normalisedCopy() * centre.normalisedCopy().z).normalisedCopy();
        const Ogre::Vector3 a = m_Camera->getProjectionMatrix() * (m_Camera->getViewMatrix() * centre);
        const Ogre::Vector3 b = m_Camera->getProjectionMatrix() * (m_Camera->getViewMatrix() * (centre + north * 50.0f));
        return Ogre::Math::ATan2((b.x - a.x) * m_Camera->getAspectRatio(), b.y - a.y).valueDegrees();
    }

    LookAtProbe* m_Probe = nullptr;
};

TEST_F(OrbitLookAtTest, LookAtBringsThePointUnderTheViewCentre) {
    Build();
    m_Orbit->SetPan(NorthUpAt(20, 10));
    m_Orbit->Update();
    for (const auto& place : {Ogre::Vector2(-35.0f, 120.0f), Ogre::Vector2(60.0f, -70.0f), Ogre::Vector2(5.0f, 12.0f)}) {
        const Ogre::Vector3 target = OnGlobe(place.x, Deg(place.y));
        m_Orbit->LookAt(target);
        EXPECT_LT(Centre().distance(target), 1.0f) << place.x << ", " << place.y;
    }
    // The point already under the centre leaves the view as it is.
    const Ogre::Quaternion before = m_Orbit->GetOrientation();
    m_Orbit->LookAt(Centre());
    EXPECT_TRUE(m_Orbit->GetOrientation().equals(before, Ogre::Radian(1e-4f)));

    // A place in degrees goes through the globe's latitude and longitude.
    m_Orbit->LookAt(30.0f, 45.0f);
    Ogre::Vector3 expected;
    LatLongToPosition(expected, 30.0f, kGlobeRadius, 45.0f);
    EXPECT_LT(Centre().distance(expected), 1.0f);
}

TEST_F(OrbitLookAtTest, FlightDurationFollowsTheTurn) {
    Build();
    struct Case {
        float degrees;
        float seconds;
    };
    for (const Case c : {Case{10, 1.0f}, Case{30, 2.0f}, Case{60, 2.5f}}) {
        m_Orbit->SetPan(NorthUpAt(10, 20));
        m_Orbit->Update();
        const Ogre::Vector3 target = PointAway(c.degrees);
        m_Orbit->LookAtAnimated(target, 0.0f);
        EXPECT_EQ(m_Orbit->GetAnimKind(), COrbitalControlledCamera::kAnimLookAt);
        EXPECT_NEAR(m_Orbit->GetAnimDuration(), c.seconds, 1e-3f) << c.degrees;
        // A second flight does not interrupt the first.
        m_Orbit->LookAtAnimated(-target, 0.0f);
        EXPECT_NEAR(m_Orbit->GetAnimDuration(), c.seconds, 1e-3f);
        EXPECT_NEAR(RunAnimation(), c.seconds, 0.05f);
        EXPECT_LT(Centre().distance(target), 2.0f) << c.degrees;
    }
}

TEST_F(OrbitLookAtTest, FlightToTheCurrentCentreStillTurnsALittleForASecond) {
    Build();
    m_Orbit->SetPan(NorthUpAt(10, 20));
    m_Orbit->Update();
    const Ogre::Vector3 centre = Centre();
    m_Orbit->LookAtAnimated(centre, 0.0f);
    EXPECT_EQ(m_Orbit->GetAnimKind(), COrbitalControlledCamera::kAnimLookAt);
    EXPECT_FLOAT_EQ(m_Orbit->GetAnimDuration(), 1.0f);
    EXPECT_NEAR(RunAnimation(), 1.0f, 0.05f);
    // 0.01 degrees on this globe is about 1.1 units.
    const float moved = centre.distance(Centre());
    EXPECT_GT(moved, 0.1f);
    EXPECT_LT(moved, 5.0f);
}

TEST_F(OrbitLookAtTest, FlightWhenZoomedOutLandsOnTheTarget) {
    Build();
    m_Orbit->SetScale(-1.0f);
    m_Orbit->SetPan(NorthUpAt(10, 20));
    m_Orbit->Update();
    const Ogre::Vector3 target = PointAway(25.0f);
    m_Orbit->LookAtAnimated(target, -1.0f);
    // The framing for the flight was only for a moment.
    EXPECT_FLOAT_EQ(m_Orbit->GetScale(), -1.0f);
    RunAnimation();
    EXPECT_LT(Centre().distance(target), 2.0f);
}

TEST_F(OrbitLookAtTest, FixedModeFlightGoesRoundThePoleNotAcrossIt) {
    BuildProbe();
    m_Orbit->SetPan(NorthUpAt(55, 0));
    LockNorthUp();
    // A target on the far side of the north pole.
    const Ogre::Vector3 centre = Centre();
    const Ogre::Vector3 target = OnGlobe(70.0f, std::atan2(centre.y, centre.x) + Ogre::Math::PI);
    m_Orbit->LookAtAnimated(target, 0.0f);
    EXPECT_NEAR(std::fabs(m_Probe->FixedYaw()), Ogre::Math::PI, 1e-3f);
    EXPECT_EQ(m_Orbit->GetAnimKind(), COrbitalControlledCamera::kAnimLookAt);
    RunAnimation();
    EXPECT_LT(Centre().distance(target), 5.0f);
    // North is still up.
    EXPECT_NEAR(NorthOnScreen(), 0.0f, 0.5f);
}

TEST_F(OrbitLookAtTest, FixedModeLookAtKeepsNorthUp) {
    BuildProbe();
    m_Orbit->SetPan(NorthUpAt(20, 0));
    LockNorthUp();
    const Ogre::Vector3 target = OnGlobe(-10.0f, Deg(40.0f));
    m_Orbit->LookAt(target);
    EXPECT_LT(Centre().distance(target), 5.0f);
    EXPECT_NEAR(NorthOnScreen(), 0.0f, 0.5f);
}

// A target nearer a pole than the fixed mode lets the view go is reached as
// near as the view may go, on its own side: it is not beyond the pole.
TEST_F(OrbitLookAtTest, FixedModeLookAtAPlaceBeyondTheLatitudeLimitGoesAsNearAsItMay) {
    BuildProbe();
    for (const float latitude : {84.0f, -84.0f}) {
        SCOPED_TRACE(latitude);
        m_Orbit->SetPan(NorthUpAt(latitude > 0.0f ? 20.0f : -20.0f, 0));
        LockNorthUp();
        const Ogre::Vector3 target = OnGlobe(latitude, Deg(30.0f));
        m_Orbit->LookAt(target);
        const Ogre::Vector3 centre = Centre();
        EXPECT_NEAR(Ogre::Math::ATan2(centre.y, centre.x).valueDegrees(), 30.0f, 1.0f) << "the target's longitude";
        EXPECT_GT(centre.normalisedCopy().dotProduct(target.normalisedCopy()), 0.7f);
        EXPECT_NEAR(NorthOnScreen(), 0.0f, 0.5f);
    }
}

TEST_F(OrbitLookAtTest, TurnToNorthDurationFollowsTheTurn) {
    // Zoomed in and flat: no pole in sight, so the turn pivots on the centre.
    OrbitSetup flat;
    flat.pitch = 0.0f;
    flat.maxScalePitch = 0.0f;
    Build(flat);
    m_Orbit->SetScale(1.0f);
    struct Case {
        float degrees;
        float seconds;
    };
    for (const Case c : {Case{20, 0.3f}, Case{90, 1.0f}, Case{179.9f, 2.0f}}) {
        m_Orbit->SetPan(NorthUpAt(0, 30));
        TwistView(c.degrees);
        ASSERT_NEAR(std::fabs(NorthOnScreen()), c.degrees, 0.5f);
        const Ogre::Vector3 centre = Centre();
        m_Orbit->RotateToNorth(true);
        EXPECT_EQ(m_Orbit->GetAnimKind(), COrbitalControlledCamera::kAnimNorth);
        EXPECT_NEAR(m_Orbit->GetAnimDuration(), c.seconds, 2e-3f) << c.degrees;
        RunAnimation();
        EXPECT_NEAR(NorthOnScreen(), 0.0f, 0.5f) << c.degrees;
        EXPECT_LT(Centre().distance(centre), 1.0f);
    }
}

TEST_F(OrbitLookAtTest, TurnToNorthWithAPoleOnScreenPivotsOnTheViewCentreWhenNotAnimated) {
    Build();
    m_Orbit->SetPan(NorthUpAt(72, 0));
    TwistView(50.0f);
    ASSERT_TRUE(m_Camera->isVisible(Ogre::Vector3(0.0f, 0.0f, kGlobeRadius)));
    const Ogre::Vector3 centre = Centre();
    m_Orbit->RotateToNorth(false);
    EXPECT_EQ(m_Orbit->GetAnimKind(), 0);
    m_Orbit->Update();
    EXPECT_LT(Centre().distance(centre), 1.0f);
    EXPECT_NEAR(NorthOnScreen(), 0.0f, 0.5f);
}

TEST_F(OrbitLookAtTest, TurnToNorthNeedsTheGlobeUnderTheCentreAndACompass) {
    Build();
    m_Orbit->SetPan(NorthUpAt(10, 0));
    TwistView(40.0f);
    const Ogre::Quaternion before = m_Orbit->GetOrientation();

    m_Orbit->SetCompass(nullptr);
    m_Orbit->RotateToNorth(true);
    EXPECT_EQ(m_Orbit->GetAnimKind(), 0);

    // A globe too small for the view centre to hit.
    m_Orbit->SetCompass(m_Compass.get());
    m_Tuning.SetParameter("Camera.Earth.ObjectRadius", 10.0f);
    Log().Clear();
    m_Orbit->RotateToNorth(true);
    EXPECT_TRUE(Log().Contains("RotateToNorth(bool): Can not find intersection."));
    EXPECT_EQ(m_Orbit->GetAnimKind(), 0);
    m_Orbit->Update();
    EXPECT_TRUE(m_Orbit->GetOrientation().equals(before, Ogre::Radian(1e-5f)));
}

TEST_F(OrbitLookAtTest, LockingTurnsToNorthAndKeepsAwayFromThePole) {
    Build();
    m_Orbit->SetTiltedLatitudeLimits(20.0f, 210.0f);
    m_Orbit->SetPan(NorthUpAt(30, 0));
    TwistView(60.0f);
    m_Orbit->SetFixedMode(true, true);
    EXPECT_EQ(m_Orbit->GetAnimKind(), COrbitalControlledCamera::kAnimNorth);
    RunAnimation();
    Frame();
    EXPECT_TRUE(m_Orbit->IsFixedMode());
    EXPECT_NEAR(NorthOnScreen(), 0.0f, 1.0f);
    float allowed = 0.0f;
    EXPECT_FALSE(m_Orbit->ClampLatitude(0.0f, &allowed));
}

}  // namespace
}  // namespace camera_tests
