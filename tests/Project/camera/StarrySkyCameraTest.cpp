/*
 * Exercises CStarrySkyCamera, which puts an observer on the ground looking at the sky, first alone
 * and then behind CEarthCameraManager. The first fixture places the observer with Stand, drives it
 * through zoom, pan, rotate, look-at and levelling calls, and reads the result from the scene node
 * and the OGRE camera. Input calls such as Pan prepare a turn that a later Update applies, so most
 * tests step a frame, update and then measure. The second fixture hands the same camera to the
 * manager and checks what passes between cameras on a switch. Angles are compared in degrees,
 * fields of view in radians.
 */
#include "Project/camera/StarrySkyCamera.h"

#include "Project/camera/EarthCameraManager.h"
#include "tests/Project/camera/CameraTestSupport.h"

#include <OgreCamera.h>
#include <OgreMath.h>
#include <OgreRay.h>
#include <OgreSceneNode.h>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace camera_tests {
namespace {

constexpr float kEarthRadius = 6378000.0f;
constexpr float kObserverHeight = 2.0f;
constexpr float kPanSpeed = 0.0005f;
const std::string kPrefix = "Camera.StarrySky.";

// OGRE's Radian and Degree do the conversion, so the tests share the engine's constants and float
// rounding.
float Degrees(float radians) { return Ogre::Radian(radians).valueDegrees(); }
float Radians(float degrees) { return Ogre::Degree(degrees).valueRadians(); }

// The axis may have any length, because it is normalised here; a quaternion built from a non-unit
// axis would scale vectors as well as turn them.
Ogre::Quaternion Turn(float degrees, const Ogre::Vector3& axis) {
    return Ogre::Quaternion(Ogre::Degree(degrees), axis.normalisedCopy());
}

// Angles in degrees, measured with atan2 so that small ones stay exact.
float AngleBetween(const Ogre::Quaternion& a, const Ogre::Quaternion& b) {
    // The turn that takes a to b, expressed in world axes. The inverse is on the right because b =
    // d * a.
    const Ogre::Quaternion d = b * a.Inverse();
    const float sine = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // The absolute value of w treats q and -q, which are the same rotation, as equal and keeps the
    // result within 0 to 180 degrees. An acos of w would lose small angles, since w is then almost
    // exactly 1.
    return Degrees(2.0f * std::atan2(sine, std::fabs(d.w)));
}

// Cross product length and dot product both grow with the two lengths, so the vectors need not be
// unit length. The result has no sign: 10 degrees to the left and 10 to the right both give 10.
float AngleBetween(const Ogre::Vector3& a, const Ogre::Vector3& b) {
    return Degrees(std::atan2(a.crossProduct(b).length(), a.dotProduct(b)));
}

class StarrySkyCameraTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        // These two settings are given their values before the camera is built, and the tests then
        // compute the expected observer radius from the same constants: 6378000 + 2.
        m_Tuning.GetParameter("EarthRadius", kEarthRadius);
        m_Tuning.GetParameter(kPrefix + "ObserverHeight", kObserverHeight);
        m_Sky = std::make_unique<CStarrySkyCamera>(m_Camera, &m_Tuning);
        m_Sky->Init();
    }
    void TearDown() override {
        // The camera was built with m_Camera and the address of m_Tuning, so it has to go before
        // the base fixture takes down what it uses. In the manager fixture m_Sky has already been
        // moved away and this reset does nothing.
        m_Sky.reset();
        CameraTest::TearDown();
    }

    // North and east along the horizon at the ground point.
    static Ogre::Vector3 North(const Ogre::Vector3& up) {
        // Removes from the globe's axis its part along up and so leaves the horizontal part. up
        // must be a unit vector and must not point along Z: at a pole nothing is left to
        // normalise.
        return (Ogre::Vector3::UNIT_Z - up * up.z).normalisedCopy();
    }
    // The order of the cross product matters. With up = X, North is Z, and Z x X = Y is the
    // direction in which longitude grows.
    static Ogre::Vector3 East(const Ogre::Vector3& up) { return North(up).crossProduct(up); }

    // The orientation of a camera upright at the ground point, looking along
    // the horizontal direction view.
    static Ogre::Quaternion Upright(const Ogre::Vector3& up, const Ogre::Vector3& view) {
        // OGRE cameras look along their negative z axis. view must be a unit vector at right
        // angles to up, otherwise the three axes do not form a rotation.
        const Ogre::Vector3 z = -view;
        return Ogre::Quaternion(up.crossProduct(z), up, z);
    }

    // Puts the observer on the ground below m_Ground, upright, looking along
    // the horizontal direction view, as a globe camera would hand it over.
    void Stand(const Ogre::Vector3& view) {
        // The factor 100 shows that the length of the ground point does not count: the observer
        // ends up at the Earth's radius plus the observer height in that direction. The final
        // false asks for no blend of the field of view.
        m_Sky->ActivateFromOrbit(m_Camera, m_Ground * 100.0f, Upright(Up(), view), false);
    }
    void StandFacingNorth() { Stand(North(Up())); }

    // m_Ground is only roughly of unit length (about 0.9988), so it is normalised before it serves
    // as the vertical.
    Ogre::Vector3 Up() const { return m_Ground.normalisedCopy(); }
    Ogre::SceneNode* Node() const { return m_Sky->GetNode(); }
    Ogre::Vector3 View() const { return -Node()->getOrientation().zAxis(); }
    Ogre::Vector3 Right() const { return Node()->getOrientation().xAxis(); }
    // The world direction seen at a screen position.
    Ogre::Vector3 SeenAt(float x, float y) const { return m_Camera->getCameraToViewportRay(x, y).getDirection(); }

    void SetStartAngle(float degrees) { m_Tuning.SetParameter(kPrefix + "StartAngle", degrees); }

    // Steps frames of the given length until the animation ends (at most 5 s).
    void RunAnimation(std::uint32_t frameMs = 100) {
        // With the default 100 ms this allows 50 frames, well beyond the longest duration the
        // tests expect, 2.5 s. The clock is stepped before each Update, because the animation
        // advances by frame time.
        for (int i = 0; i < 5000 / static_cast<int>(frameMs) && m_Sky->GetAnimKind() != 0; ++i) {
            StepFrame(frameMs);
            m_Sky->Update();
        }
        // A failed ASSERT returns from this helper but not from the test that called it, so the
        // checks after the call still run.
        ASSERT_EQ(m_Sky->GetAnimKind(), 0);
    }

    std::unique_ptr<CStarrySkyCamera> m_Sky;
    // Somewhere in the northern mid-latitudes.
    Ogre::Vector3 m_Ground = Ogre::Vector3(0.6f, -0.3f, 0.74f);
};

