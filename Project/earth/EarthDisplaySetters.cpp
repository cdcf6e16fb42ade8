// Display features switched while the scene runs: the interactive mode, the
// camera lock, the grid with the pole markers, the planes, the material
// mode, the graphics quality, the lens flares and the automatic views' speed.
#include "Project/earth/Earth.h"

#include "Project/atmosphere/Clouds.h"
#include "Project/atmosphere/Currents.h"
#include "Project/atmosphere/Sun.h"
#include "Project/atmosphere/Water.h"
#include "Project/camera/Compass.h"
#include "Project/camera/EarthAutoviewCamera.h"
#include "Project/camera/EarthCameraManager.h"
#include "Project/camera/OrbitalControlledCamera.h"
#include "Project/camera/StarrySkyCamera.h"
#include "Project/materials/EarthMaterialManager.h"
#include "Project/earth/Fader.h"
#include "Project/grid/EarthGrid.h"
#include "Project/grid/EarthGridPart.h"
#include "Project/population/Planes.h"
#include "Project/sky/StarrySky.h"
#include "Project/sky/StarrySkyGrid.h"
#include "Project/sky/StarrySkyGridPart.h"

#include "Project/ui/OverlayButton.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreViewport.h>

#include <algorithm>

namespace {

// The blend time for the upright billboards, and the lower limit for it when an animated lock
// change sets the pace.
constexpr float kBillboardBlendTime = 0.3f;

}  // namespace

// Flips the mode, then switches camera, compass and billboards to match. CameraNode() is asked
// after SetCamera, so the billboards get their target with the new camera already in place. The
// object groups are updated and settled last, against the view that results.
void CEarth::ToggleInteractiveMode() {
    m_bInteractiveMode = !m_bInteractiveMode;
    // The sky seen from the ground has one camera for the user and the still
    // view alike: the observer on the ground. The globe's cameras would look
    // at a globe that is not there, their clip range far short of the sky.
    const bool skyCamera = ThemeUsesSkyCamera();
    if (m_bInteractiveMode) {
        if (m_pCameraManager)
            m_pCameraManager->SetCamera(skyCamera ? EarthCameraType::StarrySky : EarthCameraType::Orbital);
        if (m_pCompass) m_pCompass->SetAutoView(false);
        m_BillBoards.SetTarget(CameraNode());
        // A locked camera keeps the upright billboards unturned.
        const float blend = m_pOrbitCamera && m_pOrbitCamera->IsLocked() ? 0.0f : 1.0f;
        m_BillBoards.m_BlendTime = kBillboardBlendTime;
        m_BillBoards.m_TargetBlend = blend;
        // The current and the target blend get the same value, so the switch leaves nothing to
        // fade; the blend time matters for a later lock change.
        m_BillBoards.m_Blend = blend;
        UpdateScaleDependentAlpha(0.0f);
    } else {
        m_CameraInput.StartScaleReturn(true);
        if (m_pCameraManager)
            m_pCameraManager->SetCamera(skyCamera ? EarthCameraType::StarrySky : EarthCameraType::AutoView);
        m_BillBoards.SetTarget(CameraNode());
        // The automatic view uses the full blend whatever the lock state. Going back to the
        // interactive mode works the value out again from the lock.
        m_BillBoards.m_TargetBlend = 1.0f;
        m_BillBoards.m_Blend = 1.0f;
        m_BillBoards.m_BlendTime = kBillboardBlendTime;
        if (m_pCompass) m_pCompass->SetAutoView(true);
    }
    UpdateObjectGroups(m_pMainCamera, false);
    m_bSceneChanging = true;
    SettleObjectGroups(m_pMainCamera);
}

// True while a request waits or the screen fader is changing. Without a fader the request flag
// alone decides.
bool CEarth::IsInteractiveSwitchPending() const {
    return m_bInteractiveSwitchRequest || (m_pScreenFader && m_pScreenFader->IsChanging());
}

bool CEarth::IsCameraLocked() const {
    if (m_pCameraManager && m_pCameraManager->GetCurrentType() == EarthCameraType::StarrySky && m_pStarrySkyCamera) {
        // Locked while the horizon view is on or being levelled to.
        const bool levelling = m_pStarrySkyCamera->GetAnimKind() == 4;
        // While animation kind 4 runs, the horizon flag is inverted: with the mode still off the
        // answer is locked, with it already on the answer is unlocked. With no such animation the
        // flag is returned as it is.
        return levelling != m_pStarrySkyCamera->IsHorizonMode();
    }
    return m_pOrbitCamera && m_pOrbitCamera->IsLocked();
}

