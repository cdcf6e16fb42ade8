#include "Project/camera/OrbitalControlledCamera.h"

#include "Engine/Log.h"
#include "Project/camera/CameraRadii.h"
#include "Project/camera/Compass.h"
#include "Project/camera/OrbitalCameraMath.h"
#include "desktop/Text.h"

#include <OgreCamera.h>
#include <OgreMath.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

using namespace orbital_camera;

namespace {

// Coasting slows exponentially above this speed (radians per second) and
// linearly below it.
constexpr float kInertiaThreshold = 0.1f;
// A fast drag near the rim of the globe turns it by at most this much per
// sample.
constexpr float kRimDragLimit = 0.07f;
constexpr float kRimDistance = 0.5f;
// In the fixed mode a twist works within this many degrees of a pole.
constexpr float kPoleTwistDegrees = 25.0f;
// In the fixed mode a drag turns nothing within 2.5 degrees of a pole and
// turns fully from 10 degrees on.
constexpr float kPoleDragStart = 2.5f;
constexpr float kPoleDragFull = 10.0f;
// The keyboard pan covers the same ground near the poles, up to a factor 5.
constexpr float kMinPanLatitudeFactor = 0.2f;

// Angle between a direction and the Earth's axis, folded onto the nearer pole.
float PoleDistance(const Ogre::Vector3& direction) {
    float w = direction.normalisedCopy().angleBetween(Ogre::Vector3::UNIT_Z).valueRadians();
    return w > kHalfPi ? kPi - w : w;
}

}  // namespace

COrbitalControlledCamera::COrbitalControlledCamera(Ogre::Camera* camera, TuningControl* tuning)
    : CEarthAnimableCamera(camera, tuning) {}

void COrbitalControlledCamera::Init(const std::string& name, Ogre::SceneNode* target, const std::string& variant) {
    m_Target = target;
    m_Orientation = Ogre::Quaternion::IDENTITY;
    m_StartOrientation = Ogre::Quaternion::IDENTITY;
    m_MinScalePitch = 0.0f;

    const std::string prefix = "Camera." + name + ".";
    if (!variant.empty()) {
        // A variant's own values start as copies of the plain ones.
        for (const char* key : {"Pitch", "Scale.Max"}) {
            GetParameter(prefix + key + variant, GetParameter(prefix + key, 0.0f));
        }
    }

    AddParameterLink(prefix + "FOV", [this, prefix](float v) {
        m_Fov = camera_radii::UsableFov(*this, prefix, v);
        m_ScaledFov = m_CurrentFov = m_Fov * m_FovFactor;
    });
    AddParameterLink(prefix + "Pitch", [this](float v) {
        m_Pitch = Radians(v);
        if (IsCameraOnNode()) SetScale(m_Scale);
    });
    AddParameterLink(prefix + "MinScalePitch", [this](float v) {
        m_MinScalePitch = Radians(v);
        SetScale(m_Scale);
    });
    GetParameter(prefix + "MaxScalePitch", Degrees(m_Pitch));
    AddParameterLink(prefix + "MaxScalePitch", [this](float v) {
        m_MaxScalePitch = Radians(v);
        SetScale(m_Scale);
    });
    m_ParameterPrefix = prefix;
    // The orbit is checked against the globe: know the globe first.
    m_ObjectRadiusRead = GetParameter(prefix + "ObjectRadius", 0.0f);
    AddParameterLink(prefix + "OrbitRadius", [this](float v) {
        m_OrbitRadiusRead = v;
        ApplyRadii();
        m_OrbitRadius = m_BaseOrbitRadius;
    });
    AddParameterLink(prefix + "ObjectRadius", [this](float v) {
        m_ObjectRadiusRead = v;
        const float base = m_BaseOrbitRadius;
        ApplyRadii();
        // The globe grew past the orbit: the orbit gave way.
        if (m_BaseOrbitRadius != base) m_OrbitRadius = OrbitRadiusForScale(m_Scale);
    });
    // Scales that would divide the field of view into none are refused.
    AddParameterLink(prefix + "Scale.Min", [this, prefix](float v) {
        m_ScaleMin = camera_radii::UsableZoomScale(*this, prefix + "Scale.Min", v);
    });
    AddParameterLink(prefix + "Scale.Mid", [this, prefix](float v) {
        m_ScaleMid = camera_radii::UsableZoomScale(*this, prefix + "Scale.Mid", v);
    });
    AddParameterLink(prefix + "Scale.Max", [this, prefix](float v) {
        m_ScaleMax = camera_radii::UsableZoomScale(*this, prefix + "Scale.Max", v);
    });

    SetScale(0.0f);
}

