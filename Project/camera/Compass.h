// The compass: which way north lies on the screen, recomputed once a frame
// from the scene camera. The on-screen compass button derives from it and
// turns its arrow by the angle.
#pragma once

#include "Engine/PowerManager.h"
#include "Engine/ScenePart.h"
#include "Engine/TuningControl.h"

#include <OgrePrerequisites.h>
#include <OgreVector.h>

class CCompass : public CPowerManagerObject, public CTuningControlListener, public ScenePart {
public:
    // Links "EarthRadius", "Compass.BottomMargin" and "Compass.BackgroundSize".
    explicit CCompass(TuningControl* tuning);
    ~CCompass() override = default;

    // The compass never keeps the frame rate up.
    bool IsChanging() override { return false; }
    bool GetSecondaryState() override { return false; }
    // Recomputes the angle for the camera; nothing for a null camera or while
    // disabled.
    virtual void Update(Ogre::Camera* camera);
    virtual void SetEnabled(bool enabled) { m_Enabled = enabled; }

    // The scene's frame: the angle for the engine camera. The zoom's view
    // scale moves the reference point.
    void UpdateFrame(const SceneFrame& frame) override {
        if (frame.camera) Update(frame.camera);
    }
    void SetZoom(const SceneZoom& zoom) override { SetCameraScale(zoom.viewScale); }

    // The screen point, in fractions of the viewport, where the compass reads
    // north: the screen centre when zoomed out, the compass's own place at the
    // bottom of the screen when zoomed in, sliding between the two.
    Ogre::Vector2 GetReferencePoint(Ogre::Viewport* viewport) const;

    // Radians; turns the arrow.
    float GetAngle() const { return m_Angle; }
    bool IsEnabled() const { return m_Enabled; }
    // The zoom scale of the scene (-1 .. 1); moves the reference point.
    void SetCameraScale(float scale) { m_CameraScale = scale; }
    float GetCameraScale() const { return m_CameraScale; }
    // Set while the automatic view drives the scene.
    void SetAutoView(bool autoView) { m_AutoView = autoView; }
    // Set while the sky-map theme shows the sky from the ground.
    void SetSkyView(bool skyView) { m_SkyView = skyView; }

protected:
    // The camera stands on the globe: the angle between the horizontal view
    // direction and the local north.
    void UpdateSkyView(Ogre::Camera* camera);
    // The north axis projected onto the image plane against screen up.
    void UpdateAutoView(Ogre::Camera* camera);
    // Local north on the globe at the reference point against the direction
    // towards the screen centre; keeps the angle when the centre misses.
    void UpdateOrbit(Ogre::Camera* camera);

    float m_Angle = 0.0f;
    float m_CameraScale = 0.0f;
    bool m_Enabled = true;
    float m_EarthRadius = 0.0f;
    float m_BackgroundSize = 0.0f;
    float m_BottomMargin = 0.0f;
    bool m_AutoView = false;
    bool m_SkyView = false;
};