TEST_F(StarrySkyCameraTest, StartsWithTheSettingsOfAFreshCamera) {
    EXPECT_FLOAT_EQ(m_Sky->GetFov(), 0.7f);
    EXPECT_FLOAT_EQ(m_Sky->GetMinFov(), 0.3f);
    EXPECT_FLOAT_EQ(m_Sky->GetMaxFov(), 1.3f);
    EXPECT_FLOAT_EQ(m_Sky->GetEarthRadius(), kEarthRadius);
    EXPECT_FLOAT_EQ(m_Sky->GetObserverHeight(), kObserverHeight);
    EXPECT_TRUE(m_Sky->IsFovBlendDone());
    EXPECT_FALSE(m_Sky->IsHorizonMode());
    EXPECT_FALSE(m_Sky->IsChanging());
    EXPECT_FALSE(m_Sky->GetSecondaryState());
    // The three fields of view are declared with their values.
    EXPECT_FLOAT_EQ(m_Tuning.GetParameter(kPrefix + "FOV", -1.0f).m_Value, 0.7f);
    EXPECT_FLOAT_EQ(m_Tuning.GetParameter(kPrefix + "MinFOV", -1.0f).m_Value, 0.3f);
    EXPECT_FLOAT_EQ(m_Tuning.GetParameter(kPrefix + "MaxFOV", -1.0f).m_Value, 1.3f);

    // The two distances are written into the caller's array, near then far, and the same pointer
    // comes back.
    float clip[2] = {0.0f, 0.0f};
    EXPECT_EQ(m_Sky->GetClipDistances(clip), clip);
    EXPECT_FLOAT_EQ(clip[0], 10000.0f);
    EXPECT_FLOAT_EQ(clip[1], 3.3e8f);
    EXPECT_THROW(m_Sky->GetOrbitOrientation(), std::logic_error);
}

TEST_F(StarrySkyCameraTest, TheZoomScaleSetsTheFieldOfView) {
    StandFacingNorth();
    struct Case {
        float scale;
        float fov;
    };
    // The scale blends linearly from the middle value 0.7 towards 0.3 for positive scales and
    // towards 1.3 for negative ones. So 0.5 gives 0.7 - 0.5 * 0.4 = 0.5, and -0.5 gives 0.7 + 0.5
    // * 0.6 = 1.0.
    for (const Case& c : {Case{1.0f, 0.3f}, Case{-1.0f, 1.3f}, Case{0.0f, 0.7f}, Case{0.5f, 0.5f},
                          Case{-0.5f, 1.0f}}) {
        m_Sky->SetScale(c.scale);
        EXPECT_NEAR(m_Sky->GetCurrentFov(), c.fov, 1e-6f) << c.scale;
        EXPECT_NEAR(m_Camera->getFOVy().valueRadians(), c.fov, 1e-6f) << c.scale;
        // The zoom factor is 1 at the middle field of view and grows with the square root of the
        // current one, for example sqrt(1.0 / 0.7), about 1.195, at scale -0.5.
        EXPECT_NEAR(m_Sky->GetZoomFactor(), std::sqrt(c.fov / 0.7f), 1e-6f) << c.scale;
    }
    EXPECT_FLOAT_EQ(m_Camera->getNearClipDistance(), 10000.0f);
    EXPECT_FLOAT_EQ(m_Camera->getFarClipDistance(), 3.3e8f);
}

TEST_F(StarrySkyCameraTest, TunedFieldsOfViewAreClampedAndAppliedAtOnce) {
    StandFacingNorth();
    m_Sky->SetScale(0.5f);

    // Both limits are kept within 0.01 .. a right angle, then the nearest one
    // falls to the farthest: every scale shows 0.01.
    m_Tuning.SetParameter(kPrefix + "MinFOV", 2.0f);
    m_Tuning.SetParameter(kPrefix + "MaxFOV", 0.005f);
    for (float scale : {-1.0f, -0.3f, 0.0f, 0.4f, 1.0f}) {
        m_Sky->SetScale(scale);
        EXPECT_NEAR(m_Camera->getFOVy().valueRadians(), 0.01f, 1e-6f) << scale;
    }

    // A change reaches the OGRE camera without a new zoom.
    m_Sky->SetScale(-1.0f);
    m_Tuning.SetParameter(kPrefix + "MaxFOV", 1.0f);
    EXPECT_NEAR(m_Camera->getFOVy().valueRadians(), 1.0f, 1e-6f);
    m_Sky->SetScale(0.5f);
    m_Tuning.SetParameter(kPrefix + "MinFOV", 0.2f);
    m_Tuning.SetParameter(kPrefix + "MaxFOV", 3.0f);
    m_Tuning.SetParameter(kPrefix + "FOV", 0.9f);
    m_Sky->SetScale(0.5f);
    EXPECT_FLOAT_EQ(m_Sky->GetMaxFov(), Ogre::Math::HALF_PI);
    EXPECT_FLOAT_EQ(m_Sky->GetFov(), 0.9f);
    // Halfway between the new middle value 0.9 and the new near limit 0.2, which is 0.55.
    EXPECT_NEAR(m_Camera->getFOVy().valueRadians(), 0.5f * 0.9f + 0.5f * 0.2f, 1e-6f);
}

