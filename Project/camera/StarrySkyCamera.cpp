/*
 * Turns the view of an observer at a fixed spot and sets the field of view from a zoom scale. User
 * input leaves a turn in m_RotationDelta; Update applies it to the node, sets it back to identity
 * and lets ApplyInertia put the next frame's turn there. Animated turns are measured from the
 * node's initial state, so code that starts one has to call setInitialState first. m_HorizonMode
 * chooses between free turns and yaw with a limited pitch, and also decides how the four numbers
 * in m_Inertia are read. Zoom takes its own path, from SetScale through GetCurrentFov to
 * ApplyFieldOfView.
 */
#include "Project/camera/StarrySkyCamera.h"

#include "Project/camera/CameraRadii.h"

#include <OgreCamera.h>
#include <OgreMath.h>
#include <OgreSceneNode.h>
#include <OgreSphere.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

namespace {

const std::string kPrefix = "Camera.StarrySky.";

constexpr float kEpsilon = FLT_EPSILON;
const float kPi = Ogre::Math::PI;

float ToRadians(float degrees) { return Ogre::Degree(degrees).valueRadians(); }
float ToDegrees(float radians) { return Ogre::Radian(radians).valueDegrees(); }

// The signed angle (radians) about axis that turns the projection of from onto
// the plane across axis into that of to.
float SignedAngleAbout(const Ogre::Vector3& from, const Ogre::Vector3& to, const Ogre::Vector3& axis) {
    const Ogre::Vector3 n = axis.normalisedCopy();
    const Ogre::Vector3 a = from - n * from.dotProduct(n);
    const Ogre::Vector3 b = to - n * to.dotProduct(n);
    // Both arguments carry the same factor, the product of the two projected lengths, so from and
    // to need not be unit vectors. From X to Y about Z gives +90 degrees, about -Z it gives -90.
    // If either vector lies along the axis, its projection vanishes and the result is 0.
    return std::atan2(a.crossProduct(b).dotProduct(n), a.dotProduct(b));
}

// The angle of a rotation in degrees, 0..360.
float AngleDegrees(const Ogre::Quaternion& rotation) {
    Ogre::Radian angle;
    Ogre::Vector3 axis;
    rotation.ToAngleAxis(angle, axis);
    return angle.valueDegrees();
}

// Animations of turns last a second per 90 degrees, 0.3 s to 2 s.
float TurnDuration(float degrees) { return std::min(std::max(degrees / 90.0f, 0.3f), 2.0f); }

}  // namespace

CStarrySkyCamera::CStarrySkyCamera(Ogre::Camera* camera, TuningControl* tuning)
    : CEarthAnimableCamera(camera, tuning) {
    // No blend is running: its clock stands at the end.
    m_FovClock.Restart(1.0f);
}

void CStarrySkyCamera::Init() {
    const std::string fov = kPrefix + "FOV";
    const std::string minFov = kPrefix + "MinFOV";
    const std::string maxFov = kPrefix + "MaxFOV";
    GetParameter(fov, m_Fov);
    GetParameter(minFov, m_MinFov);
    GetParameter(maxFov, m_MaxFov);
    AddParameterLink(fov, minFov, maxFov, [this](float newFov, float newMin, float newMax) {
        // Keep every field of view between 0.01 and a right angle, with the
        // middle one between the nearest and the farthest.
        m_Fov = newFov;
        m_MinFov = std::max(newMin, 0.01f);
        m_MaxFov = std::max(newMax, 0.01f);
        m_MinFov = std::min(m_MinFov, kPi / 2.0f);
        m_MaxFov = std::min(m_MaxFov, kPi / 2.0f);
        // The lower limit yields to the upper one before the middle value is clamped between them.
        // With a minimum of 2.0 and a maximum of 1.3, the minimum first drops to a right angle,
        // then to 1.3, and the middle value becomes 1.3 too.
        m_MinFov = std::min(m_MinFov, m_MaxFov);
        m_Fov = std::max(m_Fov, m_MinFov);
        m_Fov = std::min(m_Fov, m_MaxFov);
        // Passing the unchanged scale brings the new limits to the OGRE camera. Like every
        // SetScale call, this also ends a running look-at.
        SetScale(m_Scale);
    });
    AddParameterLink(kPrefix + "StartAngle", [this](float degrees) { m_StartAngle = degrees; });
    // Read before the height link is made, because that callback adds the radius to the height.
    m_EarthRadius = GetParameter("EarthRadius", 0.0f);
    AddParameterLink(kPrefix + "ObserverHeight", [this](float height) {
        m_ObserverHeight = height;
        if (!m_Node) return;
        // An observer not yet placed stays at the centre.
        const Ogre::Vector3 position = m_Node->getPosition();
        if (position.isZeroLength()) return;
        m_Node->setPosition(position.normalisedCopy() * (m_EarthRadius + m_ObserverHeight));
    });
}

