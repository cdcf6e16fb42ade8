/*
 * Flies a camera over the globe without user input. The orbit frame m_Orientation holds the
 * course: Update turns its heading, moves it along the orbit, writes it to the node and then adds
 * the sway to the node alone, so the sway does not build up from frame to frame. AttachFromView,
 * ChooseNewDirection and StartOver redirect the tour by changing that frame. The orbit clock times
 * the motion and the sway; the change clock, paused while detached, times the waits between turns.
 */
#include "Project/camera/EarthAutoviewCamera.h"

#include "Engine/PerlinNoise.h"
#include "Project/camera/CameraRadii.h"
#include "platform/Random.h"

#include <OgreCamera.h>
#include <OgreMath.h>
#include <OgreRay.h>
#include <OgreSceneNode.h>
#include <OgreSphere.h>

#include <cfloat>
#include <cmath>

namespace {

// Uniform in [0, 1].
float RandomUnit() { return static_cast<float>(platform::Random15()) / static_cast<float>(platform::kRandomMax); }

bool RandomCoin() { return (platform::Random15() & 1) != 0; }

}  // namespace

CEarthAutoviewCamera::CEarthAutoviewCamera(Ogre::Camera* camera, TuningControl* tuning,
                                           const std::string& fovParameter, float fovDivisor)
    : CEarthCamera(camera, tuning),
      m_MinChangeAngle(Ogre::Degree(10.0f).valueRadians()),
      m_MaxChangeAngle(Ogre::Degree(60.0f).valueRadians()),
      m_YawAmplitude(Ogre::Degree(45.0f).valueRadians()),
      m_PitchAmplitude(Ogre::Degree(5.0f).valueRadians()) {
    // The first heading change waits 100 to 120 s of the change clock, which
    // runs only while the tour is current.
    m_ChangeClock.Restart(-(100.0f + 20.0f * RandomUnit()));
    m_ChangeClock.Pause();

    ChooseRandomPhases();

    auto applyRadii = [this] {
        // Both radii are checked again from the raw values when either changes, since an orbit
        // refused for one globe can suit another: 8 is refused for a globe of 10 but usable once
        // the globe becomes 5.
        const camera_radii::Radii radii =
            camera_radii::UsableRadii(*this, "Camera.Earth.", m_ObjectRadiusRead, m_OrbitRadiusRead);
        m_ObjectRadius = radii.object;
        m_OrbitRadius = radii.orbit;
    };
    // The orbit is checked against the globe: know the globe first.
    m_ObjectRadiusRead = GetParameter("Camera.Earth.ObjectRadius", 0.0f);
    AddParameterLink("Camera.Earth.OrbitRadius", [this, applyRadii](float v) {
        m_OrbitRadiusRead = v;
        applyRadii();
    });
    AddParameterLink("Camera.Earth.ObjectRadius", [this, applyRadii](float v) {
        m_ObjectRadiusRead = v;
        applyRadii();
    });
    // The angle and its divisor are refused as the orbit camera refuses them.
    AddParameterLink(fovParameter, [this, fovDivisor](float v) {
        m_Fovy = camera_radii::UsableFov(*this, "Camera.Earth.", v) / fovDivisor;
    });
}

float CEarthAutoviewCamera::FrameDelta() {
    const FrameClock* clock = GetFrameClock();
    return clock ? clock->GetFrameDelta() : 0.0f;
}

void CEarthAutoviewCamera::ChooseRandomPhases() {
    // Far-apart phases decorrelate the noise of yaw and pitch.
    m_YawPhase = 10.0f + 990.0f * RandomUnit();
    m_PitchPhase = m_YawPhase + 10.0f + 990.0f * RandomUnit();
    // Roll uses no noise; its phase shifts the angle the steady roll starts from. Three draws of
    // 0.5 give the phases 505, 1010 and 1515.
    m_RollPhase = m_PitchPhase + 10.0f + 990.0f * RandomUnit();
}

// The clock restarts below zero, and UpdateOrbit takes a positive reading as the end of the wait.
// With the default times and a draw of 0.5 it starts at -110.
void CEarthAutoviewCamera::ScheduleNextChange() {
    m_ChangeClock.Restart(-(m_MinChangeTime + RandomUnit() * (m_MaxChangeTime - m_MinChangeTime)));
}

void CEarthAutoviewCamera::SetDirectionChangeParameters(float minTime, float maxTime, float minAngle,
                                                        float maxAngle, float angleSpeed) {
    m_MinChangeTime = minTime;
    m_MaxChangeTime = maxTime;
    m_MinChangeAngle = Ogre::Degree(minAngle).valueRadians();
    m_MaxChangeAngle = Ogre::Degree(maxAngle).valueRadians();
    m_AngleSpeed = angleSpeed;
    // Zero means that no turn is running, so UpdateOrbit plans the next one only after the new
    // wait.
    m_RemainingChangeAngle = 0.0f;
    m_ChangeDirection = true;
    ScheduleNextChange();
}

