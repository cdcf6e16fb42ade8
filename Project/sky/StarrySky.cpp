#include "Project/sky/StarrySky.h"

#include "Engine/Log.h"

#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

bool g_AllStarsInStarrySkyMode = true;

CStarrySky::CStarrySky(TuningControl* tuning, const std::string& language)
    : CTuningControlListener(tuning), m_strLanguage(language) {}

CStarrySky::~CStarrySky() {
    if (!m_pSceneManager) return;
    if (m_pSpaceNode) m_pSceneManager->destroySceneNode(m_pSpaceNode);
    if (m_pSkyNode) m_pSceneManager->destroySceneNode(m_pSkyNode);
}

void CStarrySky::InitStars(Ogre::SceneManager* sceneManager) {
    m_pSceneManager = sceneManager;
    Ogre::SceneNode* root = sceneManager->getRootSceneNode();
    m_pSkyNode = root->createChildSceneNode("StarrySky_node");
    m_pSpaceNode = root->createChildSceneNode("Space_node");
    m_bStarsReady = true;
}

void CStarrySky::Update(bool /*starrySkyMode*/, CSun* sun, float /*timeStep*/, float cameraScale) {
    m_fCameraScale = cameraScale;
    if (!m_bStarsReady) return;
    CMoon& moon = m_SolarSystem.GetMoon();
    moon.m_ObserverLatitude = m_ObserverLatitude;
    moon.m_ObserverLongitude = m_ObserverLongitude;
    m_SolarSystem.Update(sun);
}

void CStarrySky::UpdateVisibility() { LogNotBuiltOnce(__PRETTY_FUNCTION__); }

Ogre::Vector3 CStarrySky::GetObjectPosition(int /*objectID*/) const { return Ogre::Vector3::ZERO; }