float CStarrySkyCamera::FrameDelta() {
    const FrameClock* clock = GetFrameClock();
    return clock ? clock->GetFrameDelta() : 0.0f;
}

// Interpolates linearly on either side of scale 0: 1 gives m_MinFov and -1 gives m_MaxFov. With
// 0.7, 0.3 and 1.3 as the three values, a scale of 0.5 gives 0.5 and a scale of -0.5 gives 1.0.
float CStarrySkyCamera::GetCurrentFov() const {
    if (m_Scale >= 0.0f) return (1.0f - m_Scale) * m_Fov + m_Scale * m_MinFov;
    return (1.0f + m_Scale) * m_Fov + (-m_Scale) * m_MaxFov;
}

Ogre::Vector3 CStarrySkyCamera::NodeAxisX() const {
    return m_Node ? m_Node->_getDerivedOrientation().xAxis() : Ogre::Vector3::UNIT_X;
}

Ogre::Vector3 CStarrySkyCamera::NodeAxisY() const {
    return m_Node ? m_Node->_getDerivedOrientation().yAxis() : Ogre::Vector3::UNIT_Y;
}

Ogre::Vector3 CStarrySkyCamera::NodeAxisZ() const {
    return m_Node ? m_Node->_getDerivedOrientation().zAxis() : Ogre::Vector3::UNIT_Z;
}

Ogre::Vector3 CStarrySkyCamera::LocalVertical() const {
    return m_Node ? m_Node->_getDerivedPosition().normalisedCopy() : Ogre::Vector3::ZERO;
}

// Measures the angle about the right axis between the node's Z axis and the vertical. The view
// runs along -Z, so Z equal to the vertical means looking straight down, which is 0. An upright
// view at the horizon gives -90; the positive half belongs to views that are upside down.
float CStarrySkyCamera::GetElevationAngle() const {
    const Ogre::Vector3 x = NodeAxisX();
    const Ogre::Vector3 z = NodeAxisZ();
    const Ogre::Vector3 up = LocalVertical();
    return ToDegrees(std::atan2(z.crossProduct(up).dotProduct(x), up.dotProduct(z)));
}

bool CStarrySkyCamera::InertiaIsZero() const {
    return std::all_of(m_Inertia.begin(), m_Inertia.end(), [](float v) { return v == 0.0f; });
}

bool CStarrySkyCamera::IsChanging() { return m_Panning || !InertiaIsZero() || m_AnimKind != kAnimNone; }

// The view counts as animating until m_StillFramesThreshold updates in a row have applied no turn,
// so a short gap between two input events does not end it.
bool CStarrySkyCamera::IsAnimating() {
    return m_StillFrames < m_StillFramesThreshold || m_AnimKind != kAnimNone;
}

float* CStarrySkyCamera::GetClipDistances(float out[2]) {
    out[0] = 10000.0f;
    out[1] = 330000000.0f;
    return out;
}

float CStarrySkyCamera::GetZoomFactor() { return std::sqrt(GetCurrentFov() / m_Fov); }

