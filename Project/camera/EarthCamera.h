// The interface every camera of the globe scene implements, the base of the
// cameras that play animations, and the inertia decay law they share.
//
// One OGRE camera serves the whole scene. Each camera behaviour owns a scene
// node; the behaviour that is current has the OGRE camera attached to its node
// and moves that node.
#pragma once

#include "Engine/FrameClock.h"
#include "Engine/PowerManager.h"
#include "Engine/TuningControl.h"

#include <OgrePrerequisites.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <string>

// Index of a camera in the camera manager. 1, 2 and 3 form a reserved family
// with no names; None (all bits set) means no current camera.
enum class EarthCameraType : unsigned int {
    Orbital = 0,
    AutoView = 4,
    StarrySky = 5,
    StarrySkyAutoView = 6,
    None = 0xFFFFFFFFu,
};

// The number of camera slots of the manager (types 0..6).
inline constexpr unsigned int kEarthCameraTypeCount = 7;

// The globe family {0, 4}, the reserved family {1, 2, 3}, the sky family {5, 6};
// -1 for a type outside 0..6.
int EarthCameraFamily(EarthCameraType type);

class CEarthCamera : public CPowerManagerObject, public CTuningControlListener {
public:
    // Creates the camera's node below the root of the main scene manager.
    CEarthCamera(Ogre::Camera* camera, TuningControl* tuning);
    // Takes the OGRE camera off the node when it hangs there, destroys the node
    // while its scene manager lives, then releases the tuning links.
    ~CEarthCamera() override;
    CEarthCamera(const CEarthCamera&) = delete;
    CEarthCamera& operator=(const CEarthCamera&) = delete;

    // The camera is moving this frame.
    bool IsChanging() override = 0;
    bool GetSecondaryState() override = 0;
    // Puts the field of view and the clip distances into the OGRE camera.
    virtual void UpdateProjection() = 0;
    // Becomes current, continuing from a view given by a world position and
    // orientation. The base ignores the view.
    virtual void AttachFromView(Ogre::Camera* camera, const Ogre::Vector3& position,
                                const Ogre::Quaternion& orientation);
    // Becomes current: the OGRE camera moves onto this camera's node.
    virtual void Attach(Ogre::Camera* camera);
    // Stops being current.
    virtual void Detach();
    // Per-frame motion.
    virtual void Update() = 0;
    virtual void UpdateNodePosition() = 0;
    // Twists the view by angle radians about the point under the screen position.
    virtual void Rotate(float angle, float screenX, float screenY);
    // Moves the view by an amount (keyboard).
    virtual void Pan(float dx, float dy);
    // Drags the point under the screen position; with inertia the motion keeps
    // its speed after release.
    virtual void Pan(float screenX, float screenY, bool inertia);
    virtual void EndPan(bool keepInertia);
    // Brings a world point under the view centre at once.
    virtual void LookAt(const Ogre::Vector3& point);
    // The same for a geographic position in degrees.
    virtual void LookAt(float latitude, float longitude);
    // Brings a world point under the view centre in an animation computed for
    // the given zoom scale.
    virtual void LookAtAnimated(const Ogre::Vector3& point, float scale);
    // Stops inertial motion.
    virtual void StopRotation();
    // Turns the view so that north is up.
    virtual void RotateToNorth(bool animated);
    // Zoom: -1 farthest, 0 middle, 1 nearest.
    virtual void SetScale(float scale) = 0;
    // Multiplier of the configured field of view.
    virtual void SetFOVFactor(float factor) = 0;
    // The picture is still changing.
    virtual bool IsAnimating() = 0;
    // Sets the view orientation directly.
    virtual void SetPan(Ogre::Quaternion orientation);
    // Writes the near (out[0]) and far (out[1]) clip distances; returns out.
    virtual float* GetClipDistances(float out[2]) = 0;
    // The world point under the view centre.
    virtual Ogre::Vector3 GetViewCenter();
    // Zoom relative to the middle zoom.
    virtual float GetZoomFactor();
    // The rotation about the globe centre by which the camera moved last.
    // Throws std::logic_error on a camera that has none.
    virtual const Ogre::Quaternion& GetOrbitOrientation();

    Ogre::Camera* GetCamera() const { return m_Camera; }
    Ogre::SceneNode* GetNode() const { return m_Node; }

protected:
    // True when the OGRE camera hangs on this camera's node.
    bool IsCameraOnNode() const;

    Ogre::Camera* m_Camera = nullptr;
    Ogre::SceneNode* m_Node = nullptr;

private:
    // Where the node lives, so that the destructor never touches a node whose
    // scene manager has gone.
    Ogre::SceneManager* m_SceneManager = nullptr;
    std::string m_NodeName;
};

// A camera that plays timed animations on its own clock.
class CEarthAnimableCamera : public CEarthCamera {
public:
    CEarthAnimableCamera(Ogre::Camera* camera, TuningControl* tuning);

    // Stops the animation first.
    void Detach() override;
    // Ends the running animation.
    virtual void StopAnimation();

    // Starts an animation of the given kind, duration seconds of the clock long.
    void StartAnimation(float duration, int kind);

    int GetAnimKind() const { return m_AnimKind; }
    // How far the animation has come, advancing its clock: 1 when none runs
    // or it has no length.
    float AnimationProgress();
    // The running animation still has time left.
    bool IsAnimationUnderway() { return m_AnimKind != 0 && AnimationProgress() < 1.0f; }
    float AnimationDuration() const { return m_AnimDuration; }

protected:
    // Frame-clock time scaled by the clock's speed, in seconds.
    AnimationClock m_AnimClock;
    // 0 while no animation runs; the other values belong to the derived camera.
    int m_AnimKind = 0;
    float m_AnimDuration = 0.0f;
    // The clock's total when the animation started.
    float m_AnimStart = 0.0f;
};

// Slows an inertial speed over dt seconds: above the threshold it falls
// exponentially (to 5 % after one second), at or below it linearly by
// threshold per second; it stops at zero and never changes sign.
float DecayInertia(float value, float threshold, float dt);