// Works on the camera in use: the sky camera gets the horizon view, with its line and the compass,
// while otherwise the orbital camera gets its fixed mode. The captions and the scene are marked
// for an update in either case.
void CEarth::SetCameraLocked(bool locked, bool animated) {
    m_nScaleReturnState = 0;
    if (m_pCameraManager && m_pCameraManager->GetCurrentType() == EarthCameraType::StarrySky) {
        if (m_pStarrySkyCamera) m_pStarrySkyCamera->SetHorizonView(locked, animated);
        // The horizon line fades in or out, always animated.
        CStarrySkyGridPart* horizon = m_pStarrySkyGrid ? m_pStarrySkyGrid->FindPart("HG_Horizon") : nullptr;
        if (horizon) horizon->SetVisible(locked, true);
        if (m_pCompass) m_pCompass->SetEnabled(locked);
    } else if (m_pOrbitCamera) {
        m_pOrbitCamera->SetFixedMode(locked, animated);
        // Without an animation the camera is updated here, so the new position does not wait for a
        // later update.
        if (!animated) m_pOrbitCamera->Update();
        if (m_bInteractiveMode) {
            // Read after SetFixedMode, which may have started an animation. The billboards then
            // turn for as long as the camera moves, but no less than 0.3: a duration of 0.2 gives
            // 0.3, one of 0.8 gives 0.8. With no animation the time is 0.
            m_BillBoards.m_BlendTime = m_pOrbitCamera->GetAnimKind() != 0
                                           ? std::max(kBillboardBlendTime, m_pOrbitCamera->GetAnimDuration())
                                           : 0.0f;
            // Just the target changes here; m_Blend keeps its value, so the billboards turn from
            // where they stand.
            m_BillBoards.m_TargetBlend = locked ? 0.0f : 1.0f;
        }
    }
    m_bCaptionsDirty = true;
    m_bSceneChanging = true;
}

// The wish is stored even when there is no grid yet. The four named parts have prime lines of
// their own, which are switched along with the grid; a name that is not found is skipped.
void CEarth::SetEarthGrid(bool visible, bool animated) {
    m_LayerSettings.grid = visible;
    if (m_pEarthGrid) {
        m_pEarthGrid->SetVisible(visible, animated);
        for (const char* name : {"HG_Prime Meridian", "HG_Equator", "HG_Terminator", "HG_IDL"})
            if (CEarthGridPart* part = m_pEarthGrid->FindPartByHighlightName(name))
                part->SetPrimeLinesVisible(visible, animated);
    }
    m_bCaptionsDirty = true;
    UpdateScaleDependentAlpha(m_fZoomScale.load());
    // Has to follow the grid's SetVisible, because the markers take their visibility from the
    // grid's IsVisible.
    UpdatePoleMarkers();
    UpdateVisibleObjectTypes();
}

// The markers show with the grid, or without it when the theme asks for the pole letters at all
// times.
void CEarth::UpdatePoleMarkers() {
    if (!m_pSceneMgr) return;
    const bool show = (m_pEarthGrid && m_pEarthGrid->IsVisible()) || (m_pTheme && m_pTheme->AlwaysShowsPoleLetters());
    const auto showNode = [this, show](const std::string& name) {
        // Ogre throws when asked for a scene node it does not know, hence the check first. The
        // second argument passes the visibility on to child nodes.
        if (m_pSceneMgr->hasSceneNode(name)) m_pSceneMgr->getSceneNode(name)->setVisible(show, true);
    };
    showNode("Arctic_star01");
    showNode("Antarctic_star01");
    for (const std::string& name : m_PoleMarkerNames) showNode(name);
}

// The list holds plain pointers and owns nothing, so the buttons must outlive it or a new list
// must be set before they go. Null entries are allowed, as KeepPoleLettersOffControls skips them.
void CEarth::SetOnScreenControls(std::vector<const COverlayButton*> controls) {
    m_OnScreenControls = std::move(controls);
}

void CEarth::SetCaptionKeepOut(const Ogre::Vector4& area) {
    // An unchanged area returns early and spares the captions a new test.
    if (m_pCaptionKeepOut->m_Area == area) return;
    m_pCaptionKeepOut->m_Area = area;
    // The captions are tested again against the new area.
    m_bCaptionsDirty = true;
}