void CStarrySkyCamera::UpdateProjection() {
    ApplyFieldOfView(GetCurrentFov());
    if (!m_Camera) return;
    float clip[2];
    GetClipDistances(clip);
    m_Camera->setNearClipDistance(clip[0]);
    m_Camera->setFarClipDistance(clip[1]);
}

// The target is passed in anew on each call, so zooming during a blend shifts its end without a
// jump. Starting from 1.0 towards 0.6, a clock total of 0.25 gives 0.9. Once the total reaches 1
// the target is used alone.
void CStarrySkyCamera::ApplyFieldOfView(float target) {
    float value = target;
    if (!m_FovBlendDone) {
        const float total = m_FovClock.Advance();
        const float d = std::clamp(total, 0.0f, 1.0f);
        m_FovBlendDone = total >= 1.0f;
        value = target * d + (1.0f - d) * m_FovStart;
    }
    if (m_Camera)
        m_Camera->setFOVy(Ogre::Radian(camera_radii::ProjectableFov(value, m_Camera->getFOVy().valueRadians())));
}

void CStarrySkyCamera::SetScale(float scale) {
    // A look-at ends here because the user's zoom takes precedence. Update therefore calls
    // ApplyFieldOfView directly when it only carries a blend on.
    if (m_AnimKind == kAnimLookAt) StopAnimation();
    m_Scale = scale;
    ApplyFieldOfView(GetCurrentFov());
}

CStarrySkyCamera::ViewSphereHit CStarrySkyCamera::IntersectViewSphere(float screenX, float screenY) const {
    ViewSphereHit result;
    if (!m_Camera) return result;
    result.ray = m_Camera->getCameraToViewportRay(screenX, screenY);
    // A sphere around the eye: every ray from inside it hits.
    const Ogre::Sphere sphere(m_Camera->getDerivedPosition(), 2.0f * m_Camera->getNearClipDistance());
    // The last argument is false so that a ray starting inside the sphere reports the point where
    // it leaves. With true, OGRE would return distance 0 for it.
    const Ogre::RayTestResult hit = Ogre::Math::intersects(result.ray, sphere, false);
    result.hit = hit.first;
    result.distance = hit.second;
    return result;
}

// Replaces whatever turn was pending instead of adding to it. The pitch about the right axis acts
// first and the yaw about the vertical second, and that yaw leaves the elevation unchanged.
void CStarrySkyCamera::RotateByAngles(float yaw, float pitch) {
    const Ogre::Vector3 x = NodeAxisX();
    const Ogre::Vector3 up = m_HorizonMode ? LocalVertical() : NodeAxisY();
    if (m_HorizonMode) {
        // Stop 1 degree short of the zenith and of the nadir.
        const float a = GetElevationAngle();
        const float p = ToDegrees(pitch);
        // A positive pitch lowers the signed elevation, so d is where the view would end up. From
        // -90, a pitch of 10 leads to -100, which is above the horizon for an upright view.
        const float d = a - p;
        // Past the zenith limit, only the remaining part of the pitch is kept. At an elevation of
        // -170 a pitch of 20 would reach -190, so it is cut to 9 and the view stops at -179.
        if (std::fabs(d) - 179.0f > 0.01f) pitch = ToRadians(a + std::copysign(179.0f, p));
        // A change of sign means the nadir was crossed; the second test catches a move that ends
        // within 1 degree of it. From -5 a pitch of -10 would reach 5, so it becomes -4 and the
        // view stops at -1. A view already that close may still move away, because |a| is then not
        // greater than |d|.
        if (d * a < 0.0f || (std::fabs(a) > std::fabs(d) && std::fabs(d) < 1.0f)) {
            pitch = ToRadians(a - std::copysign(1.0f, p));
        }
    }
    m_RotationDelta = Ogre::Quaternion(Ogre::Radian(yaw), up) * Ogre::Quaternion(Ogre::Radian(pitch), x);
}