TEST_F(StarrySkyCameraTest, AGlobeCameraLeavesTheObserverUprightOnTheGroundKeepingItsHeading) {
    // A globe camera high above, looking down with a heading between north
    // and east.
    const Ogre::Vector3 heading = (North(Up()) + East(Up())).normalisedCopy();
    const Ogre::Vector3 z = Up();
    const Ogre::Vector3 y = heading;
    // The z axis points away from the globe, so this camera looks straight down and the heading is
    // at the top of its screen. A view straight down has no horizontal direction of its own, so
    // the observer has to take its heading from the screen's up axis.
    const Ogre::Quaternion orbit(y.crossProduct(z), y, z);

    m_Sky->ActivateFromOrbit(m_Camera, m_Ground * 3.0f, orbit, false);

    // A tolerance of 1 is needed because floats near 6.4 million are 0.5 apart.
    EXPECT_TRUE(Node()->getPosition().positionEquals(Up() * (kEarthRadius + kObserverHeight), 1.0f))
        << Node()->getPosition();
    EXPECT_LT(AngleBetween(Node()->getOrientation().yAxis(), Up()), 0.01f);
    EXPECT_LT(AngleBetween(View(), heading), 0.01f);
    EXPECT_EQ(m_Camera->getParentSceneNode(), Node());
    EXPECT_NEAR(m_Camera->getFOVy().valueRadians(), 0.7f, 1e-6f);
    EXPECT_FLOAT_EQ(m_Camera->getNearClipDistance(), 10000.0f);

    // The observer height follows its setting and keeps the direction.
    m_Tuning.SetParameter(kPrefix + "ObserverHeight", 500.0f);
    EXPECT_TRUE(Node()->getPosition().positionEquals(Up() * (kEarthRadius + 500.0f), 1.0f));

    // No ground point: the observer stays where it stood.
    m_Sky->ActivateFromOrbit(m_Camera, Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY, false);
    EXPECT_TRUE(Node()->getPosition().positionEquals(Up() * (kEarthRadius + 500.0f), 1.0f));
    EXPECT_LT(AngleBetween(View(), heading), 0.01f);
}

// Before the first activation the position is the zero vector, which has no direction to scale to
// a new height; the node has to stay at the centre.
TEST_F(StarrySkyCameraTest, AnUnplacedObserverStaysAtTheCentreWhenTheHeightChanges) {
    m_Tuning.SetParameter(kPrefix + "ObserverHeight", 10.0f);
    EXPECT_EQ(Node()->getPosition(), Ogre::Vector3::ZERO);
}

TEST_F(StarrySkyCameraTest, LevellingTakesASecondPerNinetyDegreesBetweenAThirdAndTwoSeconds) {
    struct Case {
        float tilt;
        float startAngle;
        float duration;
    };
    // The duration is the angle divided by 90, held between 0.3 and 2 seconds: 45 degrees give
    // 0.5, 10 degrees would give 0.11 and become 0.3, and 120 give 1.333. The start angle counts
    // in full: 270 degrees would take 3 seconds and are cut to 2, not treated as a 90 degree turn
    // the other way.
    for (const Case& c : {Case{45.0f, 0.0f, 0.5f}, Case{10.0f, 0.0f, 0.3f}, Case{0.0f, 270.0f, 2.0f},
                          Case{120.0f, 0.0f, 1.3333333f}}) {
        SetStartAngle(c.startAngle);
        // Leaving the horizon view first gives each case a plain upright start, because an
        // activation in horizon mode levels the view again and applies the start angle.
        m_Sky->SetHorizonView(false, false);
        StandFacingNorth();
        Node()->roll(Ogre::Degree(c.tilt));

        m_Sky->SetHorizonView(true, true);
        EXPECT_EQ(m_Sky->GetAnimKind(), CStarrySkyCamera::kAnimLevel) << c.tilt;
        EXPECT_NEAR(m_Sky->GetAnimDuration(), c.duration, 1e-5f) << c.tilt;
        EXPECT_FALSE(m_Sky->IsHorizonMode());
        EXPECT_TRUE(m_Sky->IsChanging());

        // The horizon view begins when the view is level.
        RunAnimation();
        EXPECT_TRUE(m_Sky->IsHorizonMode()) << c.tilt;
        EXPECT_NEAR(Right().dotProduct(Up()), 0.0f, 1e-4f) << c.tilt;
        // Elevation reads -90 at the horizon, -180 at the zenith and 0 at the nadir, so a start
        // angle of s above the horizon reads -90 - s. The remainder wraps this to within 180
        // degrees of zero: for 270, -360 becomes 0.
        EXPECT_NEAR(m_Sky->GetElevationAngle(), std::remainder(-90.0f - c.startAngle, 360.0f), 0.01f) << c.tilt;
    }
}

