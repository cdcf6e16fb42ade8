// One frame of the scene: every animated part is stepped in a fixed order,
// then the application's end-of-frame step runs. Also the scale return, the
// eased way back of the zoom scale to the middle.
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
constexpr float kEpsilon = std::numeric_limits<float>::epsilon();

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
    if (m_bPendingLookAt) UpdatePendingLookAt();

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

    UpdateScaleReturn(frame.dt);
    UpdateHeldKeys(frame.dt);
    m_bSceneChanging = m_bSceneChanging || m_bKeyShift || m_bKeyLeft || m_bKeyRight || m_bKeyUp || m_bKeyDown ||
                       m_bKeyZoomIn || m_bKeyZoomOut;
    ProcessInputQueues();
    UpdateNorthRequest();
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
    UpdateFog(reserved ? 0.0f : m_fZoomScale.load());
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

void CEarth::UpdateScaleReturn(float dt) {
    if (m_nScaleReturnState == 1) {
        // Linear: the same distance every second until the middle is reached.
        const float current = m_fZoomScale.load();
        const float step = m_TransitionClock.GetSpeed() * dt * m_fScaleReturnRate;
        if (step >= std::fabs(current)) {
            UpdateScaleDependentAlpha(0.0f);
            m_nScaleReturnState = 0;
        } else {
            UpdateScaleDependentAlpha(current - std::copysign(step, current));
        }
    } else if (m_nScaleReturnState == 2) {
        // Timed: eased, and as long as the linear return would take. A return
        // from the middle itself has nowhere to go and ends at once.
        const float duration = std::fabs(m_fScaleReturnStart) / m_fScaleReturnRate;
        const float elapsed = m_TransitionClock.Advance() - m_fScaleReturnStartTime;
        const float progress = duration < kEpsilon ? 1.0f : elapsed / duration;
        if (!(progress < 1.0f)) {
            UpdateScaleDependentAlpha(0.0f);
            m_nScaleReturnState = 0;
        } else {
            const float eased = (std::sin(progress * Ogre::Math::PI - Ogre::Math::HALF_PI) + 1.0f) * 0.5f;
            UpdateScaleDependentAlpha((1.0f - eased) * m_fScaleReturnStart);
        }
    }
}

void CEarth::UpdateCameraAnimatingState(bool animating) {
    if (animating != g_bLastCameraAnimating) {
        // The camera starts or stops moving: the texture mipmap bias that
        // suits the new state is switched here, never every frame.
        SetMipmapBias(animating ? m_fTextMipmapBiasMoving : m_fTextMipmapBiasStill, 1);
        SetMipmapBias(animating ? m_fWeatherMipmapBiasMoving : m_fWeatherMipmapBiasStill, 4);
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

void CEarth::StartScaleReturn(bool timed) {
    // A running flight keeps its own zoom.
    CEarthCamera* camera = m_pCameraManager ? m_pCameraManager->GetCurrentCamera() : nullptr;
    if (auto* animable = dynamic_cast<CEarthAnimableCamera*>(camera); animable && animable->GetAnimKind() != 0) return;

    if (timed) {
        m_fScaleReturnStartTime = m_TransitionClock.Advance();
        m_fScaleReturnStart = m_fZoomScale.load();
        m_nScaleReturnState = 2;
    } else if (m_nScaleReturnState == 0) {
        m_nScaleReturnState = 1;
    }
    m_bSceneChanging = true;
}