void CStarrySkyCamera::Update() {
    if (m_AnimKind == kAnimLookAt || m_AnimKind == kAnimNorth || m_AnimKind == kAnimLevel) {
        const int kind = m_AnimKind;
        float t = 1.0f;
        if (m_AnimDuration > kEpsilon) t = (m_AnimClock.Advance() - m_AnimStart) / m_AnimDuration;
        if (t >= 1.0f) {
            t = 1.0f;
            // The kind is cleared while t is held at 1, so this last frame still applies the whole
            // turn and lands on the target. The local copy in kind keeps the choice below working.
            m_AnimKind = kAnimNone;
            if (kind == kAnimLevel) m_HorizonMode = true;
        }
        // Eases in and out: s is 0 at the start, 0.5 halfway and 1 at the end, with no speed at
        // either end.
        const float s = 0.5f - 0.5f * std::cos(kPi * t);
        // Each frame of the animation turns from where it started.
        if (m_Node) m_Node->resetToInitialState();
        if (kind == kAnimLookAt && m_HorizonMode) {
            RotateByAngles(ToRadians(s * m_YawTotal), ToRadians(s * m_PitchTotal));
        } else {
            // The last argument turns off OGRE's own choice of the shorter arc, so whoever fills
            // m_SlerpTo decides which way round the turn goes.
            m_RotationDelta = Ogre::Quaternion::Slerp(s, m_SlerpFrom, m_SlerpTo, false);
        }
    }

    if (m_RotationDelta == Ogre::Quaternion::IDENTITY) {
        ++m_StillFrames;
    } else {
        m_StillFrames = 0;
    }

    // The turn is built from axes in the outer space, not the node's own, so it is applied in the
    // parent's space. TS_LOCAL would turn about the wrong axes.
    if (m_Node) m_Node->rotate(m_RotationDelta, Ogre::Node::TS_PARENT);
    m_RotationDelta = Ogre::Quaternion::IDENTITY;

    // Runs after the pending turn has been cleared, since it writes the turn for the next update.
    // Called earlier, its result would be wiped.
    ApplyInertia();

    // Carry a running field-of-view blend on. This does not go through
    // SetScale, which would end a look-at started during the blend.
    if (!m_FovBlendDone) ApplyFieldOfView(GetCurrentFov());
}

void CStarrySkyCamera::ApplyInertia() {
    // While a drag is held, the stored speeds wait; they take effect once EndPan(true) has cleared
    // m_Panning.
    if (m_Panning || InertiaIsZero()) return;
    const float dt = FrameDelta() * m_InertiaClock.GetSpeed();

    if (m_HorizonMode) {
        if (dt < kEpsilon) return;
        RotateByAngles(dt * m_Inertia[1], dt * m_Inertia[2]);
        for (int i : {1, 2}) {
            m_Inertia[i] = std::fabs(m_Inertia[i]) > kEpsilon ? DecayInertia(m_Inertia[i], 0.1f, dt) : 0.0f;
        }
        // InertiaIsZero compares with exact zero, so tiny leftovers are cleared here. Otherwise
        // IsChanging would go on reporting movement.
        if (std::fabs(m_Inertia[1]) < kEpsilon && std::fabs(m_Inertia[2]) < kEpsilon) ClearInertia();
        return;
    }

    const Ogre::Vector3 axis(m_Inertia[1], m_Inertia[2], m_Inertia[3]);
    // The axis was stored with the speed when the drag was sampled, and only the speed decays, so
    // the view coasts about a fixed axis until it stops.
    m_RotationDelta = Ogre::Quaternion(Ogre::Radian(dt * m_Inertia[0]), axis);
    const float speed = DecayInertia(m_Inertia[0], 0.1f, dt);
    if (speed > 0.0f) {
        m_Inertia[0] = speed;
    } else {
        ClearInertia();
    }
}

