// The sky's life cycle: the nodes and sky boxes, what is shown at which
// quality, and the per-frame turn of the star sphere.
#include "Project/sky/StarrySky.h"

#include "Engine/GlobeGeometry.h"
#include "Engine/LineRenderable.h"
#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/SunPosition.h"
#include "Project/places/EarthObjectsGroup.h"
#include "Project/sky/Constellation.h"
#include "Project/sky/SkyPickObjects.h"
#include "Project/sky/SolarSystemObjects.h"
#include "desktop/Text.h"
#include "platform/Random.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterial.h>
#include <OgreMath.h>
#include <OgreMesh.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTexture.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <utility>
#include <vector>

bool g_AllStarsInStarrySkyMode = true;
Ogre::Quaternion g_SkyInverseRotation = Ogre::Quaternion::IDENTITY;
std::vector<std::pair<float, float>> g_StarTwinklePairs;

namespace {

// Sets a vertex-program constant of the entity's first pass where its
// program declares it.
void SetVertexConstant(Ogre::Entity* entity, const char* name, float value) {
    Ogre::Pass* pass = FirstPass(entity);
    if (!pass || !pass->hasVertexProgram()) return;
    const Ogre::GpuProgramParametersSharedPtr parameters = pass->getVertexProgramParameters();
    SetIfDeclared(parameters, name, value);
}

// The same on the first pass of a line renderable's technique.
void SetLineConstant(CLineRenderable* lines, const char* name, float value) {
    if (!lines) return;
    Ogre::Technique* technique = lines->getTechnique();
    if (!technique || technique->getNumPasses() == 0) return;
    Ogre::Pass* pass = technique->getPass(0);
    if (!pass->hasVertexProgram()) return;
    const Ogre::GpuProgramParametersSharedPtr parameters = pass->getVertexProgramParameters();
    SetIfDeclared(parameters, name, value);
}

float RandomUnit() { return static_cast<float>(platform::Random15()) / static_cast<float>(platform::kRandomMax); }

// The textures of the entity's materials.
std::set<Ogre::Texture*> TexturesOf(Ogre::Entity* entity) {
    std::set<Ogre::Texture*> textures;
    for (Ogre::SubEntity* sub : entity->getSubEntities()) {
        const Ogre::MaterialPtr& material = sub->getMaterial();
        if (!material) continue;
        for (Ogre::Technique* technique : material->getTechniques())
            for (Ogre::Pass* pass : technique->getPasses())
                for (Ogre::TextureUnitState* unit : pass->getTextureUnitStates()) {
                    // By name: asking the unit for its texture would load it.
                    if (unit->getNumFrames() == 0 || unit->getTextureName().empty()) continue;
                    if (const Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().getByName(
                            unit->getTextureName(), Ogre::RGN_AUTODETECT))
                        textures.insert(texture.get());
                }
    }
    return textures;
}

// Shows and hides the sky boxes. A box is a large picture of the whole sky
// and only one kind shows at a time: a hidden box's textures are given back
// to the driver, and read again from their files before the box shows. A
// texture made from a picture already in memory (as the scene loader makes
// them) has nothing to be read again from: loading it again would leave it
// empty, a black sky, so it stays loaded.
void ShowSkyBoxes(const std::vector<std::pair<Ogre::Entity*, bool>>& boxes) {
    std::set<Ogre::Texture*> shown;
    for (const auto& [box, visible] : boxes)
        if (visible) shown.merge(TexturesOf(box));
    for (const auto& [box, visible] : boxes) {
        if (visible) continue;
        box->setVisible(false);
        for (Ogre::Texture* texture : TexturesOf(box))
            if (!shown.count(texture) && texture->isLoaded() && texture->isReloadable()) texture->unload();
    }
    for (Ogre::Texture* texture : shown) {
        if (texture->isLoaded()) continue;
        try {
            texture->load();
        } catch (const Ogre::Exception& e) {
            LogMessage(FormatString("Sky box texture %s: %s", texture->getName().c_str(), e.getDescription().c_str()));
        }
    }
    for (const auto& [box, visible] : boxes)
        if (visible) box->setVisible(true);
}

}  // namespace