TEST_F(StarrySkyCameraTest, AnAlmostLevelViewEntersTheHorizonViewAtOnce) {
    StandFacingNorth();
    // A tilt of 0.05 degrees is small enough to skip the animation, and the orientation is left as
    // it is instead of being corrected.
    Node()->roll(Ogre::Degree(0.05f));
    const Ogre::Quaternion before = Node()->getOrientation();

    m_Sky->SetHorizonView(true, true);
    EXPECT_TRUE(m_Sky->IsHorizonMode());
    EXPECT_EQ(m_Sky->GetAnimKind(), 0);
    m_Sky->Update();
    EXPECT_LT(AngleBetween(Node()->getOrientation(), before), 1e-3f);

    // Without animation any tilt is levelled in one step; off, nothing moves.
    Node()->roll(Ogre::Degree(30.0f));
    // The horizon view is already on here; asking for it again still levels the tilt added by the
    // roll.
    m_Sky->SetHorizonView(true, false);
    EXPECT_TRUE(m_Sky->IsHorizonMode());
    EXPECT_NEAR(Right().dotProduct(Up()), 0.0f, 1e-4f);
    const Ogre::Quaternion level = Node()->getOrientation();
    m_Sky->SetHorizonView(false, true);
    EXPECT_FALSE(m_Sky->IsHorizonMode());
    m_Sky->Update();
    EXPECT_LT(AngleBetween(Node()->getOrientation(), level), 1e-3f);
}

TEST_F(StarrySkyCameraTest, ALookAtTakesASecondPerFifteenDegreesBetweenOneAndTwoAndAHalf) {
    struct Case {
        bool horizon;
        float yaw;
        float pitch;
        float duration;
    };
    // The duration is the angle divided by 15, held between 1 and 2.5 seconds. The free view uses
    // the single angle between old and new direction: yaw -20 with pitch 15 is 24.8 degrees, so
    // 1.654 s. The horizon view uses the larger of yaw and pitch without sign: for 20 and 27 that
    // is 27 / 15 = 1.8 s.
    for (const Case& c : {Case{false, 10.0f, 0.0f, 1.0f}, Case{false, 30.0f, 0.0f, 2.0f},
                          Case{false, 90.0f, 0.0f, 2.5f}, Case{false, -20.0f, 15.0f, 1.6543f},
                          Case{true, 10.0f, 0.0f, 1.0f}, Case{true, -30.0f, 0.0f, 2.0f},
                          Case{true, 20.0f, 27.0f, 1.8f}, Case{true, 90.0f, 0.0f, 2.5f}}) {
        SCOPED_TRACE(testing::Message() << "horizon " << c.horizon << " yaw " << c.yaw << " pitch " << c.pitch);
        m_Sky->SetHorizonView(false, false);
        StandFacingNorth();
        m_Sky->SetHorizonView(c.horizon, false);
        // The pitch is applied first and the yaw second. From a level view this order makes the
        // two angles exactly the heading and elevation changes, which the horizon durations rely
        // on.
        const Ogre::Vector3 target = Turn(c.yaw, Up()) * Turn(c.pitch, Right()) * View();

        // The free view turns towards a point, the horizon view towards a
        // direction from the globe centre.
        const Ogre::Vector3 eye = Node()->getPosition();
        // The point lies 5000 units away, far enough that the float rounding of the large eye
        // coordinates shifts the direction by less than 0.01 degrees, inside the 0.05 allowed
        // below.
        m_Sky->LookAtAnimated(c.horizon ? target : eye + target * 5000.0f, 0.3f);
        EXPECT_EQ(m_Sky->GetAnimKind(), CStarrySkyCamera::kAnimLookAt);
        EXPECT_NEAR(m_Sky->GetAnimDuration(), c.duration, 1e-3f);

        RunAnimation();
        EXPECT_LT(AngleBetween(View(), target), 0.05f);
        if (c.horizon) {
            EXPECT_NEAR(Right().dotProduct(Up()), 0.0f, 1e-4f);
        }
    }
}

TEST_F(StarrySkyCameraTest, InTheHorizonViewPitchStopsOneDegreeShortOfTheZenithAndTheNadir) {
    StandFacingNorth();
    m_Sky->SetHorizonView(true, false);
    ASSERT_NEAR(m_Sky->GetElevationAngle(), -90.0f, 0.01f);

    // Each key step asks for about 57 degrees.
    for (int i = 0; i < 6; ++i) {
        // Two arguments mean a key step, scaled by the pan speed: 2000 * 0.0005 = 1 radian. From
        // -90 the second step already reaches the limit, and the rest push against it.
        m_Sky->Pan(0.0f, 2000.0f);
        m_Sky->Update();
        EXPECT_GE(m_Sky->GetElevationAngle(), -179.05f);
        EXPECT_LE(m_Sky->GetElevationAngle(), 0.0f);
    }
    EXPECT_NEAR(m_Sky->GetElevationAngle(), -179.0f, 0.05f);

    for (int i = 0; i < 6; ++i) {
        // The downward run mixes in some yaw, so that the final tilt check covers both turns
        // together.
        m_Sky->Pan(300.0f, -2000.0f);
        m_Sky->Update();
        EXPECT_LE(m_Sky->GetElevationAngle(), -0.95f);
    }
    EXPECT_NEAR(m_Sky->GetElevationAngle(), -1.0f, 0.05f);
    // Yaw and pitch never tilt the horizon.
    EXPECT_NEAR(Right().dotProduct(Up()), 0.0f, 1e-4f);
}