void CStarrySkyCamera::Rotate(float angle, float screenX, float screenY) {
    if (m_AnimKind == kAnimLookAt) StopAnimation();
    const ViewSphereHit hit = IntersectViewSphere(screenX, screenY);
    // In the horizon view a twist would tilt the horizon.
    if (hit.hit && !m_HorizonMode) {
        const Ogre::Vector3 direction =
            (hit.ray.getPoint(hit.distance) - m_Camera->getDerivedPosition()).normalisedCopy();
        // Multiplies onto the pending turn, so a pan made before the same update is kept. The
        // twist runs about the ray under the given screen position, which therefore stays in place
        // while the rest turns round it.
        m_RotationDelta = m_RotationDelta * Ogre::Quaternion(Ogre::Radian(1.1f * angle), direction);
    }
    Update();
}

void CStarrySkyCamera::Pan(float dx, float dy) {
    if (m_AnimKind == kAnimLookAt) StopAnimation();
    EndPan(false);
    if (m_HorizonMode) {
        // The same key press turns faster near the zenith and the nadir. The
        // view rests at least 1 degree from either, and so does the divisor.
        const float sine = std::sin(ToRadians(GetElevationAngle()));
        const float least = std::sin(ToRadians(1.0f));
        // At 30 degrees from the nadir or the zenith the divisor has a size of 0.5, so the yaw
        // doubles. The floor of sin(1 degree) limits the gain to about 57 and rules out a division
        // by zero, while copysign keeps the sign.
        dx /= std::fabs(sine) >= least ? sine : std::copysign(least, sine);
    }
    RotateByAngles(m_PanSpeed * dx, m_PanSpeed * dy);
}

void CStarrySkyCamera::Pan(float screenX, float screenY, bool inertia) {
    if (m_AnimKind == kAnimLookAt) StopAnimation();
    const ViewSphereHit hit = IntersectViewSphere(screenX, screenY);
    if (!hit.hit) {
        EndPan(inertia);
        return;
    }
    Ogre::Vector3 dir = hit.ray.getPoint(hit.distance) - m_Camera->getDerivedPosition();

    // The first call of a drag only remembers the direction under the cursor and the time. Turning
    // starts with the second call.
    if (!m_Panning) {
        m_Panning = true;
        m_GrabDirection = dir.normalisedCopy();
        m_LastPanSampleTime = m_InertiaClock.Advance();
        return;
    }

    // Turn the view so that the grabbed direction comes back under the cursor.
    Ogre::Quaternion turn = Ogre::Quaternion::IDENTITY;
    float yaw = 0.0f;
    float pitch = 0.0f;
    if (!m_HorizonMode) {
        dir.normalise();
        turn = dir.getRotationTo(m_GrabDirection);
        m_GrabDirection = turn * dir;
        m_RotationDelta = turn;
    } else {
        const Ogre::Vector3 up = LocalVertical();
        yaw = SignedAngleAbout(dir, m_GrabDirection, up);
        // Near the zenith and the nadir the yaw fades out: none within 2.5
        // degrees, full from 15 degrees.
        const float cosine = m_GrabDirection.dotProduct(up) / std::max(m_GrabDirection.length() * up.length(), 1e-6f);
        float w = std::acos(std::clamp(cosine, -1.0f, 1.0f));
        // Folds the angle so that it measures the distance from the nearer pole of the vertical:
        // 170 degrees from the zenith becomes 10 from the nadir.
        if (w > kPi / 2.0f) w = kPi - w;
        const float wDegrees = ToDegrees(w);
        if (wDegrees <= 15.0f) {
            // Without the fade, a tiny cursor move near the vertical would swing the view far
            // round. At 8.75 degrees the fraction is 0.5, which leaves about 29 percent of the
            // yaw.
            yaw *= 1.0f - std::cos(std::clamp((wDegrees - 2.5f) / 12.5f, 0.0f, 1.0f) * kPi / 2.0f);
        }
        const Ogre::Vector3 yawed = Ogre::Quaternion(Ogre::Radian(yaw), up) * dir;
        pitch = SignedAngleAbout(yawed, m_GrabDirection, NodeAxisX());
        RotateByAngles(yaw, pitch);
        // RotateByAngles may have cut the pitch, so the grabbed direction is taken again from the
        // turn that will really be applied. The drag then goes on from there instead of building
        // up a debt at the limit.
        m_GrabDirection = m_RotationDelta * dir;
    }

    if (!inertia) return;
    const float total = m_InertiaClock.Advance();
    const float dt = total - m_LastPanSampleTime;
    m_LastPanSampleTime = total;
    // With no time between two samples there is no speed to work out, and the division would fail.
    // The inertia from the previous sample stays.
    if (dt <= kEpsilon) return;
    if (m_HorizonMode) {
        m_Inertia = {0.0f, yaw / dt, pitch / dt, 0.0f};
    } else {
        Ogre::Radian angle;
        Ogre::Vector3 axis;
        turn.ToAngleAxis(angle, axis);
        m_Inertia = {angle.valueRadians() / dt, axis.x, axis.y, axis.z};
    }
}