void COrbitalControlledCamera::ApplyRadii() {
    const camera_radii::Radii radii =
        camera_radii::UsableRadii(*this, m_ParameterPrefix, m_ObjectRadiusRead, m_OrbitRadiusRead);
    m_ObjectRadius = radii.object;
    m_BaseOrbitRadius = radii.orbit;
}

Ogre::Vector3 COrbitalControlledCamera::TargetPosition() const {
    return m_Target ? m_Target->_getDerivedPosition() : Ogre::Vector3::ZERO;
}

bool COrbitalControlledCamera::HasInertia() const {
    return m_Inertia[0] != 0.0f || m_Inertia[1] != 0.0f || m_Inertia[2] != 0.0f || m_Inertia[3] != 0.0f;
}

void COrbitalControlledCamera::ApplyOrientation() {
    const Ogre::Vector3 y = (m_RotationDelta * m_Orientation.yAxis()).normalisedCopy();
    const Ogre::Vector3 z = (m_RotationDelta * m_Orientation.zAxis()).normalisedCopy();
    const Ogre::Vector3 x = y.crossProduct(z);

    if (m_RotationDelta != Ogre::Quaternion::IDENTITY) {
        m_StillFrames = 0;
    } else if (m_StillFrames < INT_MAX) {
        ++m_StillFrames;
    }
    m_RotationDelta = Ogre::Quaternion::IDENTITY;

    const Ogre::Vector3 position = TargetPosition() + y * m_OrbitRadius;
    m_Orientation = Ogre::Quaternion(x, y, z);
    if (!m_Node) return;
    m_LastMoveRotation = m_Node->getPosition().getRotationTo(position, Ogre::Vector3::ZERO);
    m_Node->setPosition(position);
    m_Node->setOrientation(m_Orientation);
    m_Node->pitch(Ogre::Radian(m_CurrentPitch));
}

float COrbitalControlledCamera::PitchForScale(float s) const {
    if (std::fabs(m_ScaleMid - m_ScaleMin) < FLT_EPSILON) return m_Pitch;
    float c = s + 1.0f;
    // Without a zoom-in stop the whole range -1..1 spans the tilts from
    // minScalePitch to pitch.
    if (std::fabs(m_ScaleMid - m_ScaleMax) < FLT_EPSILON) c *= 0.5f;
    if (c <= 1.0f) {
        const float d = std::clamp(c, 0.0f, 1.0f);
        return (1.0f - d) * m_MinScalePitch + d * m_Pitch;
    }
    const float d = std::clamp(c - 1.0f, 0.0f, 1.0f);
    return (1.0f - d) * m_Pitch + d * m_MaxScalePitch;
}

void COrbitalControlledCamera::RotateByAngles(float yaw, float pitchAngle, bool clampLatitude) {
    if (!m_Camera) return;
    const Ogre::Vector3 yawAxis = m_FixedMode ? Ogre::Vector3::UNIT_Z : -m_Orientation.zAxis();
    const Ogre::Vector3 pitchAxis = m_Orientation.xAxis();
    if (m_FixedMode && clampLatitude) {
        const float requested = pitchAngle;
        ClampLatitude(requested, &pitchAngle);
    }
    m_RotationDelta = Ogre::Quaternion(Ogre::Radian(yaw), yawAxis) * Ogre::Quaternion(Ogre::Radian(pitchAngle), pitchAxis);
}

void COrbitalControlledCamera::Update() {
    if (!m_Camera) return;
    if (m_AnimKind == 0) {
        if (m_FixedTogglePending) ToggleFixedMode();
    } else if (m_AnimKind == kAnimLookAt || m_AnimKind == kAnimNorth) {
        StepAnimation();
    }
    ApplyOrientation();
    ApplyInertia();
}

void COrbitalControlledCamera::ToggleFixedMode() {
    m_FixedTogglePending = false;
    m_FixedMode = !m_FixedMode;
    if (m_Compass) m_Compass->SetEnabled(!m_FixedMode);
}