CStarrySky::CStarrySky(TuningControl* tuning, const std::string& language)
    : CTuningControlListener(tuning), m_strLanguage(language) {}

CStarrySky::~CStarrySky() {
    // The scene takes its picker down before the sky: the names' pick
    // objects are not handed back to it.
    m_pPicker = nullptr;
    // The labels and their font are the sky's own.
    DestroyLabels(true);
    // The links first: no handler may run on a sky half taken down.
    ClearAllParameterLinks();
    if (!m_pSceneManager) return;
    RemoveStarEntity(m_pStarrySkyModeStars);
    RemoveStarEntity(m_pConstellationStars);
    RemoveStarEntity(m_pEarthModeStars);
    for (CLineRenderable** lines : {&m_pFigureLines, &m_pBoundaryLines}) {
        if (!*lines) continue;
        if ((*lines)->isAttached()) (*lines)->detachFromParent();
        delete *lines;
        *lines = nullptr;
    }
    // The pictures go while their nodes' parent stands.
    m_Constellations.clear();
    // The sky boxes belong to their scene file: they stay, off the node.
    if (m_pSpaceNode) {
        m_pSpaceNode->detachAllObjects();
        m_pSceneManager->destroySceneNode(m_pSpaceNode);
    }
    if (m_pSkyNode) m_pSceneManager->destroySceneNode(m_pSkyNode);
}

void CStarrySky::InitStars(Ogre::SceneManager* sceneManager) {
    m_pSceneManager = sceneManager;
    LoadStars();
    Ogre::SceneNode* root = sceneManager->getRootSceneNode();
    m_pSkyNode = root->createChildSceneNode("StarrySky_node");
    m_pSpaceNode = root->createChildSceneNode("Space_node");
    CreateSkyBoxes();
    DeclareParameters();
    CreateEarthStarsMesh();
    m_bStarsReady = true;
}

void CStarrySky::PrepareSkyBox(Ogre::Entity* entity) {
    if (entity->getNumSubEntities() > 0) {
        const std::string material = entity->getSubEntity(0)->getMaterialName();
        CloneMaterial("Space", material, "General");
        // The clone replaced the material: take it again by name.
        entity->getSubEntity(0)->setMaterialName(material, Ogre::RGN_AUTODETECT);
    }
    entity->setRenderQueueGroup(kSkyBoxQueue);
    if (Ogre::Pass* pass = FirstPass(entity)) {
        pass->setSceneBlending(Ogre::SBT_REPLACE);
        // The box is the sky's first layer; the test leaves it out where the
        // globe's depth, laid before it, says the globe will cover it.
        pass->setDepthCheckEnabled(true);
        pass->setDepthWriteEnabled(false);
    }
}

void CStarrySky::CreateSkyBoxes() {
    // A box the content lacks (its scene file missing or damaged) is left
    // out; the stars, constellations and bodies do without it.
    std::string missing;
    for (const char* name : {"Space01", "Space02", "Space03"}) {
        if (!m_pSceneManager->hasEntity(name)) {
            missing += missing.empty() ? name : std::string(", ") + name;
            continue;
        }
        Ogre::Entity* entity = m_pSceneManager->getEntity(name);
        if (Ogre::SceneNode* parent = entity->getParentSceneNode()) {
            parent->detachAllObjects();
            m_pSceneManager->destroySceneNode(parent);
        }
        m_pSpaceNode->attachObject(entity);
        PrepareSkyBox(entity);
        entity->setVisible(true);
        m_SkyBoxes.push_back(entity);
    }
    if (!missing.empty())
        LogMessage(FormatString("%s: The scene has no %s; the sky goes on without them.", __PRETTY_FUNCTION__,
                                missing.c_str()));
    if (m_pSceneManager->hasEntity("Space_low01")) {
        m_pLowSkyBox = m_pSceneManager->getEntity("Space_low01");
        PrepareSkyBox(m_pLowSkyBox);
        const float extent = m_pLowSkyBox->getMesh()->getBounds().getMaximum().x;
        if (Ogre::SceneNode* parent = m_pLowSkyBox->getParentSceneNode(); parent && extent > 0.0f)
            parent->setScale(Ogre::Vector3(kSphereRadius / extent));
    }
    UpdateVisibility();
    m_pSpaceNode->setScale(Ogre::Vector3(kSpaceScale));
}

