#include "Project/atmosphere/Sun.h"

#include "Engine/GlobeGeometry.h"
#include "Engine/SunPosition.h"
#include "platform/Random.h"

#include <OgreEntity.h>
#include <OgreLight.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <algorithm>

namespace {

const char* const kEntityName = "bb2_Sun01";
const char* const kLightName = "Sun";

}  // namespace

CSun::CSun()
    : m_fRotationAngle(100.0f * static_cast<float>(platform::Random15()) /
                       static_cast<float>(platform::kRandomMax + 1)) {}

CSun::~CSun() {
    if (m_pSceneManager && m_pLight) {
        m_pSceneManager->destroyLight(m_pLight);
        if (m_pLightNode) m_pSceneManager->destroySceneNode(m_pLightNode);
    }
}

void CSun::Init(Ogre::SceneManager* sceneManager, TuningControl* tuning) {
    SetTuningControl(tuning);
    m_pSceneManager = sceneManager;
    if (!sceneManager || !sceneManager->hasEntity(kEntityName)) return;

    m_pEntity = sceneManager->getEntity(kEntityName);
    m_pNode = m_pEntity->getParentSceneNode();

    // OGRE 1.12 takes a light's direction from its node: the light gets a
    // node of its own at the centre, turned to shine from the Sun.
    m_pLight = sceneManager->createLight(kLightName);
    m_pLight->setType(Ogre::Light::LT_DIRECTIONAL);
    m_pLightNode = sceneManager->getRootSceneNode()->createChildSceneNode();
    m_pLightNode->attachObject(m_pLight);

    m_pEntity->setRenderQueueGroupAndPriority(kRenderQueue, kRenderPriority);

    PlaceAtSubSolarPoint();
}

void CSun::Update(float timeScale, CEarthCameraManager* /*cameras*/) {
    m_fTimeScale = timeScale;
    if (!m_bActive || !m_pNode) return;
    PlaceAtSubSolarPoint();
}

void CSun::UpdateRays(CEarthCameraManager* /*cameras*/, const Ogre::Sphere& occluder) {
    if (m_bLowQuality || !m_bActive || !m_pNode) return;
    m_Occluder = occluder;
}

void CSun::PlaceAtSubSolarPoint() {
    float latitude = 0.0f, longitude = 0.0f;
    GetSubSolarPoint(latitude, longitude, 0.0);
    LatLongToPosition(m_SunPosition, latitude, kDistance, longitude);
    if (m_pNode) m_pNode->setPosition(m_SunPosition);
    if (m_pLightNode) {
        const Ogre::Vector3 towardsCentre = m_pNode ? -GetDirection() : Ogre::Vector3::NEGATIVE_UNIT_Y;
        m_pLightNode->setDirection(towardsCentre, Ogre::Node::TS_WORLD);
    }
}

float CSun::GetVisibility() const {
    float sum = 0.0f;
    for (const auto& [key, value] : m_Visibility) sum += value;
    return std::clamp(sum, 0.0f, 1.0f);
}

Ogre::Vector3 CSun::GetDirection() const {
    if (!m_pNode) return Ogre::Vector3::UNIT_Y;
    Ogre::Vector3 direction = m_pNode->getPosition();
    if (direction.length() > 0.0f) direction.normalise();
    return direction;
}