void COrbitalControlledCamera::StepAnimation() {
    const int kind = m_AnimKind;
    float t = 1.0f;
    if (m_AnimDuration >= FLT_EPSILON) t = (m_AnimClock.Advance() - m_AnimStart) / m_AnimDuration;
    if (t >= 1.0f) {
        m_AnimKind = 0;
        t = 1.0f;
    }
    const float s = 0.5f - 0.5f * std::cos(kPi * t);

    if (m_FixedMode) {
        // A turn to north leaves a north-up view as it is.
        if (kind == kAnimLookAt) {
            m_Orientation = m_StartOrientation;
            RotateByAngles(s * m_FixedYawAngle, s * m_FixedPitchAngle, false);
        }
        return;
    }
    m_Orientation = m_StartOrientation;
    m_RotationDelta = Ogre::Quaternion::Slerp(s, m_SlerpFrom, m_SlerpTo, false);
    if (s != 0.0f && m_RotationDelta == Ogre::Quaternion::IDENTITY) m_AnimKind = 0;
}

void COrbitalControlledCamera::ApplyInertia() {
    if (m_Panning || !HasInertia()) return;
    const FrameClock* clock = GetFrameClock();
    const float dt = (clock ? clock->GetFrameDelta() : 0.0f) * m_InertiaClock.GetSpeed();

    if (m_FixedMode) {
        if (dt < FLT_EPSILON) return;
        RotateByAngles(dt * m_Inertia[1], dt * m_Inertia[2], true);
        for (int i : {1, 2}) {
            m_Inertia[i] = std::fabs(m_Inertia[i]) > FLT_EPSILON ? DecayInertia(m_Inertia[i], kInertiaThreshold, dt)
                                                                 : 0.0f;
        }
        if (std::fabs(m_Inertia[1]) < FLT_EPSILON && std::fabs(m_Inertia[2]) < FLT_EPSILON) ClearInertia();
        return;
    }
    const Ogre::Vector3 axis(m_Inertia[1], m_Inertia[2], m_Inertia[3]);
    m_RotationDelta = Ogre::Quaternion(Ogre::Radian(dt * m_Inertia[0]), axis);
    m_Inertia[0] = DecayInertia(m_Inertia[0], kInertiaThreshold, dt);
    if (m_Inertia[0] <= 0.0f) ClearInertia();
}

void COrbitalControlledCamera::SetScale(float s) {
    m_Scale = s;
    const float pitch = PitchForScale(s);

    if (m_Camera) {
        // The tilt swings the orbit position by the same angle, so the point
        // looked at stays nearly where it was.
        ApplyOrientation();
        const float newPitch = pitch - kHalfPi;
        const Ogre::Vector3 axis = m_Node ? m_Node->getOrientation().xAxis() : m_Orientation.xAxis();
        m_RotationDelta = Ogre::Quaternion(Ogre::Radian(newPitch - m_CurrentPitch), axis);
        m_CurrentPitch = newPitch;
        ApplyOrientation();
    }
    if (m_FixedMode) {
        // The latitude limit depends on the tilt.
        RotateByAngles(0.0f, 0.0f, true);
        ApplyOrientation();
    }

    // Zooming in beyond the middle narrows the field of view.
    const bool noZoomInStop = std::fabs(m_ScaleMid - m_ScaleMax) < FLT_EPSILON;
    const bool noZoomOutStop = std::fabs(m_ScaleMid - m_ScaleMin) < FLT_EPSILON;
    if (noZoomInStop || (!noZoomOutStop && s <= 0.0f)) {
        m_CurrentFov = m_ScaledFov / m_ScaleMid;
    } else {
        const float h = noZoomOutStop ? 0.5f * s + 0.5f : s;
        m_CurrentFov = m_ScaledFov / ((1.0f - h) * m_ScaleMid + h * m_ScaleMax);
    }
    m_CurrentFov = camera_radii::ProjectableFov(m_CurrentFov, m_Camera ? m_Camera->getFOVy().valueRadians() : 0.0f);
    if (m_Camera) m_Camera->setFOVy(Ogre::Radian(m_CurrentFov));

    m_OrbitRadius = OrbitRadiusForScale(s);

    if (IsCameraOnNode()) {
        float clip[2];
        GetClipDistances(clip);
        m_Camera->setNearClipDistance(clip[0]);
        m_Camera->setFarClipDistance(clip[1]);
    }
    UpdateNodePosition();
}