TEST_F(StarrySkyCameraTest, AKeyTurnsTheHorizonViewFasterNearTheZenith) {
    struct Case {
        float startAngle;
        float yaw;  // radians for dx = 100
    };
    // The divisor is the sine of the elevation, which is negative for an
    // upright view: the turn about the vertical is -dx x speed / |sin|.
    for (const Case& c : {Case{0.0f, -100.0f * kPanSpeed}, Case{60.0f, -200.0f * kPanSpeed},
                          Case{-45.0f, -100.0f * kPanSpeed / std::sin(Radians(45.0f))}}) {
        SetStartAngle(c.startAngle);
        m_Sky->SetHorizonView(false, false);
        StandFacingNorth();
        m_Sky->SetHorizonView(true, false);

        m_Sky->Pan(100.0f, 0.0f);
        Ogre::Radian angle;
        Ogre::Vector3 axis;
        m_Sky->GetRotationDelta().ToAngleAxis(angle, axis);
        // ToAngleAxis may describe a turn by either of two opposite axes. Multiplying the angle by
        // the axis' part along up gives the signed turn in both cases.
        EXPECT_NEAR(angle.valueRadians() * axis.dotProduct(Up()), c.yaw, 1e-5f) << c.startAngle;
    }

    // Straight up the divisor is held at the sine of 1 degree and the view
    // leaves the zenith.
    SetStartAngle(90.0f);
    m_Sky->SetHorizonView(false, false);
    StandFacingNorth();
    m_Sky->SetHorizonView(true, false);
    m_Sky->Pan(100.0f, 0.0f);
    const Ogre::Quaternion delta = m_Sky->GetRotationDelta();
    EXPECT_TRUE(std::isfinite(delta.w) && std::isfinite(delta.x) && std::isfinite(delta.y) && std::isfinite(delta.z));
    m_Sky->Update();
    // The absolute value is taken because elevation wraps at 180 degrees, so one degree from the
    // zenith may read as -179 or 179 depending on the side.
    EXPECT_NEAR(std::fabs(m_Sky->GetElevationAngle()), 179.0f, 0.05f);

    // In the free view the key turns about the view's own vertical.
    m_Sky->SetHorizonView(false, false);
    m_Sky->Pan(100.0f, 0.0f);
    Ogre::Radian angle;
    Ogre::Vector3 axis;
    m_Sky->GetRotationDelta().ToAngleAxis(angle, axis);
    // The sign is the opposite of the horizon view's: here a positive dx gives a positive turn of
    // 0.05 radians about the view's y axis.
    EXPECT_NEAR(angle.valueRadians() * axis.dotProduct(Node()->getOrientation().yAxis()), 100.0f * kPanSpeed, 1e-5f);
}

TEST_F(StarrySkyCameraTest, RotateTwistsTheFreeViewButOnlyUpdatesTheHorizonView) {
    StandFacingNorth();
    const Ogre::Vector3 view = View();
    const Ogre::Vector3 right = Right();

    // A twist about the view centre: the centre stays, the horizon tilts.
    m_Sky->Rotate(0.1f, 0.5f, 0.5f);
    EXPECT_LT(AngleBetween(View(), view), 0.01f);
    // The free view turns by 1.1 times the angle passed in: 0.1 gives 0.11 radians, about 6.3
    // degrees.
    EXPECT_NEAR(AngleBetween(Right(), right), Degrees(0.11f), 0.01f);

    m_Sky->SetHorizonView(true, false);
    const Ogre::Quaternion level = Node()->getOrientation();
    m_Sky->Rotate(0.3f, 0.5f, 0.5f);
    EXPECT_LT(AngleBetween(Node()->getOrientation(), level), 1e-3f);

    // The update still runs: a pending key turn is applied.
    m_Sky->Pan(0.0f, 100.0f);
    m_Sky->Rotate(0.3f, 0.7f, 0.2f);
    // No Update is called between Pan and this check; Rotate runs it. The key step is 100 * 0.0005
    // = 0.05 radians, about 2.9 degrees upwards, so the elevation falls to about -92.9.
    EXPECT_NEAR(m_Sky->GetElevationAngle(), -90.0f - Degrees(100.0f * kPanSpeed), 0.01f);
    EXPECT_NEAR(Right().dotProduct(Up()), 0.0f, 1e-4f);

    // Rotate ends a look-at.
    m_Sky->LookAtAnimated(Up(), 0.0f);
    m_Sky->Rotate(0.1f, 0.5f, 0.5f);
    EXPECT_EQ(m_Sky->GetAnimKind(), 0);
}

TEST_F(StarrySkyCameraTest, ADragKeepsTheGrabbedStarUnderTheCursor) {
    for (bool horizon : {false, true}) {
        SCOPED_TRACE(horizon ? "horizon view" : "free view");
        m_Sky->SetHorizonView(false, false);
        SetStartAngle(20.0f);
        StandFacingNorth();
        m_Sky->SetHorizonView(horizon, false);

        const Ogre::Vector3 grabbed = SeenAt(0.5f, 0.5f);
        // Three arguments mean a drag at screen positions; the last one says whether to record
        // inertia. The first call only grabs, the second one sets the turn, and Update applies it.
        m_Sky->Pan(0.5f, 0.5f, false);
        EXPECT_TRUE(m_Sky->IsPanning());
        EXPECT_TRUE(m_Sky->IsChanging());
        m_Sky->Pan(0.56f, 0.45f, false);
        m_Sky->Update();
        EXPECT_LT(AngleBetween(SeenAt(0.56f, 0.45f), grabbed), 0.05f);
        if (horizon) {
            EXPECT_NEAR(Right().dotProduct(Up()), 0.0f, 1e-4f);
        }

        m_Sky->EndPan(false);
        EXPECT_FALSE(m_Sky->IsPanning());
        EXPECT_FALSE(m_Sky->IsChanging());
    }
}