// Projects the box of each pole letter to screen pixels and hides the letter while that rectangle
// overlaps a visible button. The result depends on the camera and on the buttons' places, so it
// holds until either moves.
void CEarth::KeepPoleLettersOffControls() {
    if (!m_pSceneMgr || m_PoleMarkerNames.empty()) return;
    const Ogre::Camera* camera = m_pMainCamera;
    const Ogre::Viewport* viewport = camera ? camera->getViewport() : nullptr;
    const float width = viewport ? static_cast<float>(viewport->getActualWidth()) : 0.0f;
    const float height = viewport ? static_cast<float>(viewport->getActualHeight()) : 0.0f;
    // Stays empty when there is no viewport or its size is zero. No letter then counts as covered,
    // and those hidden before are shown again.
    std::vector<Ogre::Vector4> controls;
    if (width > 0.0f && height > 0.0f)
        for (const COverlayButton* control : m_OnScreenControls)
            if (control && control->IsVisible()) controls.push_back(control->Bounds(width, height));
    const Ogre::Matrix4 toClip =
        camera ? camera->getProjectionMatrix() * camera->getViewMatrix() : Ogre::Matrix4::IDENTITY;

    for (const std::string& name : m_PoleMarkerNames) {
        // The marker names serve for entities as well as for nodes. Ogre throws on an unknown
        // entity name, so it is checked first.
        if (!m_pSceneMgr->hasEntity(name)) continue;
        Ogre::Entity* letter = m_pSceneMgr->getEntity(name);
        // The letter's box on the screen, when all of it lies before the eye.
        bool over = false;
        if (!controls.empty()) {
            const Ogre::AxisAlignedBox& box = letter->getWorldBoundingBox(true);
            // Starts as an inside-out rectangle, so that the corners below can widen it from
            // nothing.
            float left = width, top = height, right = 0.0f, bottom = 0.0f;
            bool seen = box.isFinite();
            for (const Ogre::Vector3& corner : box.getAllCorners()) {
                if (!seen) break;
                const Ogre::Vector4 clip = toClip * Ogre::Vector4(corner.x, corner.y, corner.z, 1.0f);
                // A corner level with the eye or behind it has no usable place on the screen, as
                // dividing by its w would mirror it. One such corner is enough to treat the letter
                // as not covered.
                if (!(clip.w > 0.0f)) {
                    seen = false;
                    break;
                }
                // Maps -1..1 to pixels and turns y over, since it points up in clip space and down
                // on the screen. At 1000 by 800, a point at 0.5, 0.5 lands on x 750 and y 200.
                const float x = (clip.x / clip.w * 0.5f + 0.5f) * width, y = (0.5f - clip.y / clip.w * 0.5f) * height;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
            // A button's area is x, y, width, height. The comparisons are strict, so touching
            // edges do not overlap: a letter ending at x 100 leaves a button starting at 100
            // alone.
            for (const Ogre::Vector4& control : controls)
                over = over || (seen && right > control.x && left < control.x + control.z && bottom > control.y &&
                                top < control.y + control.w);
        }
        // Left out of the views, while its node keeps the grid's visibility.
        if (over && letter->getVisibilityFlags() != 0) {
            // Flags are saved while they are not zero, so repeated calls over the same button
            // cannot replace the saved value with 0.
            m_PoleLetterFlags[name] = letter->getVisibilityFlags();
            letter->setVisibilityFlags(0);
        } else if (!over && letter->getVisibilityFlags() == 0) {
            // Brings back the flags the letter had before it was hidden, or Ogre's default ones
            // when none were saved.
            const auto saved = m_PoleLetterFlags.find(name);
            letter->setVisibilityFlags(saved != m_PoleLetterFlags.end() ? saved->second
                                                                         : Ogre::MovableObject::getDefaultVisibilityFlags());
        }
    }
}

void CEarth::SetPlanes(bool on) {
    m_bPlanes = on;
    m_bCaptionsDirty = true;
    // The picker takes the plane type from the pickable types.
    UpdateVisibleObjectTypes();
}

// Mode 1 turns off day and night shading, cloud lighting and the planes' flash lights and selects
// the Default fog; other modes select the Scattering fog. Mode 3 goes without the simple
// atmosphere.
void CEarth::SetMaterialMode(int mode) {
    // Done before the comparison, so groups receive the flag even when the mode stays the same.
    for (CEarthObjectsGroup& group : m_ObjectGroups) group.m_bDayNightShading = mode != 1;
    if (mode == m_nMaterialMode) {
        // Calling again with the current mode still applies the material set anew.
        if (m_pMaterialManager) m_pMaterialManager->ApplyMaterialSet();
        return;
    }
    m_nMaterialMode = mode;
    // An existing atmosphere is taken down and built again for the new mode. From 1 to 3 it is
    // just removed; from 3 to 1 there is nothing to remove and it is created.
    if (m_Atmosphere.GetSimpleAtmosphereNode()) m_Atmosphere.DestroySimpleAtmosphere();
    if (!m_Atmosphere.GetSimpleAtmosphereNode() && mode != 3) m_Atmosphere.CreateSimpleAtmosphere();

    if (m_pMaterialManager) {
        // The manager needs the new mode before ApplyMaterialSet is called.
        m_pMaterialManager->m_MaterialMode = static_cast<MaterialMode>(mode);
        m_pMaterialManager->ApplyMaterialSet();
    }
    if (m_pWater) m_pWater->SetMaterialMode(mode);
    if (m_pClouds) m_pClouds->SetLitMaterial(mode != 1);
    if (m_pPlanes) m_pPlanes->SetFlashLightsEnabled(mode != 1);
    // The clouds and the planes follow the lighting once they exist.
    m_Fog.SelectFogSettings(mode == 1 ? "Default.*" : "Scattering.*");
    UpdateScaleDependentAlpha(m_fZoomScale.load());
    m_Atmosphere.UpdateCaptionShade();
}

void CEarth::SetSunHighQuality(bool high) {
    if (m_pSun) m_pSun->SetHighQuality(high);
}

void CEarth::SetLensFlares(bool on) {
    if (m_pSun) m_pSun->SetLensFlaresOn(on);
}

void CEarth::SetLensFlaresBrightness(float factor) {
    if (m_pSun) m_pSun->SetLensFlaresBrightness(factor);
}

void CEarth::SetRotationSpeed(float speed) {
    if (!m_pCameraManager) return;
    // The automatic views of the sky and of the globe, where they exist.
    for (const EarthCameraType type : {EarthCameraType::StarrySkyAutoView, EarthCameraType::AutoView}) {
        // The cast gives null for a camera that does not exist or is of another type, and that
        // view is skipped.
        auto* camera = dynamic_cast<CEarthAutoviewCamera*>(m_pCameraManager->GetCamera(type));
        if (!camera) continue;
        camera->GetOrbitClock().SetSpeed(speed);
        camera->GetChangeClock().SetSpeed(speed);
    }
}

// The material mode comes from the caller and is not derived from the quality flag, so the two can
// be combined freely.
void CEarth::SetGraphicsQuality(bool high, int materialMode) {
    SetMaterialMode(materialMode);
    if (m_pStarrySky) {
        m_pStarrySky->SetLowQuality(!high);
        m_pStarrySky->UpdateVisibility();
    }
    SetSunHighQuality(high);
}

EarthMapType CEarth::GetMapType() const { return m_pEarthMap ? m_pEarthMap->m_MapType : EarthMapType::None; }

bool CEarth::IsEarthGridShown() const { return m_pEarthGrid && m_pEarthGrid->IsVisible(); }

// SetCurrents destroys the currents when they are switched off, so a null pointer also means not
// shown.
bool CEarth::AreCurrentsShown() const { return m_pCurrents && m_pCurrents->IsVisible(); }

void CEarth::SetInterfaceScale(float scale) {
    // A repeated value changes nothing, so sending the same scale again does not reach objects
    // created since the last change.
    if (scale == m_fInterfaceScale) return;
    m_fInterfaceScale = scale;
    if (m_pEarthGrid) m_pEarthGrid->SetScaleFactor(scale);
    for (CEarthObjectsGroup& group : m_ObjectGroups) group.SetScaleFactor(scale);
    if (m_pStarrySky) m_pStarrySky->SetScaleFactor(scale);
    if (m_pStarrySkyGrid)
        for (CStarrySkyGridPart* part : m_pStarrySkyGrid->m_Parts) part->SetScaleFactor(scale);
    // The picking radius grows with the interface, in step with the larger marks.
    if (m_pPicker) m_pPicker->m_fRadiusScale = scale;
}

// The flag is set before the visible types are worked out again.
void CEarth::SetShipsVisible(bool visible) {
    m_bSceneChanging = true;
    m_bShipsVisible = visible;
    UpdateVisibleObjectTypes();
}