void CStarrySkyCamera::EndPan(bool keepInertia) {
    m_Panning = false;
    if (!keepInertia) ClearInertia();
}

void CStarrySkyCamera::StopRotation() {
    ClearInertia();
    m_RotationDelta = Ogre::Quaternion::IDENTITY;
}

// First brings the node's Y axis onto the vertical, then turns about the right axis as it lies
// after that step. Quaternion products act from right to left, hence the order.
Ogre::Quaternion CStarrySkyCamera::LevellingRotation() const {
    if (!m_Node) return Ogre::Quaternion::IDENTITY;
    const Ogre::Quaternion level = NodeAxisY().getRotationTo(m_Node->_getDerivedPosition());
    const Ogre::Vector3 right = m_Camera ? m_Camera->getDerivedRight() : NodeAxisX();
    return Ogre::Quaternion(Ogre::Degree(m_StartAngle), level * right) * level;
}

void CStarrySkyCamera::SetHorizonView(bool on, bool animated) {
    // The two modes read m_Inertia differently, so speeds gathered in one must not be carried into
    // the other.
    ClearInertia();
    m_HorizonMode = false;
    if (!on || !m_Node) return;

    m_Node->setInitialState();
    m_SlerpFrom = Ogre::Quaternion::IDENTITY;
    m_SlerpTo = LevellingRotation();

    if (animated) {
        const float degrees = std::fabs(AngleDegrees(m_SlerpTo));
        if (degrees > 0.1f) {
            // The horizon view starts when the levelling ends.
            StartAnimation(TurnDuration(degrees), kAnimLevel);
            return;
        }
        m_HorizonMode = true;
        return;
    }
    m_RotationDelta = m_SlerpTo;
    Update();
    // Set only after Update has applied the levelling turn, just as an animated levelling sets it
    // at its end.
    m_HorizonMode = true;
}

void CStarrySkyCamera::RotateToNorth(bool animated) {
    StopAnimation();
    StopRotation();
    if (!m_Node) return;

    const Ogre::Vector3 up = m_Node->getPosition().normalisedCopy();
    // Removes the part of the Z axis that points along the vertical, leaving the direction along
    // the ground towards the pole.
    Ogre::Vector3 north = Ogre::Vector3::UNIT_Z - up * Ogre::Vector3::UNIT_Z.dotProduct(up);
    // At a pole (or before the observer is placed) north has no direction.
    if (up.isZeroLength() || north.squaredLength() < 1e-12f) return;
    north.normalise();
    // The view looks along -Z, so Z is set to -north, and X follows from Y cross Z. With the
    // vertical along X, north is Z and the right axis comes out as Y.
    const Ogre::Quaternion target((up.crossProduct(-north)).normalisedCopy(), up, -north);

    m_SlerpFrom = Ogre::Quaternion::IDENTITY;
    // The difference between the present and the wanted orientation, written as a turn in the
    // parent's space as Update expects.
    m_SlerpTo = target * m_Node->getOrientation().Inverse();
    const Ogre::Vector3 right = m_SlerpTo * (m_Camera ? m_Camera->getDerivedRight() : NodeAxisX());
    m_SlerpTo = Ogre::Quaternion(Ogre::Degree(m_StartAngle), right) * m_SlerpTo;

    if (!animated) {
        m_RotationDelta = m_SlerpTo;
        return;
    }

    // Turn the short way round.
    Ogre::Radian angle;
    Ogre::Vector3 axis;
    m_SlerpTo.ToAngleAxis(angle, axis);
    float degrees = angle.valueDegrees();
    // A turn of 270 degrees about an axis becomes 90 degrees about the opposite one. This has to
    // be done here because Update's Slerp takes the arc it is given.
    if (degrees > 180.0f) {
        degrees = 360.0f - degrees;
        axis = -axis;
        m_SlerpTo.FromAngleAxis(Ogre::Degree(degrees), axis);
    }
    m_Node->setInitialState();
    if (std::fabs(degrees) > 0.1f) StartAnimation(TurnDuration(degrees), kAnimNorth);
}

