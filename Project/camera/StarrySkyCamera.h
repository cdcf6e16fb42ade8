// The camera of the starry-sky theme: an observer standing on the globe's
// surface, looking at the stars. The observer never moves while the camera is
// current; every user action turns the view and zooming changes the field of
// view. In the horizon view the turn splits into yaw about the local vertical
// and a pitch that cannot pass the zenith or the nadir.
#pragma once

#include "Project/camera/EarthCamera.h"

#include <OgreRay.h>

#include <array>

class CStarrySkyCamera : public CEarthAnimableCamera {
public:
    // Values of animKind.
    static constexpr int kAnimNone = 0;
    static constexpr int kAnimLookAt = 1;
    static constexpr int kAnimNorth = 2;
    static constexpr int kAnimLevel = 4;

    // What a ray through a screen position hits on the sphere around the eye.
    struct ViewSphereHit {
        bool hit = false;
        float distance = 0.0f;
        Ogre::Ray ray;
    };

    CStarrySkyCamera(Ogre::Camera* camera, TuningControl* tuning);

    // Declares and links the tuning parameters.
    void Init();

    bool IsChanging() override;
    bool GetSecondaryState() override { return false; }
    void UpdateProjection() override;
    void Update() override;
    void UpdateNodePosition() override {}
    void Rotate(float angle, float screenX, float screenY) override;
    void Pan(float dx, float dy) override;
    void Pan(float screenX, float screenY, bool inertia) override;
    void EndPan(bool keepInertia) override;
    void LookAtAnimated(const Ogre::Vector3& target, float scale) override;
    void StopRotation() override;
    void RotateToNorth(bool animated) override;
    void SetScale(float scale) override;
    void SetFOVFactor(float) override {}
    bool IsAnimating() override;
    float* GetClipDistances(float out[2]) override;
    float GetZoomFactor() override;

    // Becomes current with the observer on the ground below groundPoint. From
    // the other sky camera the view keeps the given orientation and the field
    // of view blends over one second; from a globe camera the observer stands
    // upright facing the old heading.
    void ActivateFromOrbit(Ogre::Camera* camera, const Ogre::Vector3& groundPoint,
                           const Ogre::Quaternion& orientation, bool fromSameFamily);
    // Holds the view level with the horizon, or lets it turn freely again.
    void SetHorizonView(bool on, bool animated);

    // The field of view for the current zoom scale, in radians.
    float GetCurrentFov() const;
    // Elevation of the view in degrees: 0 straight down, -90 or 90 at the
    // horizon, -180 or 180 straight up.
    float GetElevationAngle() const;

    float GetFov() const { return m_Fov; }
    float GetMinFov() const { return m_MinFov; }
    float GetMaxFov() const { return m_MaxFov; }
    float GetScale() const { return m_Scale; }
    float GetEarthRadius() const { return m_EarthRadius; }
    float GetObserverHeight() const { return m_ObserverHeight; }
    float GetStartAngle() const { return m_StartAngle; }
    bool IsHorizonMode() const { return m_HorizonMode; }
    bool IsPanning() const { return m_Panning; }
    bool IsFovBlendDone() const { return m_FovBlendDone; }
    float GetAnimDuration() const { return m_AnimDuration; }
    const std::array<float, 4>& GetInertia() const { return m_Inertia; }
    const Ogre::Quaternion& GetRotationDelta() const { return m_RotationDelta; }
    // Its speed scales the inertia time step.
    AnimationClock& GetInertiaClock() { return m_InertiaClock; }

protected:
    // Sets the OGRE camera's vertical field of view, blending from fovStart
    // while a blend runs.
    void ApplyFieldOfView(float target);
    // Prepares the turn of the next update (radians); the horizon view keeps
    // the view between 1 degree from the nadir and 1 degree from the zenith.
    void RotateByAngles(float yaw, float pitch);
    // Carries a released drag on, slowing down.
    void ApplyInertia();
    // screenX, screenY in 0..1 of the viewport.
    ViewSphereHit IntersectViewSphere(float screenX, float screenY) const;

private:
    // The turn that levels the view with the horizon, then raises it by
    // startAngle.
    Ogre::Quaternion LevellingRotation() const;
    // The local vertical: the eye position from the globe centre, normalised.
    Ogre::Vector3 LocalVertical() const;
    Ogre::Vector3 NodeAxisX() const;
    Ogre::Vector3 NodeAxisY() const;
    Ogre::Vector3 NodeAxisZ() const;
    bool InertiaIsZero() const;
    void ClearInertia() { m_Inertia = {0.0f, 0.0f, 0.0f, 0.0f}; }
    static float FrameDelta();

    float m_Fov = 0.7f;
    float m_MinFov = 0.3f;
    float m_MaxFov = 1.3f;
    float m_Scale = 0.0f;
    float m_EarthRadius = 0.0f;
    float m_ObserverHeight = 0.0f;
    float m_PanSpeed = 0.0005f;
    AnimationClock m_InertiaClock;
    bool m_Panning = false;
    Ogre::Vector3 m_GrabDirection = Ogre::Vector3::ZERO;
    float m_LastPanSampleTime = 0.0f;
    Ogre::Quaternion m_RotationDelta = Ogre::Quaternion::IDENTITY;
    // Free mode: {angular speed, axis x, axis y, axis z}; horizon view:
    // {0, yaw speed, pitch speed, 0}.
    std::array<float, 4> m_Inertia = {0.0f, 0.0f, 0.0f, 0.0f};
    Ogre::Quaternion m_SlerpFrom = Ogre::Quaternion::IDENTITY;
    Ogre::Quaternion m_SlerpTo = Ogre::Quaternion::IDENTITY;
    // Degrees: the whole turn of a look-at in the horizon view.
    float m_YawTotal = 0.0f;
    float m_PitchTotal = 0.0f;
    // Degrees above the horizon of the levelled view.
    float m_StartAngle = 0.0f;
    bool m_HorizonMode = false;
    int m_StillFrames = 0;
    int m_StillFramesThreshold = 3;
    float m_FovStart = 0.0f;
    AnimationClock m_FovClock;
    bool m_FovBlendDone = true;
};
