// One part of the globe scene as the scene controller walks it: stepped once
// a frame, told where the zoom stands, and taken down while the engine still
// runs. A part that has nothing to do at one of these leaves it alone.
#pragma once

#include "Engine/FrameClock.h"

#include <OgrePrerequisites.h>
#include <OgreQuaternion.h>

#include <optional>

class CEarthCameraManager;
class CSun;
class SceneTheme;

// What a frame's step knows. The controller hands each part the record as
// the scene stands when the part's turn comes: a part earlier in the frame
// may have moved the zoom or switched the camera.
struct SceneFrame {
    // Seconds since the previous frame.
    float dt = 0.0f;
    // The frame clock's animation time of this frame, in seconds since the
    // engine started; none before the frame clock exists. A part's own
    // clocks move on to it.
    std::optional<float> time;
    // The power manager's speed factor and running flag.
    float speedFactor = 1.0f;
    bool running = true;
    // The engine camera; null before the cameras exist.
    Ogre::Camera* camera = nullptr;
    // The camera behaviours; null before they exist.
    CEarthCameraManager* cameras = nullptr;
    // Whether the current camera moves in this frame.
    bool cameraAnimating = false;
    // The orbit camera's turn in this frame while it is the current camera;
    // no turn otherwise.
    Ogre::Quaternion orbitStep = Ogre::Quaternion::IDENTITY;
    // The zoom scale, -1 zoomed out .. 1 zoomed in.
    float zoomScale = 0.0f;
    // The Sun; null without one.
    CSun* sun = nullptr;
    // The theme shows the sky from the ground, seen by the sky camera.
    bool skyView = false;
    // The layers the settings switch that parts follow each frame: the
    // weather marks and the planes.
    bool weatherShown = false;
    bool planesOn = false;
    // The scene's animation clock, which runs at the speed factor: the time
    // base of the clouds, the water and the grass.
    AnimationClock* sceneClock = nullptr;

    // Moves the clock on to this frame's time; its total.
    float Advance(AnimationClock& clock) const { return time ? clock.AdvanceTo(*time) : clock.GetTotal(); }
    // The scene clock's total at this frame; only the first call of a frame
    // moves it on.
    float SceneTime() const { return sceneClock ? Advance(*sceneClock) : 0.0f; }
};

// Where the zoom stands: the zoom scale (-1 out .. 1 in), the scale the
// current camera zooms by (only the orbit camera zooms), the view scale
// between the orbit camera's stops, and the camera's zoom factor.
struct SceneZoom {
    float scale = 0.0f;
    float effective = 0.0f;
    float viewScale = 1.0f;
    float zoomFactor = 1.0f;
};

class ScenePart {
public:
    virtual ~ScenePart() = default;
    virtual void UpdateFrame(const SceneFrame& /*frame*/) {}
    virtual void SetZoom(const SceneZoom& /*zoom*/) {}
    // Deletes what the part holds; the part may be walked again afterwards
    // and then finds nothing.
    virtual void Teardown() {}
    // A theme switch has loaded the new theme (null: a name of no known
    // theme, which has no content).
    virtual void OnThemeChanged(const SceneTheme* /*theme*/) {}
};
