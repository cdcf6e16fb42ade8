// The orbit camera's look-at and turn to north: a chosen point of the globe
// comes under the view centre, at once or in an eased flight, and the view
// turns so that north points up the screen.
#include "Engine/GlobeGeometry.h"
#include "Engine/Log.h"
#include "Project/camera/Compass.h"
#include "Project/camera/OrbitalCameraMath.h"
#include "Project/camera/OrbitalControlledCamera.h"
#include "desktop/Text.h"

#include <OgreCamera.h>
#include <OgreMath.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cmath>

using namespace orbital_camera;

namespace {

// A flight always turns by at least this much, so that it has an end.
constexpr float kMinimumTurnDegrees = 0.01f;

// A flight lasts a second per 15 degrees, one second at least and 2.5 at most.
float LookAtDuration(float degrees) { return std::min(std::max(std::fabs(degrees) / 15.0f, 1.0f), 2.5f); }

// A turn to north lasts a second per 90 degrees, between 0.3 and 2 seconds.
float NorthTurnDuration(float degrees) { return std::min(std::max(std::fabs(degrees) / 90.0f, 0.3f), 2.0f); }

}  // namespace

bool COrbitalControlledCamera::IntersectSphere(float screenX, float screenY, float radius, Ogre::Vector3& hit) const {
    if (!m_Camera) return false;
    const Ogre::Ray ray = m_Camera->getCameraToViewportRay(screenX, screenY);
    const auto result = Ogre::Math::intersects(ray, Ogre::Sphere(TargetPosition(), radius), true);
    if (!result.first) return false;
    hit = ray.getPoint(result.second);
    return true;
}

COrbitalControlledCamera::SavedFraming COrbitalControlledCamera::FrameForScale(float scale) {
    SavedFraming saved{m_OrbitRadius, m_CurrentPitch, 0.0f, 0.0f};
    if (m_Camera) {
        saved.nearClip = m_Camera->getNearClipDistance();
        saved.farClip = m_Camera->getFarClipDistance();
    }
    m_OrbitRadius = OrbitRadiusForScale(scale);
    m_CurrentPitch = PitchForScale(scale) - kHalfPi;
    Update();
    if (m_Camera) {
        float clip[2];
        GetClipDistances(clip);
        m_Camera->setNearClipDistance(clip[0]);
        m_Camera->setFarClipDistance(clip[1]);
    }
    return saved;
}

void COrbitalControlledCamera::RestoreFraming(const SavedFraming& saved) {
    m_OrbitRadius = saved.orbitRadius;
    m_CurrentPitch = saved.currentPitch;
    Update();
    if (m_Camera) {
        m_Camera->setNearClipDistance(saved.nearClip);
        m_Camera->setFarClipDistance(saved.farClip);
    }
}

void COrbitalControlledCamera::LookAt(const Ogre::Vector3& point) {
    if (m_FixedMode) {
        LookAtFixed(m_Scale, point, true);
        return;
    }
    Update();
    Ogre::Vector3 hit;
    if (!IntersectSphere(0.5f, 0.5f, m_ObjectRadius, hit)) return;
    const Ogre::Vector3 centre = TargetPosition();
    // Turning the whole orbit about the globe centre carries the point under
    // the view centre onto the target.
    const Ogre::Quaternion turn = (hit - centre).getRotationTo(point - centre);
    EndPan(false);
    StopRotation();
    m_RotationDelta = turn;
    Update();
}

void COrbitalControlledCamera::LookAt(float latitude, float longitude) {
    Ogre::Vector3 point;
    LatLongToPosition(point, latitude, m_ObjectRadius, longitude);
    if (m_FixedMode) {
        LookAtFixed(m_Scale, point, true);
    } else {
        LookAt(point);
    }
}

void COrbitalControlledCamera::LookAtAnimated(const Ogre::Vector3& point, float scale) {
    if (IsAnimationRunning()) return;
    if (m_FixedMode) {
        LookAtFixed(scale, point, false);
        return;
    }
    Update();
    m_StartOrientation = m_Orientation;

    // The turn is measured as the view will be framed when the flight ends.
    const SavedFraming saved = FrameForScale(scale);
    const Ogre::Vector3 centre = TargetPosition();
    Ogre::Quaternion turn = Ogre::Quaternion::IDENTITY;
    Ogre::Vector3 hit;
    if (IntersectSphere(0.5f, 0.5f, (point - centre).length(), hit))
        turn = (hit - centre).getRotationTo(point - centre);
    RestoreFraming(saved);

    Ogre::Radian angle;
    Ogre::Vector3 axis;
    turn.ToAngleAxis(angle, axis);
    m_SlerpFrom = Ogre::Quaternion::IDENTITY;
    m_SlerpTo = turn;
    if (std::fabs(angle.valueDegrees()) < kMinimumTurnDegrees)
        m_SlerpTo = Ogre::Quaternion(Ogre::Degree(kMinimumTurnDegrees), axis);
    StartAnimation(LookAtDuration(angle.valueDegrees()), kAnimLookAt);
}