void CStarrySkyCamera::LookAtAnimated(const Ogre::Vector3& target, float) {
    if (!m_Node) return;
    m_Node->setInitialState();
    const Ogre::Vector3 view = -NodeAxisZ();

    float degrees;
    if (m_HorizonMode) {
        // Yaw about the vertical, then pitch about the yawed right axis.
        const Ogre::Vector3 up = LocalVertical();
        const float yaw = SignedAngleAbout(view, target, up);
        const Ogre::Quaternion yawTurn(Ogre::Radian(yaw), up);
        const float pitch = SignedAngleAbout(yawTurn * view, target, yawTurn * NodeAxisX());
        m_YawTotal = ToDegrees(yaw);
        m_PitchTotal = ToDegrees(pitch);
        // Both parts run over the same time, so the larger one sets the duration. A yaw of 30 and
        // a pitch of 10 degrees take 2 seconds.
        degrees = std::max(std::fabs(m_YawTotal), std::fabs(m_PitchTotal));
    } else {
        m_SlerpFrom = Ogre::Quaternion::IDENTITY;
        m_SlerpTo = view.getRotationTo(target - m_Node->getPosition());
        degrees = AngleDegrees(m_SlerpTo);
    }
    // A second per 15 degrees, 1 s to 2.5 s.
    StartAnimation(std::clamp(degrees / 15.0f, 1.0f, 2.5f), kAnimLookAt);
}

void CStarrySkyCamera::ActivateFromOrbit(Ogre::Camera* camera, const Ogre::Vector3& groundPoint,
                                         const Ogre::Quaternion& orientation, bool fromSameFamily) {
    if (fromSameFamily) {
        // Blend from the other sky camera's field of view over one second.
        Ogre::Camera* source = camera ? camera : m_Camera;
        m_FovStart = source ? source->getFOVy().valueRadians() : GetCurrentFov();
        m_FovClock.Restart(0.0f);
        m_FovBlendDone = false;
    }

    if (m_Node && !groundPoint.isZeroLength()) {
        const Ogre::Vector3 position = groundPoint.normalisedCopy() * (m_EarthRadius + m_ObserverHeight);
        m_Node->setPosition(position);
        if (fromSameFamily) {
            m_Node->setOrientation(orientation);
        } else {
            // Stand upright, facing the old heading as far as possible.
            const Ogre::Vector3 up = position.normalisedCopy();
            // The heading comes from the old right axis because that stays usable when the old
            // view looked straight down, where the view direction itself has no heading along the
            // ground.
            const Ogre::Vector3 z = orientation.xAxis().crossProduct(up).normalisedCopy();
            const Ogre::Vector3 x = up.crossProduct(z).normalisedCopy();
            m_Node->setOrientation(Ogre::Quaternion(x, up, z));
        }
    }

    // Takes the OGRE camera onto the node, then updates the projection and
    // the view once.
    Attach(camera);

    // Re-level a view that is held level (or was being levelled).
    if ((m_AnimKind == kAnimLevel) != m_HorizonMode) {
        m_RotationDelta = LevellingRotation();
        Update();
    }
    Update();
}
