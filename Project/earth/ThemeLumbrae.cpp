// The Lumbrae theme: the sky seen from the ground. The globe goes; the
// constellations with their figures, outlines, pictures and names, the
// celestial grid and the Sun, Moon and planets show, and the sky camera
// takes over.
#include "Project/earth/SceneTheme.h"

#include "Engine/PowerManager.h"

#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/SceneLoader.h"
#include "Project/atmosphere/LensFlares.h"
#include "Project/atmosphere/Sun.h"
#include "Project/camera/Compass.h"
#include "Project/camera/EarthCameraManager.h"
#include "Project/camera/OrbitalControlledCamera.h"
#include "Project/grid/EarthGrid.h"
#include "Project/sky/StarrySky.h"
#include "Project/sky/StarrySkyGrid.h"
#include "desktop/Text.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreGpuProgramParams.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <exception>
#include <memory>

namespace {

const char* const kLumbraeGroup = "Lumbrae";
const char* const kConstellationsScene = "constellations.SSS";
const char* const kGridPrefix = "StarrySkyGrid.";
const char* const kHorizonPart = "HG_Horizon";
constexpr std::uint8_t kGridLinesQueue = 43;
constexpr std::uint8_t kGridCaptionsQueue = 44;
// The Suns are drawn over the sky in the theme and with the globe after it.
constexpr std::uint8_t kSkySunQueue = SceneServices::kSunRenderQueue;
constexpr std::uint8_t kGlobeSunQueue = CSun::kRenderQueue;
constexpr unsigned short kSunPriority = CSun::kRenderPriority;
constexpr unsigned short kSunBodyPriority = 70;

// The first entity on the sky's Sun body, or null when the sky has none.
Ogre::Entity* SunBodyEntity(CStarrySky* sky) {
    Ogre::SceneNode* body = sky ? sky->GetSunBodyNode() : nullptr;
    if (!body) return nullptr;
    for (unsigned short i = 0; i < body->numAttachedObjects(); ++i)
        if (auto* entity = dynamic_cast<Ogre::Entity*>(body->getAttachedObject(i))) return entity;
    return nullptr;
}

// The render queues of the Sun's billboard and of the sky's Sun body.
void SetSunQueues(CSun* sun, CStarrySky* sky, std::uint8_t queue) {
    if (Ogre::Entity* entity = sun ? sun->GetEntity() : nullptr)
        entity->setRenderQueueGroupAndPriority(queue, kSunPriority);
    if (Ogre::Entity* body = SunBodyEntity(sky)) body->setRenderQueueGroupAndPriority(queue, kSunBodyPriority);
}

// The flares start afresh: the old measurements are forgotten and, where the
// flares show, they are laid out once without light.
void ResetSunFlares(CSun* sun) {
    if (!sun) return;
    sun->m_Visibility.clear();
    if (!sun->m_bLowQuality && sun->m_bLensFlaresOn && sun->m_pLensFlares) sun->m_pLensFlares->Update(0.0f);
}

// The Moon, the planets and the sky's Sun body.
void ShowBodies(CStarrySky* sky, bool visible) {
    if (!sky) return;
    for (CPlanet* body : sky->GetSolarSystem().GetBodies())
        if (body && body->m_pEntity) body->m_pEntity->setVisible(visible);
    if (Ogre::Entity* body = SunBodyEntity(sky)) body->setVisible(visible);
}

}  // namespace