void CStarrySky::UpdateVisibility() {
    std::vector<std::pair<Ogre::Entity*, bool>> boxes;
    if (m_pLowSkyBox) boxes.emplace_back(m_pLowSkyBox, m_bLowQuality && !m_bConstellationsReady);
    for (Ogre::Entity* box : m_SkyBoxes) boxes.emplace_back(box, !m_bLowQuality || m_bConstellationsReady);
    ShowSkyBoxes(boxes);

    // The stars round the globe are the catalogue's sharp points in either
    // quality: the low sphere, like the full boxes, is the dark sky behind.
    const bool wanted = !m_bConstellationsReady;
    if (m_pEarthModeStars) {
        m_pEarthModeStars->setVisible(wanted);
        if (!wanted) RemoveStarEntity(m_pEarthModeStars);
    } else if (wanted && m_pSceneManager && m_pSkyNode) {
        CreateEarthStarsMesh();
    }
}

void CStarrySky::SetObserverUnder(const Ogre::Vector3& position) {
    Ogre::Vector3 axis = Ogre::Vector3::UNIT_Z;
    Ogre::Vector3 reference = Ogre::Vector3::UNIT_Y;
    float longitude = 0.0f;
    float latitude = 0.0f;
    ComputeFrameAngles(position, axis, reference, longitude, latitude);
    // Straight over a pole the angles have no frame: the latitude is still
    // the pole's.
    if (position.x == 0.0f && position.y == 0.0f && position.z != 0.0f)
        latitude = std::copysign(Ogre::Math::HALF_PI, position.z);
    if (longitude < 0.0f) longitude += Ogre::Math::TWO_PI;
    SetObserver(static_cast<double>(latitude) * 180.0 / M_PI, static_cast<double>(longitude) * 180.0 / M_PI);
}

void CStarrySky::UpdateFrame(const SceneFrame& frame) {
    if (frame.camera) SetObserverUnder(frame.camera->getDerivedPosition());
    Update(frame.skyView, frame.sun, frame.dt * frame.speedFactor, frame.zoomScale);
}