float COrbitalControlledCamera::OrbitRadiusForScale(float s) {
    // Zooming out below the middle moves the camera away.
    const bool noZoomInStop = std::fabs(m_ScaleMid - m_ScaleMax) < FLT_EPSILON;
    const bool noZoomOutStop = std::fabs(m_ScaleMid - m_ScaleMin) < FLT_EPSILON;
    if (noZoomOutStop || (!noZoomInStop && s >= 0.0f)) return m_BaseOrbitRadius;
    const float x = noZoomInStop ? 0.5f * s - 0.5f : s;
    const float radius = m_BaseOrbitRadius / (1.0f + std::sin((m_ScaleMid - m_ScaleMin) * x * kHalfPi));
    // A zoom range of a whole turn or more (Scale.Mid - Scale.Min >= 1)
    // would put the camera at infinity or behind the globe's centre.
    if (camera_radii::IsOrbitRadius(radius, m_ObjectRadius)) return radius;
    if (!m_bZoomDistanceRefused) {
        m_bZoomDistanceRefused = true;
        LogMessage(FormatString("%s: zoom scales %g to %g give no usable distance at %g; the orbit radius is used.",
                                __PRETTY_FUNCTION__, static_cast<double>(m_ScaleMin),
                                static_cast<double>(m_ScaleMid), static_cast<double>(s)));
    }
    return m_BaseOrbitRadius;
}

float COrbitalControlledCamera::GetZoomFactor() {
    const float s = m_Scale;
    const float z = s < 0.0f ? (1.0f + s) * m_ScaleMid - s * m_ScaleMin : (1.0f - s) * m_ScaleMid + s * m_ScaleMax;
    return m_ScaleMid / z;
}

float* COrbitalControlledCamera::GetClipDistances(float out[2]) {
    out[0] = (m_OrbitRadius - m_ObjectRadius) * 0.5f;
    out[1] = 2.0f * m_OrbitRadius;
    return out;
}

void COrbitalControlledCamera::UpdateProjection() {
    StopAnimation();
    StopRotation();
    if (m_Camera) {
        const float fov = camera_radii::ProjectableFov(m_CurrentFov, m_Camera->getFOVy().valueRadians());
        m_Camera->setFOVy(Ogre::Radian(fov));
        float clip[2];
        GetClipDistances(clip);
        m_Camera->setNearClipDistance(clip[0]);
        m_Camera->setFarClipDistance(clip[1]);
    }
    if (m_Compass) m_Compass->SetEnabled(!m_FixedMode);
}

void COrbitalControlledCamera::SetFOVFactor(float factor) {
    m_FovFactor = factor;
    m_ScaledFov = m_Fov * factor;
}

std::pair<bool, float> COrbitalControlledCamera::IntersectEarth(float screenX, float screenY, Ogre::Sphere& sphere,
                                                                Ogre::Ray& ray) {
    sphere = Ogre::Sphere(Ogre::Vector3::ZERO, m_ObjectRadius);
    if (!m_Camera) return {false, 0.0f};
    ray = m_Camera->getCameraToViewportRay(screenX, screenY);
    return Ogre::Math::intersects(ray, sphere, true);
}

Ogre::Vector3 COrbitalControlledCamera::GetViewCenter() {
    Ogre::Sphere sphere;
    Ogre::Ray ray;
    const auto hit = IntersectEarth(0.5f, 0.5f, sphere, ray);
    return hit.first ? ray.getPoint(hit.second) : Ogre::Vector3::ZERO;
}

void COrbitalControlledCamera::UpdateNodePosition() {
    if (m_Node) m_Node->setPosition(TargetPosition() + m_Orientation.yAxis() * m_OrbitRadius);
}

void COrbitalControlledCamera::SetPan(Ogre::Quaternion orientation) {
    m_Orientation = m_StartOrientation = orientation;
    Update();
}

void COrbitalControlledCamera::Rotate(float angle, float screenX, float screenY) {
    if (IsAnimationRunning() || !m_Camera) return;
    Ogre::Sphere sphere;
    Ogre::Ray ray;
    const auto hit = IntersectEarth(screenX, screenY, sphere, ray);
    if (hit.first) {
        const Ogre::Vector3 point = ray.getPoint(hit.second);
        Ogre::Quaternion q;
        if (!m_FixedMode) {
            q.FromAngleAxis(Ogre::Radian(angle), point.normalisedCopy());
        } else {
            // North stays up: the twist turns about the Earth's axis, only
            // near a pole, fading out towards 25 degrees from it.
            const bool south = point.z < 0.0f;
            const Ogre::Vector3 axis = south ? Ogre::Vector3::NEGATIVE_UNIT_Z : Ogre::Vector3::UNIT_Z;
            const float w = Degrees(PoleDistance(point));
            q = Ogre::Quaternion::IDENTITY;
            if (w < kPoleTwistDegrees) {
                q.FromAngleAxis(Ogre::Radian(angle * (kPoleTwistDegrees - w) / kPoleTwistDegrees), axis);
            }
        }
        const Ogre::Vector3 x = (q * m_Orientation.xAxis()).normalisedCopy();
        const Ogre::Vector3 y = (q * m_Orientation.yAxis()).normalisedCopy();
        const Ogre::Vector3 z = (q * m_Orientation.zAxis()).normalisedCopy();
        m_Orientation = Ogre::Quaternion(x, y, z);
    }
    Update();
    if (std::fabs(angle) > FLT_EPSILON) m_StillFrames = 0;
}