void CEarthAutoviewCamera::Update() {
    if (std::fabs(m_OrbitClock.GetSpeed()) <= FLT_EPSILON) return;

    UpdateOrbit();
    AdvanceOrbit();

    const float t = m_OrbitClock.Advance();
    m_Yaw = PerlinNoise(t * m_YawNoiseFrequency, m_YawPhase, 0.0f) * m_YawAmplitude + m_YawBase;
    m_Pitch = PerlinNoise(t * m_PitchNoiseFrequency, m_PitchPhase, 0.0f) * m_PitchAmplitude + m_PitchBase;
    // At the default speed a full roll takes about 943 s of the orbit clock.
    m_Roll = m_RollBase - (t + m_RollPhase) * m_RollSpeed;

    if (!m_Node) return;
    // The order matters: yaw turns about the line from the globe's centre, pitch then tilts the
    // view down, and roll comes last to spin the picture about the view axis without moving its
    // middle.
    m_Node->yaw(Ogre::Radian(m_Yaw), Ogre::Node::TS_LOCAL);
    m_Node->pitch(Ogre::Radian(m_Pitch), Ogre::Node::TS_LOCAL);
    m_Node->roll(Ogre::Radian(m_Roll), Ogre::Node::TS_LOCAL);
}

void CEarthAutoviewCamera::AdvanceOrbit() {
    const Ogre::Vector3 x = m_Orientation.xAxis();
    // The negative angle carries y towards -z. At clock speed 1 the default 0.01 rad/s closes the
    // circle in about 628 s.
    const float angle = FrameDelta() * m_OrbitClock.GetSpeed() * -m_MoveAngleSpeed;
    const Ogre::Quaternion step(Ogre::Radian(angle), x);

    // Normalising y and z and deriving x from them keeps rounding errors from growing over a long
    // tour.
    const Ogre::Vector3 y = (step * m_Orientation.yAxis()).normalisedCopy();
    const Ogre::Vector3 z = (step * m_Orientation.zAxis()).normalisedCopy();
    m_Orientation = Ogre::Quaternion(y.crossProduct(z), y, z);

    if (!m_Node) return;
    m_Node->setPosition(y * m_OrbitRadius);
    m_Node->setOrientation(m_Orientation);
}

void CEarthAutoviewCamera::UpdateOrbit() {
    const float changeTime = m_ChangeClock.Advance();
    // The change clock runs on during a turn and stays positive, so the remaining angle is what
    // keeps a second turn from being planned over the first.
    if (changeTime > 0.0f && m_RemainingChangeAngle <= 0.0f) {
        m_ChangeDirection = RandomCoin();
        m_RemainingChangeAngle = m_MinChangeAngle + RandomUnit() * (m_MaxChangeAngle - m_MinChangeAngle);
        // Half a sine wave spans the turn. For 35 degrees (0.611 rad) at 0.05 rad/s that is 12.2
        // s, a frequency of about 0.257.
        m_ChangeFrequency = Ogre::Math::PI / (m_RemainingChangeAngle / m_AngleSpeed);
        m_ChangeStartTime = m_OrbitClock.Advance();
    }
    if (m_RemainingChangeAngle <= 0.0f) return;

    // A half sine wave of turning speed: the turn starts and ends gently and
    // its steps add up to the planned angle.
    const float t = m_OrbitClock.Advance();
    // The sine's mean over the half wave is 2/pi, so the factors 0.5 and pi make the mean speed
    // m_AngleSpeed. The absolute value keeps steps from turning negative when frame rounding
    // carries the turn past the half wave.
    const float step = std::fabs(0.5f * std::sin((t - m_ChangeStartTime) * m_ChangeFrequency)) *
                       (FrameDelta() * m_OrbitClock.GetSpeed() * m_AngleSpeed) * Ogre::Math::PI;
    m_RemainingChangeAngle -= step;

    // Turn the heading about the direction from the centre to the camera.
    const Ogre::Vector3 y = m_Orientation.yAxis();
    // A positive step turns the heading, -z, to the left. Since y is the axis, the camera stays
    // over the same globe point.
    const Ogre::Quaternion turn(Ogre::Radian(m_ChangeDirection ? step : -step), y);
    const Ogre::Vector3 x = (turn * m_Orientation.xAxis()).normalisedCopy();
    const Ogre::Vector3 z = (turn * m_Orientation.zAxis()).normalisedCopy();
    m_Orientation = Ogre::Quaternion(x, y, z);

    if (m_RemainingChangeAngle <= 0.0f) ScheduleNextChange();
}

