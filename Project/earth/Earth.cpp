#include "Project/earth/Earth.h"

#include "Engine/CustomSceneManager.h"
#include "Project/atmosphere/LightingEffect.h"
#include "Project/atmosphere/ScatteringEffect.h"
#include "Project/atmosphere/LensFlares.h"
#include "Project/atmosphere/Sun.h"
#include "Project/atmosphere/Clouds.h"
#include "Project/atmosphere/Currents.h"
#include "Project/atmosphere/Water.h"
#include "Project/atmosphere/Weather.h"
#include "Project/ui/EarthGridPickObjects.h"
#include "Project/camera/Compass.h"
#include "Project/camera/EarthCameraManager.h"
#include "Project/ui/InfoPopup.h"
#include "Project/camera/OrbitalControlledCamera.h"
#include "Project/earth/EarthMap.h"
#include "Project/earth/EarthMark.h"
#include "Project/materials/EarthMaterialManager.h"
#include "Project/population/ShipControl.h"
#include "Project/earth/Fader.h"
#include "Project/earth/GlobeDepth.h"
#include "Project/grid/EarthGrid.h"
#include "Project/population/Planes.h"
#include "Project/population/EarthEntitiesManager.h"
#include "Project/population/EarthGrass.h"
#include "Project/sky/StarrySky.h"
#include "Project/sky/StarrySkyGrid.h"

#include <OgreCamera.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

CEarth::CEarth() {
    RegisterThemes();
    RegisterSceneParts();
}

CEarth::~CEarth() {
    // Theme content (level-of-detail managers, the theme's containers) is
    // only ever deleted by its theme's unloader.
    if (m_pTheme) m_pTheme->Unload();
    m_pTheme = nullptr;
    m_strThemeName.clear();
    // Left by a theme without an unloader: its pick objects leave the picker
    // while the picker lives.
    m_pShipControl.reset();

    // Light billboards whose nodes outlive us must not call into our
    // billboard list any more.
    while (!m_LightBillboardListeners.empty()) delete *m_LightBillboardListeners.begin();

    if (m_TuningControl.GetChangeHandler() == this) m_TuningControl.SetChangeHandler(nullptr);
    if (m_pSceneMgr) m_pSceneMgr->removeRenderQueueListener(this);
    if (CPowerManager* powerManager = GetPowerManager()) {
        powerManager->Unregister(this);
        powerManager->Unregister(&m_BillBoards);
    }

    // The parts go in their order, each while the engine still runs.
    for (ScenePart* part : m_TeardownParts) part->Teardown();
}

void CEarth::ReplaceCompass(std::unique_ptr<CCompass> compass) {
    if (m_pOrbitCamera) m_pOrbitCamera->SetCompass(compass.get());
    DeleteRegistered(m_pCompass);
    m_pCompass = std::move(compass);
    if (!m_pCompass) return;
    if (CPowerManager* powerManager = GetPowerManager()) powerManager->Register(m_pCompass.get());
}

bool CEarth::frameStarted(const Ogre::FrameEvent& event) {
    UpdateFrameClock(event);
    if (auto* sceneManager = dynamic_cast<CustomSceneManager*>(m_pSceneMgr); sceneManager && m_pMainViewport)
        sceneManager->SetCurrentViewport(m_pMainViewport);

    const bool result = UpdateFrame(event);

    // Cameras of the reserved family see to infinity.
    if (m_pCameraManager && m_pMainCamera) {
        const auto type = static_cast<unsigned int>(m_pCameraManager->GetCurrentType());
        if (type >= 1 && type <= 3) m_pMainCamera->setFarClipDistance(0.0f);
    }
    return result;
}

bool CEarth::frameRenderingQueued(const Ogre::FrameEvent& event) {
    return BaseApplication::frameRenderingQueued(event) && !m_bStopRequested;
}

void CEarth::CreateSceneManager() { BaseApplication::CreateSceneManager(); }

void CEarth::renderQueueStarted(Ogre::uint8 queueGroupId, const Ogre::String& /*invocation*/,
                                bool& /*skipThisInvocation*/) {
    if (queueGroupId != kSunRenderQueue || !m_pSun) return;

    // The Moon hides the rays behind it.
    Ogre::Sphere occluder(Ogre::Vector3::ZERO, 0.0f);
    if (m_pStarrySky) {
        const CMoon& moon = m_pStarrySky->GetSolarSystem().GetMoon();
        if (moon.m_pNode) {
            // The sphere the Moon is drawn as: its mesh's half size (a unit
            // box about the node) under the node's scale, where it stands.
            occluder.setRadius(0.5f * moon.m_pNode->_getDerivedScale().x);
            occluder.setCenter(moon.m_pNode->_getDerivedPosition());
        }
    }
    m_pSun->UpdateRays(m_pCameraManager.get(), occluder);
    if (!m_pSun->m_bLowQuality && m_pSun->m_pLensFlares) m_pSun->m_pLensFlares->Update(m_pSun->GetVisibility());
}