void LumbraeTheme::LoadLumbraeTheme() {
    // The globe's layers go with the globe; what the settings ask of them is
    // kept for the next theme.
    m_Scene.HideGlobeLayers();
    if (m_Scene.EarthLoaded()) m_Scene.UnloadEarth();

    m_Scene.LoadThemeTuning();

    if (CEarthCameraManager* cameras = m_Scene.CameraManager()) cameras->SetCamera(EarthCameraType::StarrySky);
    m_Scene.RetargetBillboards();

    CStarrySky* sky = m_Scene.StarrySky();
    CObjectPicker* picker = m_Scene.Picker();
    const float interfaceScale = m_Scene.InterfaceScale();
    if (sky) {
        // The constellations' scene is read into a scene of its own: the sky
        // takes the pictures it needs, and the scene goes.
        Ogre::Root* root = Ogre::Root::getSingletonPtr();
        Ogre::SceneManager* fileScene = root->createSceneManager();
        fileScene->getRootSceneNode()->createChildSceneNode("App");
        {
            auto loader = std::make_unique<CSceneLoader>();
            loader->SetResourceGroup(kLumbraeGroup);
            // Reduced quality halves every picture, whatever its size.
            loader->m_ShrinkLargeTextures = !m_Scene.FullSizeTextures();
            loader->m_ShrinkThreshold = 0;
            try {
                loader->Load(kConstellationsScene, fileScene);
            } catch (const std::exception& error) {
                LogMessage(FormatString("%s: %s: %s", __PRETTY_FUNCTION__, kConstellationsScene, error.what()));
            }
            // Constellations the content lacks or cannot be read are left
            // out; the rest of the sky stands.
            try {
                sky->InitConstellations(fileScene);
            } catch (const std::exception& error) {
                LogMessage(FormatString("%s: the sky goes on without its constellations: %s", __PRETTY_FUNCTION__,
                                        error.what()));
            }
        }
        root->destroySceneManager(fileScene);

        // A body node missing from the content leaves the sky without some
        // pick objects; the theme loads the rest.
        try {
            sky->CreatePickObjects(picker);
        } catch (const Ogre::Exception& error) {
            LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, error.getDescription().c_str()));
        }
        sky->CreateLabels();
        sky->SetScaleFactor(interfaceScale);

        Ogre::Camera* camera = m_Scene.MainCamera();
        auto grid = std::make_unique<CStarrySkyGrid>(m_Scene.SceneManager(), sky->GetLabelFont(), sky->GetSkyNode());
        const Ogre::Vector3 cameraPosition = camera ? camera->getDerivedPosition() : Ogre::Vector3::ZERO;
        for (CStarrySkyGridPart* part : grid->m_Parts) part->SetCameraPosition(cameraPosition);
        grid->Init(&m_Scene.Tuning(), kGridPrefix);

        for (CStarrySkyGridPart* part : grid->m_Parts) part->SetRenderQueueGroup(kGridLinesQueue);
        if (grid->m_pText) grid->m_pText->SetRenderQueueGroup(kGridCaptionsQueue);

        grid->SetVisible(false, false);
        // The sky's names give way to the grid's captions drawn over them.
        sky->GetLabelCovering().AddLayer(grid.get(), CCaptionCovering::kGridRank);
        for (CStarrySkyGridPart* part : grid->m_Parts) {
            part->SetScaleFactor(interfaceScale);
            if (picker) part->CreatePickObjects(picker);
        }
        m_Scene.SetStarrySkyGrid(std::move(grid));
        if (CPowerManager* powerManager = GetPowerManager()) powerManager->Register(m_Scene.StarrySkyGrid());
    }

    CStarrySkyGrid* skyGrid = m_Scene.StarrySkyGrid();
    if (CEarthGrid* earthGrid = m_Scene.EarthGrid()) earthGrid->SetVisible(false, true);
    if (skyGrid) skyGrid->SetVisible(true, true);
    if (picker) picker->m_bSkyMode = true;

    // The horizon waits for the camera lock to show it.
    if (CStarrySkyGridPart* horizon = skyGrid ? skyGrid->FindPart(kHorizonPart) : nullptr) {
        horizon->HideWithFullAlpha();
    }

    m_Scene.SetSimpleAtmosphereBillboardAlpha(m_Scene.SimpleAtmosphereAlpha());
    if (CCompass* compass = m_Scene.Compass()) compass->SetSkyView(true);
    SetSunQueues(m_Scene.Sun(), sky, kSkySunQueue);
    m_Scene.UpdateStarrySky(0.0f);
    ResetSunFlares(m_Scene.Sun());
    ShowBodies(sky, true);
}

void LumbraeTheme::UnloadLumbraeTheme() {
    // The user's camera takes over in the interactive mode; otherwise the
    // tour flies on from where the sky was seen.
    Ogre::Camera* camera = m_Scene.MainCamera();
    const Ogre::Vector3 observer = camera ? camera->getDerivedPosition() : Ogre::Vector3::ZERO;
    if (CEarthCameraManager* cameras = m_Scene.CameraManager()) {
        cameras->SetCamera(m_Scene.InteractiveMode() ? EarthCameraType::Orbital : EarthCameraType::AutoView);
        // The user's globe comes back over the place the sky was seen from,
        // north up, whatever the sky's view did meanwhile, locked or not: the
        // orbit kept the turn it had when the sky took over, which its lock
        // does not undo.
        auto* orbit = dynamic_cast<COrbitalControlledCamera*>(cameras->GetCurrentCamera());
        if (orbit && !observer.isZeroLength()) {
            // North up first: the north-up mode's look-at turns along the
            // meridians, which only a view that is north up already follows.
            orbit->RotateToNorth(false);
            orbit->Update();
            orbit->LookAt(observer);
            orbit->RotateToNorth(false);
            orbit->Update();
        }
    }
    m_Scene.RetargetBillboards();

    CStarrySky* sky = m_Scene.StarrySky();
    if (sky) {
        sky->RemovePickObjects();
        sky->DestroyLabels(true);
        sky->DestroyConstellations();
    }
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    if (groups.resourceGroupExists(kLumbraeGroup)) groups.destroyResourceGroup(kLumbraeGroup);

    m_Scene.DeleteStarrySkyGrid();
    // The grid and the other layers come back with the next theme's globe,
    // as their settings ask.
    if (CObjectPicker* picker = m_Scene.Picker()) picker->m_bSkyMode = false;
    m_Scene.DropThemeTuning();

    m_Scene.SetSimpleAtmosphereBillboardAlpha(1.0f);
    if (CCompass* compass = m_Scene.Compass()) compass->SetSkyView(false);
    SetSunQueues(m_Scene.Sun(), sky, kGlobeSunQueue);
    ResetSunFlares(m_Scene.Sun());
    ShowBodies(sky, false);
    // Outside the sky theme the Moon stands in the sky as it did at the start;
    // only the planets and the sky's Sun body stay hidden.
    if (sky) {
        const CMoon& moon = sky->GetSolarSystem().GetMoon();
        if (moon.m_pEntity) moon.m_pEntity->setVisible(true);
    }
}
