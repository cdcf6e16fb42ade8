// The themes' objects: what each loads and unloads through the scene
// controller, and what its content adds to the frame and to the start view.
#include "Project/earth/SceneTheme.h"

#include "Project/earth/Earth.h"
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

OrbisleTheme::OrbisleTheme() : SceneTheme("Orbisle", kIndex) {}
OrbisleTheme::~OrbisleTheme() = default;
void OrbisleTheme::Load(CEarth& earth) { earth.LoadOrbisleTheme(); }
void OrbisleTheme::Unload(CEarth& earth) { earth.UnloadOrbisleTheme(); }
void OrbisleTheme::UpdateLevelsOfDetail(float zoomScale, Ogre::Camera* camera) {
    UpdateLOD(m_pPeopleLOD.get(), zoomScale, camera);
}

void CalvaneTheme::Load(CEarth& earth) { earth.LoadCalvaneTheme(); }
void CalvaneTheme::Unload(CEarth& earth) { earth.GetAtmosphere().SetHeightReduction(false); }

void LumbraeTheme::Load(CEarth& earth) { earth.LoadLumbraeTheme(); }
void LumbraeTheme::Unload(CEarth& earth) { earth.UnloadLumbraeTheme(); }

TovrinTheme::TovrinTheme() : SceneTheme("Tovrin", kIndex) {}
TovrinTheme::~TovrinTheme() = default;
void TovrinTheme::Load(CEarth& earth) { earth.LoadTovrinTheme(); }
void TovrinTheme::Unload(CEarth& earth) { earth.UnloadTovrinTheme(); }
void TovrinTheme::AddStartPlaces(const CEarth& /*earth*/, std::vector<Ogre::Vector3>& places) const {
    AddRecordCentres(m_pAnimalsLOD.get(), places);
}
void TovrinTheme::UpdateLevelsOfDetail(float zoomScale, Ogre::Camera* camera) {
    UpdateLOD(m_pAnimalsLOD.get(), zoomScale, camera);
}

QuessaTheme::QuessaTheme() : SceneTheme("Quessa", kIndex) {}
QuessaTheme::~QuessaTheme() = default;
void QuessaTheme::Load(CEarth& earth) { earth.LoadQuessaTheme(); }
void QuessaTheme::Unload(CEarth& earth) { earth.UnloadQuessaTheme(); }

void QuessaTheme::AddStartPlaces(const CEarth& earth, std::vector<Ogre::Vector3>& places) const {
    // The ships where there are any, else the buildings.
    const std::size_t before = places.size();
    if (earth.m_pShipControl)
        for (const ShipState& ship : earth.m_pShipControl->m_Ships)
            if (ship.node) places.push_back(ship.node->_getDerivedPosition());
    if (places.size() == before) AddRecordCentres(m_pBuildingsLOD.get(), places);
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

HarrowinTheme::HarrowinTheme() : SceneTheme("Harrowin", kIndex) {}
HarrowinTheme::~HarrowinTheme() = default;
void HarrowinTheme::Load(CEarth& earth) { earth.LoadHarrowinTheme(); }
void HarrowinTheme::Unload(CEarth& earth) { earth.UnloadHarrowinTheme(); }
void HarrowinTheme::AddStartPlaces(const CEarth& /*earth*/, std::vector<Ogre::Vector3>& places) const {
    AddRecordCentres(m_pTreesLeavesLOD.get(), places);
}
void HarrowinTheme::UpdateLevelsOfDetail(float zoomScale, Ogre::Camera* camera) {
    // Crowns, branches, trunks.
    for (EarthEntitiesManager* manager : {m_pTreesLeavesLOD.get(), m_pTreesBranchesLOD.get(), m_pTreesTrunksLOD.get()})
        UpdateLOD(manager, zoomScale, camera);
}