void CEarthAutoviewCamera::ChooseNewDirection() {
    Update();

    const float angle = -Ogre::Math::PI + 2.0f * Ogre::Math::PI * RandomUnit();
    const float ax = RandomUnit();
    const float ay = RandomUnit();
    const float az = RandomUnit();
    Ogre::Vector3 axis(ax, ay, az);
    // Three zero draws give no axis; any will do then.
    if (axis.normalise() < 1e-6f) axis = Ogre::Vector3::UNIT_Z;
    // This rotation moves all three axes, so the place over the globe changes as well as the
    // heading.
    const Ogre::Quaternion rotation(Ogre::Radian(angle), axis);
    const Ogre::Vector3 x = (rotation * m_Orientation.xAxis()).normalisedCopy();
    const Ogre::Vector3 y = (rotation * m_Orientation.yAxis()).normalisedCopy();
    const Ogre::Vector3 z = (rotation * m_Orientation.zAxis()).normalisedCopy();
    m_Orientation = Ogre::Quaternion(x, y, z);

    Update();
}

void CEarthAutoviewCamera::StartOver(const Ogre::Vector3& point) {
    if (!m_Node || !m_Camera || point.isZeroLength()) return;
    // The first globe point along the view's vertical middle line, from its
    // centre down.
    const Ogre::Sphere globe(Ogre::Vector3::ZERO, m_ObjectRadius);
    Ogre::Vector3 seen = Ogre::Vector3::ZERO;
    // Samples run from the centre (0.5) to the bottom edge (1.0) in steps of 0.05; a zero vector
    // means nothing was found yet.
    for (int step = 0; step <= 10 && seen.isZeroLength(); ++step) {
        const Ogre::Ray ray = m_Camera->getCameraToViewportRay(0.5f, 0.5f + 0.05f * static_cast<float>(step));
        const std::pair<bool, Ogre::Real> hit = ray.intersects(globe);
        if (hit.first && hit.second > 0.0f) seen = ray.getPoint(hit.second);
    }
    if (seen.isZeroLength()) seen = m_Node->_getDerivedPosition();
    const Ogre::Quaternion turn = seen.normalisedCopy().getRotationTo(point.normalisedCopy());
    const Ogre::Vector3 x = (turn * m_Orientation.xAxis()).normalisedCopy();
    const Ogre::Vector3 y = (turn * m_Orientation.yAxis()).normalisedCopy();
    const Ogre::Vector3 z = (turn * m_Orientation.zAxis()).normalisedCopy();
    m_Orientation = Ogre::Quaternion(x, y, z);
    // The node gets the same turn as the frame, which keeps its current sway and shows the new
    // place even while Update is frozen.
    m_Node->setPosition(turn * m_Node->getPosition());
    m_Node->setOrientation(turn * m_Node->getOrientation());
}

void CEarthAutoviewCamera::Attach(Ogre::Camera* camera) {
    m_ChangeClock.Resume();
    ChooseRandomPhases();
    CEarthCamera::Attach(camera);
}

void CEarthAutoviewCamera::AttachFromView(Ogre::Camera* camera, const Ogre::Vector3& position,
                                          const Ogre::Quaternion& orientation) {
    Attach(camera);

    // Keep the direction from the centre, and head where the view's right
    // axis says. The right axis is made perpendicular to that direction, so
    // the frame stays a rotation whatever the previous camera's tilt.
    const Ogre::Vector3 y = position.normalisedCopy();
    if (y.isZeroLength()) return;
    // The frame's x becomes the part of the view's right axis perpendicular to y. From a view
    // straight down, the tour therefore heads towards the top of the screen.
    Ogre::Vector3 z = orientation.xAxis().crossProduct(y);
    if (z.normalise() < 1e-6f) z = y.perpendicular();
    const Ogre::Vector3 x = y.crossProduct(z);
    m_Orientation = Ogre::Quaternion(x, y, z);
}

void CEarthAutoviewCamera::Detach() {
    m_ChangeClock.Pause();
    CEarthCamera::Detach();
}

void CEarthAutoviewCamera::UpdateProjection() {
    if (!m_Camera) return;
    m_Camera->setFOVy(
        Ogre::Radian(camera_radii::ProjectableFov(m_FovFactor * m_Fovy, m_Camera->getFOVy().valueRadians())));
    float clip[2];
    GetClipDistances(clip);
    m_Camera->setNearClipDistance(clip[0]);
    m_Camera->setFarClipDistance(clip[1]);
}

// Near is half the camera's height above the globe, and far reaches past the globe's far side.
// Radii of 10 and 16 give 3 and 32; the orbit must exceed the globe for near to be positive.
float* CEarthAutoviewCamera::GetClipDistances(float out[2]) {
    out[0] = (m_OrbitRadius - m_ObjectRadius) / 2.0f;
    out[1] = 2.0f * m_OrbitRadius;
    return out;
}

void CEarthAutoviewCamera::SetFOVFactor(float factor) {
    m_FovFactor = factor;
    // Off the node only the factor is stored, and the next UpdateProjection applies it.
    if (IsCameraOnNode()) UpdateProjection();
}
