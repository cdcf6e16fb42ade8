// One frame of the scene: every animated part is stepped in a fixed order,
// then the application's end-of-frame step runs.
#include "Project/earth/Earth.h"

#include "Project/atmosphere/Sun.h"
#include "Project/atmosphere/Clouds.h"
#include "Project/atmosphere/Currents.h"
#include "Project/atmosphere/PathCaptions.h"
#include "Project/atmosphere/Water.h"
#include "Project/atmosphere/Weather.h"
#include "Project/camera/Compass.h"
#include "Project/camera/EarthCameraManager.h"
#include "Project/camera/OrbitalControlledCamera.h"
#include "Project/ui/InfoPopup.h"
#include "Project/earth/Fader.h"
#include "Project/grid/EarthGrid.h"
#include "Project/grid/EarthGridPart.h"
#include "Project/places/StaticText3D.h"
#include "Project/population/Planes.h"
#include "Project/population/EarthGrass.h"

#include <OgreCamera.h>
#include <OgreMath.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <cmath>
#include <limits>

namespace {

constexpr float kFadeInSeconds = 1.5f;

// Whether the current camera moved in the previous frame; the first frame
// counts as a change only when the camera rests.
bool g_bLastCameraAnimating = true;

float FrameDelta() {
    const FrameClock* clock = GetFrameClock();
    return clock ? clock->GetFrameDelta() : 0.0f;
}

bool IsReservedCameraType(EarthCameraType type) {
    const auto value = static_cast<unsigned int>(type);
    return value >= 1 && value <= 3;
}

}  // namespace

bool CEarth::UpdateFrame(const Ogre::FrameEvent& event) {
    m_bSceneChanging = false;
    UpdateFadeIn();
    if (m_bPendingLookAt) m_CameraInput.UpdatePendingLookAt();

    CPowerManager* powerManager = GetPowerManager();
    SceneFrame frame;
    frame.dt = FrameDelta();
    if (const FrameClock* clock = GetFrameClock()) frame.time = clock->GetTime();
    frame.running = !powerManager || powerManager->IsRunning();
    frame.speedFactor = powerManager ? powerManager->GetSpeedFactor() : 1.0f;
    frame.camera = m_pMainCamera;
    frame.sceneClock = &m_SceneClock;
    m_SceneClock.SetSpeed(frame.speedFactor);
    // Each part gets the scene as it stands at its turn: a part before it
    // may have moved the zoom, a fader's end switched the camera or the
    // theme.
    const auto step = [this, &frame](const std::vector<ScenePart*>& parts) {
        for (ScenePart* part : parts) {
            frame.cameras = m_pCameraManager.get();
            const bool orbiting = m_pOrbitCamera && m_pCameraManager &&
                                  m_pCameraManager->GetCurrentType() == EarthCameraType::Orbital;
            frame.orbitStep = orbiting ? m_pOrbitCamera->GetOrbitOrientation() : Ogre::Quaternion::IDENTITY;
            frame.zoomScale = m_fZoomScale.load();
            frame.sun = m_pSun.get();
            frame.skyView = ThemeUsesSkyCamera();
            frame.weatherShown = m_bWeatherVisible;
            frame.planesOn = m_bPlanes;
            part->UpdateFrame(frame);
        }
    };
    step(m_ContentFrameParts);

    m_CameraInput.UpdateScaleReturn(frame.dt);
    m_CameraInput.UpdateHeldKeys(frame.dt);
    m_bSceneChanging = m_bSceneChanging || m_CameraInput.IsMoveKeyHeld();
    m_CameraInput.ProcessInputQueues();
    m_CameraInput.UpdateNorthRequest();
    frame.cameraAnimating = UpdateCurrentCamera();

    step(m_ViewFrameParts);
    CopyMainCameraToSecondaryWindows();
    UpdateAnimations(event);
    return true;
}

bool CEarth::UpdateCurrentCamera() {
    CEarthCamera* camera = m_pCameraManager ? m_pCameraManager->GetCurrentCamera() : nullptr;
    if (camera) camera->Update();
    const bool animating = camera && camera->IsAnimating();
    UpdateCameraAnimatingState(animating);
    return animating;
}

void CEarth::UpdateFogForFrame() {
    // A theme without fog (the sky seen from the ground) has none to update.
    if (!ThemeTakesFog()) return;
    const bool reserved = m_pCameraManager && IsReservedCameraType(m_pCameraManager->GetCurrentType());
    m_Fog.UpdateFog(reserved ? 0.0f : m_fZoomScale.load());
}

void CEarth::UpdateInteractiveSwitchRequest() {
    if (!m_bInteractiveSwitchRequest) return;
    // The switch itself runs when the screen is black.
    if (m_pCompass) m_pCompass->SetEnabled(!IsCameraLocked());
    if (m_pScreenFader) m_pScreenFader->Start();
    m_bInteractiveSwitchRequest = false;
}

void CEarth::UpdateLevelsOfDetail() {
    // Last theme first: the tree layers, the buildings, the animals, the
    // people.
    const float zoomScale = m_fZoomScale.load();
    for (auto theme = m_Themes.rbegin(); theme != m_Themes.rend(); ++theme)
        (*theme)->UpdateLevelsOfDetail(zoomScale, m_pMainCamera);
}

void CEarth::UpdateFadeIn() {
    if (!m_bFadeIn || !m_pSceneMgr) return;
    const float elapsed = m_fElapsedSeconds - m_fFadeInStart;
    if (elapsed < kFadeInSeconds) {
        const float light = elapsed / kFadeInSeconds;
        m_pSceneMgr->setAmbientLight(Ogre::ColourValue(light, light, light, 1.0f));
    } else {
        m_pSceneMgr->setAmbientLight(Ogre::ColourValue::White);
        m_bFadeIn = false;
    }
}

void CEarth::UpdateCameraAnimatingState(bool animating) {
    if (animating != g_bLastCameraAnimating) {
        // The camera starts or stops moving: the texture mipmap bias that
        // suits the new state is switched here, never every frame.
        m_TextSettings.FollowCameraState(animating);
        // The balloon lands on whole pixels again.
        if (m_pInfoPopup) m_pInfoPopup->RequestSnap();
    }
    g_bLastCameraAnimating = animating;
    CPowerManager* powerManager = GetPowerManager();
    if (!powerManager) return;
    powerManager->SetCameraMoving(animating);
    // The power manager measures how long the view has been still.
    if (animating) powerManager->GetClock().Restart();
}

void CEarth::CopyMainCameraToSecondaryWindows() {
    if (m_WindowRecords.size() < 2 || !m_WindowRecords.front().pCamera) return;
    const Ogre::Camera* main = m_WindowRecords.front().pCamera;
    const Ogre::Vector3 position = main->getDerivedPosition();
    const Ogre::Quaternion orientation = main->getDerivedOrientation();
    for (std::size_t i = 1; i < m_WindowRecords.size(); ++i) {
        Ogre::Camera* camera = m_WindowRecords[i].pCamera;
        if (!camera || camera == main) continue;
        // A window's own camera is placed through a node of its own.
        Ogre::SceneNode* node = camera->getParentSceneNode();
        if (!node) {
            node = camera->getSceneManager()->getRootSceneNode()->createChildSceneNode();
            node->attachObject(camera);
        }
        node->setPosition(position);
        node->setOrientation(orientation);
        camera->setFOVy(main->getFOVy());
        camera->setNearClipDistance(main->getNearClipDistance());
        camera->setFarClipDistance(main->getFarClipDistance());
    }
}