TEST_F(StarrySkyCameraTest, NearTheZenithADragInTheHorizonViewFadesTheYawOut) {
    struct Case {
        float fromZenith;  // degrees between the grabbed direction and the zenith
        bool yaws;
    };
    for (const Case& c : {Case{1.5f, false}, Case{2.4f, false}, Case{8.0f, true}, Case{40.0f, true}}) {
        // The grab is at the screen centre, so raising the view to 90 minus fromZenith puts the
        // grabbed direction exactly that far from the zenith.
        SetStartAngle(90.0f - c.fromZenith);
        m_Sky->SetHorizonView(false, false);
        StandFacingNorth();
        m_Sky->SetHorizonView(true, false);
        ASSERT_NEAR(AngleBetween(SeenAt(0.5f, 0.5f), Up()), c.fromZenith, 0.01f);

        m_Sky->Pan(0.5f, 0.5f, false);
        m_Sky->Pan(0.58f, 0.5f, false);
        // Without yaw the turn is a pitch about the right axis, which stays.
        const float moved = AngleBetween(m_Sky->GetRotationDelta() * Right(), Right());
        if (c.yaws) {
            EXPECT_GT(moved, 0.1f) << c.fromZenith;
        } else {
            EXPECT_LT(moved, 1e-3f) << c.fromZenith;
        }
        m_Sky->EndPan(false);
    }
}

TEST_F(StarrySkyCameraTest, AReleasedDragCarriesOnAndSlowsDownLikeTheOrbitCamera) {
    for (bool horizon : {false, true}) {
        SCOPED_TRACE(horizon ? "horizon view" : "free view");
        m_Sky->SetHorizonView(false, false);
        StandFacingNorth();
        m_Sky->SetHorizonView(horizon, false);
        m_Sky->Update();

        m_Sky->Pan(0.5f, 0.5f, true);
        // The frame step gives the drag a duration of 0.1 s, from which a speed can be formed.
        StepFrame(100);
        m_Sky->Pan(0.6f, 0.5f, true);
        m_Sky->EndPan(true);
        // Sideways inertia is kept in slot 0 in the free view and in slot 1 in the horizon view.
        const int speedIndex = horizon ? 1 : 0;
        float speed = m_Sky->GetInertia()[speedIndex];
        ASSERT_GT(std::fabs(speed), 0.3f);
        EXPECT_TRUE(m_Sky->IsChanging());

        // The drag's own step; the inertia's first turn is prepared with the
        // length of the last frame step, 0.1 s.
        m_Sky->Update();
        float pending = std::fabs(speed) * 0.1f;
        speed = DecayInertia(speed, 0.1f, 0.1f);
        EXPECT_NEAR(m_Sky->GetInertia()[speedIndex], speed, 1e-4f);

        int frames = 0;
        // Each Update applies the turn prepared by the one before, then prepares the next from the
        // current speed and the frame length and slows the speed down. The first pass therefore
        // still turns by speed * 0.1 although its frame lasts 0.25 s. The cap of 100 frames keeps
        // an inertia that does not end from hanging the test.
        while (m_Sky->IsChanging() && frames < 100) {
            StepFrame(250);
            const Ogre::Quaternion before = Node()->getOrientation();
            m_Sky->Update();
            EXPECT_NEAR(AngleBetween(before, Node()->getOrientation()), Degrees(pending), 0.01f) << frames;
            pending = std::fabs(speed) * 0.25f;
            speed = DecayInertia(speed, 0.1f, 0.25f);
            if (speed != 0.0f) {
                EXPECT_NEAR(m_Sky->GetInertia()[speedIndex], speed, 1e-4f) << frames;
            }
            ++frames;
        }
        EXPECT_EQ(speed, 0.0f);
        EXPECT_GT(frames, 3);
        EXPECT_LT(frames, 20);
        EXPECT_FALSE(m_Sky->IsChanging());

        // The last turn is applied by one more update; three still updates
        // after it the picture counts as resting.
        m_Sky->Update();
        for (int still = 0; still < 3; ++still) {
            // IsAnimating stays true longer than IsChanging: the inertia is already over here, yet
            // three updates without movement must pass first.
            EXPECT_TRUE(m_Sky->IsAnimating()) << still;
            StepFrame(250);
            m_Sky->Update();
        }
        EXPECT_FALSE(m_Sky->IsAnimating());
        if (horizon) {
            EXPECT_NEAR(Right().dotProduct(Up()), 0.0f, 1e-4f);
        }
    }
}

TEST_F(StarrySkyCameraTest, StopRotationEndsTheInertiaAndThePendingTurn) {
    StandFacingNorth();
    m_Sky->Pan(0.5f, 0.5f, true);
    StepFrame(100);
    m_Sky->Pan(0.6f, 0.5f, true);
    m_Sky->EndPan(true);
    m_Sky->StopRotation();
    const Ogre::Quaternion before = Node()->getOrientation();
    m_Sky->Update();
    EXPECT_LT(AngleBetween(Node()->getOrientation(), before), 1e-3f);
    EXPECT_FALSE(m_Sky->IsChanging());
}

TEST_F(StarrySkyCameraTest, RotateToNorthTurnsTheViewUprightTowardsNorth) {
    SetStartAngle(20.0f);
    Stand(East(Up()));
    Node()->roll(Ogre::Degree(15.0f));

    m_Sky->RotateToNorth(false);
    m_Sky->Update();
    // Turning north about east by a positive angle lifts it towards the zenith, so this is north
    // raised by the start angle of 20 degrees.
    const Ogre::Vector3 raisedNorth = Turn(20.0f, East(Up())) * North(Up());
    EXPECT_LT(AngleBetween(View(), raisedNorth), 0.01f);
    EXPECT_NEAR(Right().dotProduct(Up()), 0.0f, 1e-4f);

    // Animated: a quarter turn lasts a second and ends in the same view.
    SetStartAngle(0.0f);
    Stand(East(Up()));
    m_Sky->RotateToNorth(true);
    EXPECT_EQ(m_Sky->GetAnimKind(), CStarrySkyCamera::kAnimNorth);
    EXPECT_NEAR(m_Sky->GetAnimDuration(), 1.0f, 1e-4f);
    RunAnimation();
    EXPECT_LT(AngleBetween(View(), North(Up())), 0.01f);

    // Already facing north nothing moves.
    m_Sky->RotateToNorth(true);
    EXPECT_EQ(m_Sky->GetAnimKind(), 0);
}