void CStarrySky::Update(bool starrySkyMode, CSun* sun, float timeStep, float cameraScale) {
    m_fCameraScale = cameraScale;
    if (!m_pSceneManager || !m_pSceneManager->getCurrentViewport() || !m_bStarsReady) return;

    // The star sphere turns once a sidereal day, clockwise seen from +z.
    const float angle = sky::SiderealTurnAngle(GetDaysSinceJ2000());
    const Ogre::Quaternion turn(Ogre::Radian(angle), Ogre::Vector3::UNIT_Z);
    m_pSkyNode->setOrientation(turn);
    m_pSpaceNode->setOrientation(turn * m_SpaceOrientation);
    g_SkyInverseRotation = Ogre::Quaternion(Ogre::Radian(-angle), Ogre::Vector3::UNIT_Z);

    if (!m_bTwinklePhasesStarted) {
        m_fTwinklePhase1 = RandomUnit() * std::numbers::pi_v<float>;
        m_fTwinklePhase2 = RandomUnit() * std::numbers::pi_v<float>;
        m_bTwinklePhasesStarted = true;
    }
    m_fTwinklePhase1 += timeStep * m_fTwinkleSpeed;
    m_fTwinklePhase2 += (RandomUnit() + 1.0f) * timeStep * m_fTwinkleSpeed;
    for (Ogre::Entity* stars : {m_pStarrySkyModeStars, m_pEarthModeStars}) {
        SetVertexConstant(stars, "time1", m_fTwinklePhase1);
        SetVertexConstant(stars, "time2", m_fTwinklePhase2);
    }

    // Each mode shows its own star field.
    const float alpha = starrySkyMode ? 1.0f : 0.0f;
    SetVertexConstant(m_pStarrySkyModeStars, "alpha", alpha);
    SetVertexConstant(m_pEarthModeStars, "alpha", 1.0f - alpha);
    SetLineConstant(m_pFigureLines, "alpha", alpha);
    SetLineConstant(m_pBoundaryLines, "alpha", alpha);

    // The constellations' pictures follow where the camera looks.
    if (Ogre::Camera* camera = m_pSceneManager->getCurrentViewport()->getCamera()) {
        const Ogre::Vector3 position = camera->getDerivedPosition();
        const Ogre::Vector3 direction = camera->getDerivedDirection();
        for (const auto& [key, constellation] : m_Constellations) constellation->Update(position, direction, turn);
    }

    // The labels follow the bodies once they exist.
    CMoon& moon = m_SolarSystem.GetMoon();
    moon.m_ObserverLatitude = m_ObserverLatitude;
    moon.m_ObserverLongitude = m_ObserverLongitude;
    m_SolarSystem.Update(sun);

    // The bodies' names follow their bodies; a name of no body stands at the
    // Sun when the scene has it.
    if (m_pBodyLabels)
        for (EarthObject& record : m_pBodyLabels->GetObjects()) {
            if (CPlanet* body = m_SolarSystem.FindBody(record.Name())) {
                if (body->m_pNode) record.m_Position = body->m_pNode->_getDerivedPosition();
            } else if (m_pSceneManager->hasSceneNode("bb2_Sun01")) {
                record.m_Position = m_pSceneManager->getSceneNode("bb2_Sun01")->_getDerivedPosition();
            }
        }
    UpdateLabels(m_pSceneManager->getCurrentViewport()->getCamera());
}

void CStarrySky::ApplyScaleFactor(Ogre::Entity* entity) const {
    SetVertexConstant(entity, "scaleFactor", m_fScaleFactor);
}

void CStarrySky::SetScaleFactor(float factor) {
    m_fScaleFactor = factor;
    for (CEarthObjectsGroup* group : {m_pConstellationLabels, m_pStarLabels, m_pBodyLabels})
        if (group) group->SetScaleFactor(factor);
    for (Ogre::Entity* stars : {m_pEarthModeStars, m_pStarrySkyModeStars, m_pConstellationStars})
        ApplyScaleFactor(stars);
    for (CLineRenderable* lines : {m_pFigureLines, m_pBoundaryLines}) {
        if (!lines) continue;
        lines->m_ScaleFactor = factor;
        lines->ApplyLineWidth();
    }
}

Ogre::Vector3 CStarrySky::GetObjectPosition(int objectID) const {
    for (const auto& [key, constellation] : m_Constellations)
        if (constellation->ids.count(objectID) > 0) return constellation->GetPosition();
    for (const std::shared_ptr<CStarPickObject>& star : m_StarPickObjects)
        if (star->ids.count(objectID) > 0)
            return (m_pSkyNode ? m_pSkyNode->getOrientation() : Ogre::Quaternion::IDENTITY) * star->GetPosition();
    for (const std::shared_ptr<CSpherePickObject>& body : m_BodyPickObjects)
        if (body->ids.count(objectID) > 0) return body->GetPosition();
    return Ogre::Vector3::ZERO;
}