void COrbitalControlledCamera::Pan(float dx, float dy) {
    if (IsAnimationRunning() || !m_Camera) return;
    EndPan(false);
    if (m_FixedMode) {
        Ogre::Sphere sphere;
        Ogre::Ray ray;
        const auto hit = IntersectEarth(0.5f, 0.5f, sphere, ray);
        if (hit.first) {
            // A step covers the same ground near the poles.
            const Ogre::Vector3 centre = ray.getPoint(hit.second);
            const float w = centre.angleBetween(Ogre::Vector3::UNIT_Z).valueRadians();
            dx /= std::max(std::fabs(std::sin(w)), kMinPanLatitudeFactor);
        }
    }
    RotateByAngles(m_PanSpeed * dx, m_PanSpeed * dy, true);
    if (std::fabs(dx) > FLT_EPSILON || std::fabs(dy) > FLT_EPSILON) m_StillFrames = 0;
}

void COrbitalControlledCamera::Pan(float screenX, float screenY, bool inertia) {
    if (!m_Camera || IsAnimationRunning()) return;
    Ogre::Sphere sphere;
    Ogre::Ray ray;
    const auto hit = IntersectEarth(screenX, screenY, sphere, ray);
    if (!hit.first) {
        EndPan(inertia);
        return;
    }
    const Ogre::Vector3 point = ray.getPoint(hit.second);
    if (!m_Panning) {
        m_Panning = true;
        m_GrabPoint = point;
        m_LastPanSampleTime = m_InertiaClock.Advance();
        return;
    }

    Ogre::Quaternion turn = Ogre::Quaternion::IDENTITY;
    float yaw = 0.0f;
    float pitchAngle = 0.0f;
    if (m_FixedMode) {
        DragFixed(point, yaw, pitchAngle);
    } else {
        turn = DragFree(point);
    }

    if (!inertia) return;
    const float now = m_InertiaClock.Advance();
    const float dt = now - m_LastPanSampleTime;
    m_LastPanSampleTime = now;
    if (dt <= FLT_EPSILON) return;
    if (m_FixedMode) {
        m_Inertia = {0.0f, yaw / dt, pitchAngle / dt, 0.0f};
    } else {
        Ogre::Radian angle;
        Ogre::Vector3 axis;
        turn.ToAngleAxis(angle, axis);
        m_Inertia = {angle.valueRadians() / dt, axis.x, axis.y, axis.z};
    }
}

Ogre::Quaternion COrbitalControlledCamera::DragFree(const Ogre::Vector3& point) {
    // The turn that carries the point under the cursor back to the grabbed
    // point; near the rim a fast drag is limited per sample.
    const float fromBelow = m_Orientation.yAxis().angleBetween(point).valueRadians();
    Ogre::Quaternion turn = point.getRotationTo(m_GrabPoint);
    if (fromBelow > kRimDistance) {
        Ogre::Radian angle;
        Ogre::Vector3 axis;
        turn.ToAngleAxis(angle, axis);
        if (angle.valueRadians() > kRimDragLimit) turn.FromAngleAxis(Ogre::Radian(kRimDragLimit), axis);
    }
    m_GrabPoint = turn * point;
    m_RotationDelta = turn;
    return turn;
}

void COrbitalControlledCamera::DragFixed(const Ogre::Vector3& point, float& yaw, float& pitchAngle) {
    // The turn about the Earth's axis that carries the point under the cursor
    // back to the grabbed point; none right at a pole, where it is undefined.
    yaw = SignedAngleAbout(Ogre::Vector3::UNIT_Z, point, m_GrabPoint);
    const float w = Degrees(PoleDistance(m_GrabPoint));
    if (w <= kPoleDragFull) {
        const float fade = std::clamp((w - kPoleDragStart) / (kPoleDragFull - kPoleDragStart), 0.0f, 1.0f);
        yaw *= 1.0f - std::cos(fade * kHalfPi);
    }
    // Then the change of latitude that finishes the move.
    const Ogre::Vector3 turned = Ogre::Quaternion(Ogre::Radian(yaw), Ogre::Vector3::UNIT_Z) * point;
    pitchAngle = SignedAngleAbout(m_Orientation.xAxis(), turned, m_GrabPoint);
    RotateByAngles(yaw, pitchAngle, true);
    m_GrabPoint = m_RotationDelta * point;
}

