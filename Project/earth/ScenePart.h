// One part of the globe scene as the scene controller walks it: stepped once
// a frame, told where the zoom stands, and taken down while the engine still
// runs. A part that has nothing to do at one of these leaves it alone.
#pragma once

#include <OgrePrerequisites.h>

class SceneTheme;

// What a frame's step knows.
struct SceneFrame {
    // Seconds since the previous frame.
    float dt = 0.0f;
    // The power manager's speed factor and running flag.
    float speedFactor = 1.0f;
    bool running = true;
    // The engine camera; null before the cameras exist.
    Ogre::Camera* camera = nullptr;
    // Whether the current camera moves in this frame.
    bool cameraAnimating = false;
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
    // A theme switch has loaded the new theme (null: a name of no known
    // theme, which has no content).
    virtual void OnThemeChanged(const SceneTheme* /*theme*/) {}
    // Deletes what the part holds; the part may be walked again afterwards
    // and then finds nothing.
    virtual void Teardown() {}
};