void COrbitalControlledCamera::LookAtFixed(float scale, const Ogre::Vector3& point, bool immediate) {
    Update();
    m_StartOrientation = m_Orientation;
    const SavedFraming saved = FrameForScale(scale);
    const Ogre::Vector3 centre = TargetPosition();
    Ogre::Vector3 hit;
    if (!IntersectSphere(0.5f, 0.5f, (point - centre).length(), hit)) {
        RestoreFraming(saved);
        return;
    }
    const Ogre::Vector3 from = hit - centre;
    const Ogre::Vector3 to = point - centre;
    const Ogre::Vector3 right = m_Camera->getDerivedRight();

    // First a turn about the Earth's axis, then a change of latitude about
    // the right axis as that turn leaves it.
    const auto pitchAfterYaw = [&](float yaw) {
        const Ogre::Quaternion yawTurn(Ogre::Radian(yaw), Ogre::Vector3::UNIT_Z);
        return SignedAngleAbout((yawTurn * right).normalisedCopy(), yawTurn * from, to);
    };
    float yaw = SignedAngleAbout(Ogre::Vector3::UNIT_Z, from, to);
    float pitchAngle = pitchAfterYaw(yaw);
    if (std::fabs(Degrees(yaw)) < kMinimumTurnDegrees && std::fabs(Degrees(pitchAngle)) < kMinimumTurnDegrees)
        yaw += Radians(kMinimumTurnDegrees);
    // A target beyond a pole is reached the other way round: half a turn
    // about the axis, and north stays up. One that only lies nearer a pole
    // than the view may go, which that way cannot reach either, is reached
    // as near as the view may go on its own side (the way round would turn
    // the globe upside down).
    if (ClampLatitude(pitchAngle, nullptr)) {
        const float otherYaw = yaw + (yaw < 0.0f ? kPi : -kPi);
        const float otherPitch = pitchAfterYaw(otherYaw);
        if (!ClampLatitude(otherPitch, nullptr)) {
            yaw = otherYaw;
            pitchAngle = otherPitch;
        }
    }
    m_FixedYawAngle = yaw;
    m_FixedPitchAngle = pitchAngle;

    RestoreFraming(saved);
    m_SlerpFrom = m_SlerpTo = Ogre::Quaternion::IDENTITY;
    if (immediate) {
        RotateByAngles(m_FixedYawAngle, m_FixedPitchAngle, false);
        Update();
        return;
    }
    const float largest = std::max(std::fabs(m_FixedYawAngle), std::fabs(m_FixedPitchAngle));
    StartAnimation(LookAtDuration(Degrees(largest)), kAnimLookAt);
}

void COrbitalControlledCamera::RotateToNorth(bool animated) {
    if (IsAnimationRunning() || !m_Compass || !m_Camera) return;
    const Ogre::Vector3 centre = TargetPosition();
    Ogre::Vector3 hit;
    if (!IntersectSphere(0.5f, 0.5f, m_ObjectRadius, hit)) {
        LogMessage(FormatString("%s: Can not find intersection.", __PRETTY_FUNCTION__));
        return;
    }
    const Ogre::Vector3 viewCentre = (hit - centre).normalisedCopy();

    // The point under the compass, or the bottom of the screen when the
    // compass looks past the globe.
    Ogre::Vector3 underCompass = -m_Camera->getDerivedUp();
    const Ogre::Vector2 reference = m_Compass->GetReferencePoint(m_Camera->getViewport());
    if (IntersectSphere(reference.x, reference.y, m_ObjectRadius, hit)) underCompass = (hit - centre).normalisedCopy();

    const float d1 = (viewCentre - underCompass).length();
    const float d2 = (Ogre::Vector3::UNIT_Z - underCompass).length();
    float w = d2 > d1 ? 1.0f : 0.0f;
    const bool northVisible = m_Camera->isVisible(centre + Ogre::Vector3::UNIT_Z * m_ObjectRadius);
    const bool southVisible = m_Camera->isVisible(centre - Ogre::Vector3::UNIT_Z * m_ObjectRadius);
    if (underCompass.angleBetween(Ogre::Vector3::UNIT_Z).valueDegrees() > 90.0f && d1 > 0.1f && southVisible) w = 0.0f;
    // With no pole in sight the turn pivots on the view centre.
    if (!animated || !(northVisible || southVisible)) w = 1.0f;

    const Ogre::Vector3 pivot = (viewCentre * w + underCompass * (1.0f - w)).normalisedCopy();
    const Ogre::Vector3 screenUp = (viewCentre - pivot) * (1.0f - w) - m_Orientation.zAxis() * w;
    const float angle = SignedAngleAbout(pivot, screenUp, Ogre::Vector3::UNIT_Z - pivot);

    m_StartOrientation = m_Orientation;
    m_SlerpFrom = Ogre::Quaternion::IDENTITY;
    m_SlerpTo = Ogre::Quaternion(Ogre::Radian(angle), pivot);

    if (m_FixedTogglePending) {
        // The fixed mode starts at least its north limit away from the pole.
        const Ogre::Vector3 y = m_SlerpTo * m_Orientation.yAxis();
        const Ogre::Vector3 x = m_SlerpTo * m_Orientation.xAxis();
        const float n = -std::atan2(y.crossProduct(Ogre::Vector3::UNIT_Z).dotProduct(x), y.dotProduct(Ogre::Vector3::UNIT_Z));
        const float limit = NorthLimit();
        if (std::fabs(n) < kHalfPi && n < limit) m_SlerpTo = Ogre::Quaternion(Ogre::Radian(limit - n), x) * m_SlerpTo;
    }

    if (animated) {
        StartAnimation(NorthTurnDuration(Degrees(angle)), kAnimNorth);
    } else {
        Update();
        m_RotationDelta = m_SlerpTo;
    }
}
