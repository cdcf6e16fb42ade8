// The camera of the interactive mode: it keeps the OGRE camera on an orbit
// around the globe, facing the globe with a tilt that follows the zoom, and
// lets the user twist the view, drag the globe (which coasts on after the
// release), move it with the keys and zoom between three zoom stops. In the
// fixed mode north stays up: motion splits into a turn about the Earth's axis
// and a change of latitude, and the latitude is limited short of the poles.
#pragma once

#include "Project/camera/EarthCamera.h"

#include <OgreQuaternion.h>
#include <OgreRay.h>
#include <OgreSphere.h>
#include <OgreVector.h>

#include <array>
#include <string>
#include <utility>

class CCompass;

class COrbitalControlledCamera : public CEarthAnimableCamera {
public:
    // Animation kinds of the look-at operations.
    static constexpr int kAnimLookAt = 1;
    static constexpr int kAnimNorth = 2;

    COrbitalControlledCamera(Ogre::Camera* camera, TuningControl* tuning);

    // Links the "Camera.<name>." parameters and zooms to the middle. target is
    // the node whose position is the globe centre.
    void Init(const std::string& name, Ogre::SceneNode* target, const std::string& variant);

    // Dragging, coasting, animating or switching the fixed mode.
    bool IsChanging() override;
    bool GetSecondaryState() override { return false; }
    void UpdateProjection() override;
    // Continues the orbit from the direction of the given view.
    void AttachFromView(Ogre::Camera* camera, const Ogre::Vector3& position,
                        const Ogre::Quaternion& orientation) override;
    void Detach() override;
    void Update() override;
    void UpdateNodePosition() override;
    void Rotate(float angle, float screenX, float screenY) override;
    void Pan(float dx, float dy) override;
    void Pan(float screenX, float screenY, bool inertia) override;
    void EndPan(bool keepInertia) override;
    void StopRotation() override;
    void SetScale(float scale) override;
    void SetFOVFactor(float factor) override;
    // The picture still changes: an animation runs or the orbit moved within
    // the last few updates.
    bool IsAnimating() override;
    void SetPan(Ogre::Quaternion orientation) override;
    float* GetClipDistances(float out[2]) override;
    Ogre::Vector3 GetViewCenter() override;
    float GetZoomFactor() override;
    const Ogre::Quaternion& GetOrbitOrientation() override { return m_LastMoveRotation; }
    // The turn to north that completes a switch into the fixed mode cannot be
    // stopped.
    void StopAnimation() override;

    // ---- Look-at and turn to north ----
    // Brings the point under the view centre at once.
    void LookAt(const Ogre::Vector3& point) override;
    // The same for a place given in degrees.
    void LookAt(float latitude, float longitude) override;
    // Flies the point under the view centre as it will be framed at the zoom
    // scale; the zoom itself is left to the caller. Ignored while an
    // animation runs.
    void LookAtAnimated(const Ogre::Vector3& point, float scale) override;
    // Turns the view so that north points up the screen, about the view
    // centre or about the point under the compass.
    void RotateToNorth(bool animated) override;
    // The look-at of the fixed mode: a turn about the Earth's axis and a
    // change of latitude, so that north stays up.
    void LookAtFixed(float scale, const Ogre::Vector3& point, bool immediate);

    // The globe under the viewport position (0..1): the sphere and the ray are
    // handed back; the result is (hit, distance along the ray).
    virtual std::pair<bool, float> IntersectEarth(float screenX, float screenY, Ogre::Sphere& sphere,
                                                  Ogre::Ray& ray);

    // The camera lock: with fixed, north stays up after a turn to north.
    void SetFixedMode(bool fixed, bool animated);
    // When the requested latitude change would bring the view closer to a
    // pole than the limits allow, writes the change that reaches the limit to
    // allowed (may be null) and returns true.
    bool ClampLatitude(const float& requested, float* allowed) const;

    // The tilt for a zoom scale: minScalePitch at -1, pitch at 0, maxScalePitch
    // at 1.
    float PitchForScale(float scale) const;

    void SetCompass(CCompass* compass) { m_Compass = compass; }
    CCompass* GetCompass() const { return m_Compass; }
    void SetStillFramesThreshold(int frames) { m_StillFramesThreshold = frames; }
    // Degrees from the north pole (north) and from the north pole over the
    // south pole (south) that the view keeps at the middle zoom's tilt.
    void SetTiltedLatitudeLimits(float north, float south) {
        m_NorthLimitTilted = north;
        m_SouthLimitTilted = south;
    }
    float GetNorthLimitTilted() const { return m_NorthLimitTilted; }
    float GetSouthLimitTilted() const { return m_SouthLimitTilted; }
    int GetStillFramesThreshold() const { return m_StillFramesThreshold; }