TEST_F(StarrySkyCameraTest, TheFieldOfViewBlendGoesOnDuringALookAt) {
    Stand(North(Up()));
    // Set before the activation, because the blend starts from the field of view the camera has at
    // that moment. The final true asks for the blend.
    m_Camera->setFOVy(Ogre::Radian(1.1f));
    m_Sky->ActivateFromOrbit(m_Camera, m_Ground, Node()->getOrientation(), true);
    EXPECT_NEAR(m_Camera->getFOVy().valueRadians(), 1.1f, 1e-5f);

    // East is 90 degrees from the current view, so the look-at lasts 2.5 s and is still running
    // after the single 250 ms frame.
    m_Sky->LookAtAnimated(Node()->getPosition() + East(Up()) * 1000.0f, 0.0f);
    StepFrame(250);
    m_Sky->Update();
    EXPECT_EQ(m_Sky->GetAnimKind(), CStarrySkyCamera::kAnimLookAt);
    // A quarter of the one-second blend has passed: 0.25 * 0.7 + 0.75 * 1.1 = 1.0.
    EXPECT_NEAR(m_Camera->getFOVy().valueRadians(), 0.25f * 0.7f + 0.75f * 1.1f, 1e-4f);
}

// The camera manager with a stand-in globe camera at type 0 and the other
// sky camera at type 6.
class StarrySkyManagerTest : public StarrySkyCameraTest {
protected:
    void SetUp() override {
        StarrySkyCameraTest::SetUp();
        m_Manager = std::make_unique<CEarthCameraManager>(m_Camera);
        m_Orbit = new RecordingCamera(m_Camera);
        m_SkyTour = new RecordingCamera(m_Camera);
        // The raw pointer has to be taken before m_Sky is moved into the manager. From then on
        // m_Sky is empty, so tests of this fixture must use m_Starry and SkyNode() and not
        // inherited helpers such as Stand, View or RunAnimation, which go through m_Sky.
        m_Starry = m_Sky.get();
        m_Manager->AddCamera(std::unique_ptr<CEarthCamera>(m_Orbit), EarthCameraType::Orbital);
        m_Manager->AddCamera(std::move(m_Sky), EarthCameraType::StarrySky);
        m_Manager->AddCamera(std::unique_ptr<CEarthCamera>(m_SkyTour), EarthCameraType::StarrySkyAutoView);
        m_Manager->SetCamera(EarthCameraType::Orbital);
    }
    void TearDown() override {
        // The manager owns the three cameras, so the raw pointers below are valid until this
        // reset. It comes first because the cameras use objects of the base fixtures.
        m_Manager.reset();
        StarrySkyCameraTest::TearDown();
    }

    // The globe camera high above m_Ground, looking at it with north up.
    void LookDownAtTheGround() {
        const Ogre::Vector3 z = Up();
        const Ogre::Vector3 y = North(Up());
        m_Orbit->GetNode()->setPosition(Up() * 2.0f * kEarthRadius);
        m_Orbit->GetNode()->setOrientation(Ogre::Quaternion(y.crossProduct(z), y, z));
        // The observer is placed from this point, not from the node's own position, as long as it
        // is not zero.
        m_Orbit->m_ViewCenter = Up() * kEarthRadius;
    }

    Ogre::SceneNode* SkyNode() const { return m_Starry->GetNode(); }

    std::unique_ptr<CEarthCameraManager> m_Manager;
    RecordingCamera* m_Orbit = nullptr;
    RecordingCamera* m_SkyTour = nullptr;
    CStarrySkyCamera* m_Starry = nullptr;
};

TEST_F(StarrySkyManagerTest, TheObserverStandsWhereTheGlobeCameraLookedAndHandsBack) {
    LookDownAtTheGround();
    m_Manager->SetCamera(EarthCameraType::StarrySky);
    ASSERT_EQ(m_Manager->GetCurrentCamera(), m_Starry);
    EXPECT_EQ(m_Camera->getParentSceneNode(), SkyNode());
    EXPECT_TRUE(SkyNode()->getPosition().positionEquals(Up() * (kEarthRadius + kObserverHeight), 1.0f));
    EXPECT_LT(AngleBetween(SkyNode()->getOrientation().yAxis(), Up()), 0.01f);
    // The globe view had north at the top of the screen: the observer faces north.
    EXPECT_LT(AngleBetween(-SkyNode()->getOrientation().zAxis(), North(Up())), 0.01f);
    EXPECT_FLOAT_EQ(m_Camera->getNearClipDistance(), 10000.0f);

    m_Orbit->m_Calls.clear();
    m_Manager->SetCamera(EarthCameraType::Orbital);
    EXPECT_EQ(m_Orbit->m_Calls.front(), "Attach");
    EXPECT_EQ(m_Camera->getParentSceneNode(), m_Orbit->GetNode());

    // A globe view that misses the Earth puts the observer under the camera.
    m_Orbit->m_ViewCenter = Ogre::Vector3::ZERO;
    // The camera now stands above a different place than before, so the check can tell the point
    // beneath it from the earlier ground point.
    m_Orbit->GetNode()->setPosition(East(Up()) * 3.0f * kEarthRadius);
    m_Manager->SetCamera(EarthCameraType::StarrySky);
    EXPECT_TRUE(SkyNode()->getPosition().positionEquals(East(Up()) * (kEarthRadius + kObserverHeight), 1.0f));
}

