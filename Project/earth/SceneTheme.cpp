// The themes' objects: what each adds to the frame and to the start view;
// the Calvane theme, which has no content of its own. Each other theme's
// loading and unloading is in its own file.
#include "Project/earth/SceneTheme.h"
#include "Project/materials/EarthMaterialManager.h"

#include "Project/population/EarthEntitiesManager.h"
#include "Project/population/ShipControl.h"

#include <OgreSceneNode.h>

namespace {

// The centres of the manager's merged records that lie anywhere.
void AddRecordCentres(const EarthEntitiesManager* manager, std::vector<Ogre::Vector3>& places) {
    if (!manager) return;
    for (const auto& group : manager->m_Records)
        for (const auto& record : group)
            if (record.worldBounds.isFinite()) places.push_back(record.worldBounds.getCenter());
}

void UpdateLOD(EarthEntitiesManager* manager, float zoomScale, Ogre::Camera* camera) {
    if (manager && camera) manager->UpdateLOD(zoomScale, camera);
}

}  // namespace

SceneTheme::~SceneTheme() = default;

Ogre::Vector3 SceneTheme::StartPlace(const Ogre::Vector3& sunDirection) const {
    // Of the places where the content stands, the one where the Sun stands
    // highest: content on the night side would not be made out.
    std::vector<Ogre::Vector3> places;
    AddStartPlaces(places);
    Ogre::Vector3 best = Ogre::Vector3::ZERO;
    float highest = -2.0f;
    for (const Ogre::Vector3& place : places) {
        if (place.isZeroLength()) continue;
        const float height = place.normalisedCopy().dotProduct(sunDirection);
        if (height > highest) {
            highest = height;
            best = place;
        }
    }
    return best;
}

void OrbisleTheme::UpdateLevelsOfDetail(float zoomScale, Ogre::Camera* camera) {
    UpdateLOD(m_pPeopleLOD.get(), zoomScale, camera);
}

void CalvaneTheme::LoadCalvaneTheme() {
    m_Scene.LoadTuningValues();
    if (!m_Scene.EarthLoaded()) m_Scene.LoadEarth();
    m_Scene.SetHeightReduction(true);
}

void CalvaneTheme::Unload() { m_Scene.SetHeightReduction(false); }

void TovrinTheme::AddStartPlaces(std::vector<Ogre::Vector3>& places) const {
    AddRecordCentres(m_pAnimalsLOD.get(), places);
}
void TovrinTheme::UpdateLevelsOfDetail(float zoomScale, Ogre::Camera* camera) {
    UpdateLOD(m_pAnimalsLOD.get(), zoomScale, camera);
}

void QuessaTheme::AddStartPlaces(std::vector<Ogre::Vector3>& places) const {
    // The buildings where there are any, else the ships. The buildings always
    // show; the ships only with the object types on.
    const std::size_t before = places.size();
    AddRecordCentres(m_pBuildingsLOD.get(), places);
    if (places.size() != before) return;
    if (const CShipControl* ships = m_Scene.Ships())
        for (const ShipState& ship : ships->m_Ships)
            if (ship.node) places.push_back(ship.node->_getDerivedPosition());
}

void QuessaTheme::UpdateContent(float dt, float speedFactor) {
    UpdateRotatingNodes(dt, speedFactor);
    UpdateAnimationPlayers(speedFactor);
}

void QuessaTheme::UpdateRotatingNodes(float dt, float speedFactor) {
    for (const RotatingNode& entry : m_RotatingNodes)
        if (entry.node) entry.node->yaw(Ogre::Radian(dt * speedFactor * entry.speed), Ogre::Node::TS_LOCAL);
}

void QuessaTheme::UpdateAnimationPlayers(float speedFactor) {
    for (const auto& player : m_AnimationPlayers) {
        player->m_Clock.SetSpeed(speedFactor);
        player->Update();
    }
}

void QuessaTheme::UpdateLevelsOfDetail(float zoomScale, Ogre::Camera* camera) {
    UpdateLOD(m_pBuildingsLOD.get(), zoomScale, camera);
}

void HarrowinTheme::AddStartPlaces(std::vector<Ogre::Vector3>& places) const {
    AddRecordCentres(m_pTreesLeavesLOD.get(), places);
}
void HarrowinTheme::UpdateLevelsOfDetail(float zoomScale, Ogre::Camera* camera) {
    // Crowns, branches, trunks.
    for (EarthEntitiesManager* manager : {m_pTreesLeavesLOD.get(), m_pTreesBranchesLOD.get(), m_pTreesTrunksLOD.get()})
        UpdateLOD(manager, zoomScale, camera);
}

void LoadEarthWithoutNightLights(SceneServices& scene, bool& nightLights) {
    CEarthMaterialManager* materials = scene.Materials();
    nightLights = materials && materials->m_bNightLights;
    if (materials) materials->m_bNightLights = false;
    // The Earth comes again below, without its night-light materials.
    if (nightLights) scene.UnloadEarth();

    scene.LoadThemeTuning();
    if (!scene.EarthLoaded()) scene.LoadEarth();
}
