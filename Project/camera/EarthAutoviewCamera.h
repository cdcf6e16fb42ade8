// The camera of the unattended tour: it flies along a great circle around the
// globe, turns its heading smoothly by a random angle every few minutes, and
// lets the view sway left, right, up and down while it rolls slowly.
#pragma once

#include "Project/camera/EarthCamera.h"

#include <string>

class CEarthAutoviewCamera : public CEarthCamera {
public:
    // fovParameter names the tuning value of the field of view (radians), which
    // the tour shows divided by fovDivisor.
    CEarthAutoviewCamera(Ogre::Camera* camera, TuningControl* tuning, const std::string& fovParameter,
                         float fovDivisor);

    bool IsChanging() override { return true; }
    bool GetSecondaryState() override { return false; }
    void UpdateProjection() override;
    // Continues the tour from the direction of the given view, moving towards
    // where it looked.
    void AttachFromView(Ogre::Camera* camera, const Ogre::Vector3& position,
                        const Ogre::Quaternion& orientation) override;
    void Attach(Ogre::Camera* camera) override;
    void Detach() override;
    // One frame of the tour; a tour speed of 0 freezes the view.
    void Update() override;
    void UpdateNodePosition() override {}
    void SetScale(float) override {}
    void SetFOVFactor(float factor) override;
    bool IsAnimating() override { return true; }
    float* GetClipDistances(float out[2]) override;

    // Heading changes: starts one when its wait is over and turns the orbit
    // frame by the next step of the running one.
    virtual void UpdateOrbit();
    // Turns the orbit frame to a random direction.
    virtual void ChooseNewDirection();
    // Turns the whole tour about the globe's centre so that the globe point
    // in the middle of the view (or the nearest point of the globe below it,
    // where the middle looks past the limb) becomes the given world point;
    // the tour goes on from there. Nothing without a node on the camera.
    void StartOver(const Ogre::Vector3& point);

    // Times in seconds, angles in degrees, angleSpeed in radians per second.
    // Ends a running heading change and starts a new wait.
    void SetDirectionChangeParameters(float minTime, float maxTime, float minAngle, float maxAngle,
                                      float angleSpeed);
    // Radians per second along the orbit.
    void SetMoveAngleSpeed(float speed) { m_MoveAngleSpeed = speed; }

    // The clock speeds are the tour speed.
    AnimationClock& GetOrbitClock() { return m_OrbitClock; }
    AnimationClock& GetChangeClock() { return m_ChangeClock; }
    const Ogre::Quaternion& GetOrbitFrame() const { return m_Orientation; }
    float GetRemainingChangeAngle() const { return m_RemainingChangeAngle; }
    bool GetChangeDirection() const { return m_ChangeDirection; }

private:
    // Moves the orbit frame along the orbit by this frame's angle and places
    // the node on it.
    void AdvanceOrbit();
    void ChooseRandomPhases();
    // Waits minChangeTime .. maxChangeTime seconds of the change clock.
    void ScheduleNextChange();
    // The frame clock's last step in seconds, 0 without a frame clock.
    static float FrameDelta();

    AnimationClock m_OrbitClock;
    AnimationClock m_ChangeClock;
    // The orbit frame: y points from the globe centre to the camera, the orbit
    // turns about x and carries the camera towards -z.
    Ogre::Quaternion m_Orientation = Ogre::Quaternion::IDENTITY;
    float m_OrbitRadius = 0.0f;
    float m_ObjectRadius = 0.0f;
    // The radii as the tuning gives them; the ones above are the usable ones.
    float m_OrbitRadiusRead = 0.0f;
    float m_ObjectRadiusRead = 0.0f;

    float m_MinChangeTime = 100.0f;
    float m_MaxChangeTime = 120.0f;
    float m_MinChangeAngle;
    float m_MaxChangeAngle;
    float m_RemainingChangeAngle = 0.0f;
    float m_ChangeStartTime = 0.0f;
    float m_AngleSpeed = 0.05f;
    float m_ChangeFrequency = 0.0f;
    bool m_ChangeDirection = true;

    float m_MoveAngleSpeed = 0.01f;

    // Sway: the view looks down at about 66 degrees, wanders left and right
    // and nods by noise, and rolls slowly about its axis.
    float m_YawBase = 0.0f;
    float m_PitchBase = -1.15f;
    float m_RollBase = 0.0f;
    float m_YawAmplitude;
    float m_PitchAmplitude;
    float m_YawNoiseFrequency = 0.005f;
    float m_PitchNoiseFrequency = 0.01f;
    float m_RollSpeed = 0.00666f;
    float m_YawPhase = 0.0f;
    float m_PitchPhase = 0.0f;
    float m_RollPhase = 0.0f;

    float m_Fovy = 0.0f;
    float m_FovFactor = 1.0f;

    float m_Roll = 0.0f;
    float m_Pitch = 0.0f;
    float m_Yaw = 0.0f;
};