TEST_F(StarrySkyManagerTest, FromTheOtherSkyCameraTheViewStaysAndTheFieldOfViewBlendsOverASecond) {
    LookDownAtTheGround();
    m_Manager->SetCamera(EarthCameraType::StarrySky);
    m_Manager->SetCamera(EarthCameraType::StarrySkyAutoView);
    const Ogre::Quaternion tourView = Turn(30.0f, Ogre::Vector3(1, 2, 3)) * SkyNode()->getOrientation();
    m_SkyTour->GetNode()->setPosition(Up() * kEarthRadius);
    m_SkyTour->GetNode()->setOrientation(tourView);
    m_Camera->setFOVy(Ogre::Radian(1.2f));

    m_Manager->SetCamera(EarthCameraType::StarrySky);
    EXPECT_LT(AngleBetween(SkyNode()->getOrientation(), tourView), 0.01f);
    EXPECT_FALSE(m_Starry->IsFovBlendDone());
    struct Step {
        std::uint32_t ms;
        float fov;
    };
    // The blend is linear from 1.2 to 0.7 over 1000 ms, and the steps add up: at 500 ms it is
    // 0.95, at 750 ms 0.825, at 1000 ms 0.7. The first entry updates without moving the clock, and
    // the last one shows that the value stays put after the end.
    for (const Step& s : {Step{0, 1.2f}, Step{500, 0.95f}, Step{250, 0.825f}, Step{250, 0.7f}, Step{250, 0.7f}}) {
        if (s.ms) StepFrame(s.ms);
        m_Starry->Update();
        EXPECT_NEAR(m_Camera->getFOVy().valueRadians(), s.fov, 1e-4f) << Now();
    }
    EXPECT_TRUE(m_Starry->IsFovBlendDone());

    // From the globe family no blend runs.
    m_Manager->SetCamera(EarthCameraType::Orbital);
    m_Camera->setFOVy(Ogre::Radian(1.2f));
    m_Manager->SetCamera(EarthCameraType::StarrySky);
    EXPECT_TRUE(m_Starry->IsFovBlendDone());
    EXPECT_NEAR(m_Camera->getFOVy().valueRadians(), 0.7f, 1e-6f);
}

TEST_F(StarrySkyManagerTest, TheHorizonViewIsLevelledAgainOnEveryActivation) {
    m_Tuning.SetParameter(kPrefix + "StartAngle", 20.0f);
    LookDownAtTheGround();
    m_Manager->SetCamera(EarthCameraType::StarrySky);
    m_Starry->SetHorizonView(true, false);
    EXPECT_NEAR(m_Starry->GetElevationAngle(), -110.0f, 0.01f);

    // The other sky camera hands over a tilted view, which is levelled.
    m_Manager->SetCamera(EarthCameraType::StarrySkyAutoView);
    // The tour camera stands a quarter of the globe away, so the levelling has to use the vertical
    // of the new position and not that of the old one.
    m_SkyTour->GetNode()->setPosition(East(Up()) * kEarthRadius);
    m_SkyTour->GetNode()->setOrientation(Turn(25.0f, Ogre::Vector3(1, -2, 0.5f)) *
                                         Upright(East(Up()), North(East(Up()))));
    m_Manager->SetCamera(EarthCameraType::StarrySky);
    EXPECT_TRUE(m_Starry->IsHorizonMode());
    EXPECT_NEAR(SkyNode()->getOrientation().xAxis().dotProduct(SkyNode()->getPosition().normalisedCopy()), 0.0f,
                1e-4f);
    EXPECT_NEAR(m_Starry->GetElevationAngle(), -110.0f, 0.01f);

    // From the globe: upright, then raised by the start angle.
    m_Manager->SetCamera(EarthCameraType::Orbital);
    // The globe camera still looks at m_Ground, so the observer also returns there from the tour
    // camera's place.
    m_Manager->SetCamera(EarthCameraType::StarrySky);
    EXPECT_NEAR(m_Starry->GetElevationAngle(), -110.0f, 0.01f);
    EXPECT_LT(AngleBetween(SkyNode()->getPosition().normalisedCopy(), Up()), 0.01f);

    // Without the horizon view the handed-over view is kept as it is.
    m_Starry->SetHorizonView(false, false);
    m_Manager->SetCamera(EarthCameraType::StarrySkyAutoView);
    const Ogre::Quaternion tilted = Turn(25.0f, Ogre::Vector3(1, -2, 0.5f)) * Upright(Up(), North(Up()));
    m_SkyTour->GetNode()->setOrientation(tilted);
    m_Manager->SetCamera(EarthCameraType::StarrySky);
    EXPECT_LT(AngleBetween(SkyNode()->getOrientation(), tilted), 0.01f);
}

TEST_F(StarrySkyManagerTest, LeavingTheSkyCameraEndsItsAnimation) {
    LookDownAtTheGround();
    m_Manager->SetCamera(EarthCameraType::StarrySky);
    m_Starry->RotateToNorth(false);
    // In the free view the target is a point, and Up() lies one unit from the globe centre. The
    // view therefore has about 90 degrees to turn downwards and is still moving when the camera is
    // switched.
    m_Starry->LookAtAnimated(Up(), 0.0f);
    EXPECT_TRUE(m_Manager->IsChanging());
    m_Manager->SetCamera(EarthCameraType::Orbital);
    EXPECT_EQ(m_Starry->GetAnimKind(), 0);
    EXPECT_NE(m_Camera->getParentSceneNode(), SkyNode());
}

}  // namespace
}  // namespace camera_tests