    // The camera lock as the scene shows it: on, or on its way to on.
    bool IsLocked() const { return m_FixedMode != m_FixedTogglePending; }
    bool IsFixedMode() const { return m_FixedMode; }
    bool IsFixedTogglePending() const { return m_FixedTogglePending; }
    bool IsPanning() const { return m_Panning; }
    AnimationClock& GetInertiaClock() { return m_InertiaClock; }
    AnimationClock& GetAnimClock() { return m_AnimClock; }
    float GetAnimStart() const { return m_AnimStart; }
    float GetAnimDuration() const { return m_AnimDuration; }
    // Outside the fixed mode {angular speed, unit axis}; in the fixed mode
    // {0, yaw speed, pitch speed, 0}; all zero when not coasting.
    const std::array<float, 4>& GetInertia() const { return m_Inertia; }
    const Ogre::Quaternion& GetOrientation() const { return m_Orientation; }
    int GetStillFrames() const { return m_StillFrames; }
    float GetScale() const { return m_Scale; }
    float GetScaleMin() const { return m_ScaleMin; }
    float GetScaleMid() const { return m_ScaleMid; }
    float GetScaleMax() const { return m_ScaleMax; }
    float GetOrbitRadius() const { return m_OrbitRadius; }
    float GetCurrentFov() const { return m_CurrentFov; }
    float GetCurrentPitch() const { return m_CurrentPitch; }

protected:
    // Applies the waiting rotation to the orbit orientation and places the
    // node on the orbit with the zoom's tilt.
    void ApplyOrientation();
    // Queues a turn by yaw about the screen's up axis (the Earth's axis in the
    // fixed mode) and by pitchAngle about the screen's right axis.
    void RotateByAngles(float yaw, float pitchAngle, bool clampLatitude);
    // One frame of coasting after a drag.
    void ApplyInertia();
    // One frame of the running look-at or turn to north.
    void StepAnimation();
    // Completes a requested switch of the fixed mode.
    void ToggleFixedMode();
    void ClearInertia() { m_Inertia = {0.0f, 0.0f, 0.0f, 0.0f}; }
    bool HasInertia() const;
    bool IsAnimationRunning() const { return m_AnimKind != 0; }
    // The globe centre.
    Ogre::Vector3 TargetPosition() const;
    // The orbit radius that a zoom scale gives.
    float OrbitRadiusForScale(float scale);
    // Takes the radii read from the tuning as far as they make a valid camera.
    void ApplyRadii();
    // The latitude limits (radians from the north pole) for the current tilt.
    float NorthLimit() const;
    float SouthLimit() const;

    // The camera framed for another zoom scale for a moment, to see what
    // would then lie under the view centre; put back by RestoreFraming.
    struct SavedFraming {
        float orbitRadius;
        float currentPitch;
        float nearClip;
        float farClip;
    };
    SavedFraming FrameForScale(float scale);
    void RestoreFraming(const SavedFraming& saved);
    // Where the ray through the viewport point meets the sphere about the
    // globe centre; false on a miss.
    bool IntersectSphere(float screenX, float screenY, float radius, Ogre::Vector3& hit) const;
    // The drag step outside and inside the fixed mode; both hand back the turn
    // they made for the inertia.
    Ogre::Quaternion DragFree(const Ogre::Vector3& hit);
    void DragFixed(const Ogre::Vector3& hit, float& yaw, float& pitchAngle);

    AnimationClock m_InertiaClock;
    bool m_Panning = false;
    Ogre::Vector3 m_GrabPoint = Ogre::Vector3::ZERO;
    std::array<float, 4> m_Inertia = {0.0f, 0.0f, 0.0f, 0.0f};
    float m_LastPanSampleTime = 0.0f;
    Ogre::Quaternion m_RotationDelta = Ogre::Quaternion::IDENTITY;
    Ogre::Quaternion m_LastMoveRotation = Ogre::Quaternion::IDENTITY;
    Ogre::Quaternion m_SlerpFrom = Ogre::Quaternion::IDENTITY;
    Ogre::Quaternion m_SlerpTo = Ogre::Quaternion::IDENTITY;
    float m_FixedYawAngle = 0.0f;
    float m_FixedPitchAngle = 0.0f;
    bool m_FixedMode = false;
    bool m_FixedTogglePending = false;
    float m_PanSpeed = 0.0005f;
    int m_StillFrames = 0;
    int m_StillFramesThreshold = 3;
    float m_NorthLimitFlat = 0.0f;
    float m_NorthLimitTilted = 20.0f;
    float m_SouthLimitFlat = 180.0f;
    float m_SouthLimitTilted = 150.0f;
    CCompass* m_Compass = nullptr;
    Ogre::Quaternion m_Orientation = Ogre::Quaternion::IDENTITY;
    Ogre::Quaternion m_StartOrientation = Ogre::Quaternion::IDENTITY;
    Ogre::SceneNode* m_Target = nullptr;
    float m_BaseOrbitRadius = 0.0f;
    float m_OrbitRadius = 0.0f;
    float m_ObjectRadius = 0.0f;
    // The radii as the tuning gives them; the ones above are the usable ones.
    std::string m_ParameterPrefix;
    float m_OrbitRadiusRead = 0.0f;
    float m_ObjectRadiusRead = 0.0f;
    bool m_bZoomDistanceRefused = false;
    float m_Fov = 0.0f;
    float m_ScaledFov = 0.0f;
    float m_CurrentFov = 0.0f;
    float m_Pitch = 0.0f;
    float m_MinScalePitch = 0.0f;
    float m_MaxScalePitch = 0.0f;
    float m_CurrentPitch = 0.0f;
    float m_ScaleMin = 0.0f;
    float m_ScaleMid = 0.0f;
    float m_ScaleMax = 0.0f;
    float m_FovFactor = 1.0f;
    float m_Scale = 0.0f;
};