void COrbitalControlledCamera::EndPan(bool keepInertia) {
    m_Panning = false;
    if (!keepInertia) ClearInertia();
}

void COrbitalControlledCamera::StopRotation() {
    ClearInertia();
    m_RotationDelta = Ogre::Quaternion::IDENTITY;
}

bool COrbitalControlledCamera::IsChanging() {
    return m_Panning || HasInertia() || IsAnimationRunning() || m_FixedTogglePending;
}

bool COrbitalControlledCamera::IsAnimating() {
    return m_StillFrames < m_StillFramesThreshold || IsAnimationRunning();
}

void COrbitalControlledCamera::StopAnimation() {
    if (!m_FixedTogglePending) m_AnimKind = 0;
}

float COrbitalControlledCamera::NorthLimit() const {
    // The limits follow the tilt: k is the current tilt over the tilt at the
    // middle zoom.
    const float k = m_Pitch > 0.0f ? (m_CurrentPitch + kHalfPi) / m_Pitch : 0.0f;
    return Radians((1.0f - k) * m_NorthLimitFlat + k * m_NorthLimitTilted);
}

float COrbitalControlledCamera::SouthLimit() const {
    const float k = m_Pitch > 0.0f ? (m_CurrentPitch + kHalfPi) / m_Pitch : 0.0f;
    return Radians((1.0f - k) * m_SouthLimitFlat + k * m_SouthLimitTilted);
}

bool COrbitalControlledCamera::ClampLatitude(const float& requested, float* allowed) const {
    const float northLimit = NorthLimit();
    const float southLimit = SouthLimit();

    // n: how far the camera direction lies from the north pole, signed so that
    // a positive change moves it south.
    const Ogre::Vector3 x = m_Orientation.xAxis();
    const Ogre::Vector3 y = m_Orientation.yAxis();
    float n = -std::atan2(y.crossProduct(Ogre::Vector3::UNIT_Z).dotProduct(x), y.dotProduct(Ogre::Vector3::UNIT_Z));

    float result = requested;
    bool limited = false;
    if (std::fabs(n) < kHalfPi && n + requested < northLimit) {
        limited = true;
        result = northLimit - n;
    } else if (std::fabs(n) > kHalfPi) {
        if (n < 0.0f) n += 2.0f * kPi;
        if (n + requested > southLimit) {
            limited = true;
            result = southLimit - n;
        }
    }
    if (allowed) *allowed = result;
    return limited;
}

void COrbitalControlledCamera::SetFixedMode(bool fixed, bool animated) {
    m_FixedTogglePending = fixed != m_FixedMode;
    ClearInertia();
    if (fixed && !m_FixedMode) {
        // The switch completes in Update once the view has turned to north.
        RotateToNorth(animated);
    } else if (m_Compass) {
        m_Compass->SetEnabled(!fixed);
    }
}

void COrbitalControlledCamera::AttachFromView(Ogre::Camera* camera, const Ogre::Vector3& position,
                                              const Ogre::Quaternion& orientation) {
    // The orbit continues from the direction of the previous view, at its own
    // radius; the view's backward axis, laid flat, gives screen down.
    const Ogre::Vector3 y = position.normalisedCopy();
    Ogre::Vector3 z = orientation.zAxis() - y * orientation.zAxis().dotProduct(y);
    // A view looking straight down has no flat backward axis; its up axis,
    // laid flat, is screen up.
    if (z.squaredLength() < 1e-12f) z = -(orientation.yAxis() - y * orientation.yAxis().dotProduct(y));
    z.normalise();
    m_Orientation = Ogre::Quaternion(y.crossProduct(z), y, z);

    CEarthCamera::Attach(camera);

    if (m_FixedTogglePending) {
        m_AnimKind = 0;
        ToggleFixedMode();
    }
    if (m_FixedMode) {
        Update();
        RotateToNorth(false);
    }
}

void COrbitalControlledCamera::Detach() {
    if (m_Compass) m_Compass->SetEnabled(true);
    CEarthCamera::Detach();
}
