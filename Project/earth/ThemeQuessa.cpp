// The Quessa theme: landmark buildings merged by level of detail with their
// pick shapes, the animated content of ThemeQuessaNodes.cpp, planes, ships and
// the buildings fog.
#include "Project/earth/Earth.h"

#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/SceneLoader.h"
#include "Engine/util.h"
#include "Project/materials/LinearFog.h"
#include "Project/materials/EarthMaterialManager.h"
#include "Project/population/EarthEntitiesManager.h"
#include "Project/population/Planes.h"
#include "Project/population/ShipControl.h"
#include "desktop/Text.h"

#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <memory>
#include <regex>

namespace {

const char* const kQuessaGroup = "Quessa";
const char* const kBuildingLevels = "Build_.*[0-9]+_LOD0";
const char* const kQuessaMaterialObjects = "Build_.*|Route_.*|Rotation_.*|Pump_.*|bb_.*_letter01";
const char* const kShipMaterialObjects = "Ship.*|Icebreaker.*";
const char* const kQuessaNodes =
    "HB_.*|Build_.*|Route_.*|Rotation_.*|Pump_.*|Plane.*|Traces_.*|Ship.*|Icebreaker.*|bb_.*_letter01";
// The building entities whose textures follow the map type.
const char* const kMapBuildings[] = {"Build_Africa", "Build_Asia",          "Build_Australia",
                                     "Build_Europe", "Build_North America", "Build_South America"};
const char* const kFogEntries[] = {"Default.Buildings", "Scattering.Buildings", "Default.Airplanes",
                                   "Scattering.Airplanes"};
constexpr std::uint8_t kBuildingsRenderQueue = 53;
constexpr int kShipWarmUpSteps = 100;
constexpr float kShipWarmUpStep = 0.03f;

// Loads one scene file; a missing or broken one leaves its part out.
void LoadScene(CSceneLoader& loader, const char* scene, Ogre::SceneManager* sceneManager) {
    try {
        loader.Load(scene, sceneManager);
    } catch (const std::exception& error) {
        LogMessage(FormatString("%s: %s: %s", __PRETTY_FUNCTION__, scene, error.what()));
    }
}

}  // namespace

void CEarth::LoadQuessaTheme() {
    QuessaTheme* quessa = FindThemeOf<QuessaTheme>();
    if (!quessa) return;
    LoadThemeTuning();
    if (!m_bEarthLoaded) LoadEarth();

    std::unique_ptr<EarthEntitiesManager>& buildings = quessa->m_pBuildingsLOD;
    buildings.reset();
    buildings = std::make_unique<EarthEntitiesManager>(m_pSceneMgr, &m_TuningControl, "Buildings", 2);

    auto loader = MakeSceneLoader(kQuessaGroup);
    LoadScene(*loader, "buildings_LOD.SSS", m_pSceneMgr);
    LoadScene(*loader, "poles_letters.SSS", m_pSceneMgr);
    loader->SetMapVariant("");
    loader->SetTextureSuffix("");

    // The buildings' finest level merged; the manager makes the coarser ones.
    const std::regex levels(kBuildingLevels);
    for (int index = 0; index < static_cast<int>(loader->m_LoadedNodes.size()); ++index) {
        Ogre::SceneNode* node = loader->GetLoadedNode(index);
        if (!node) continue;
        const std::string& name = node->getName();
        if (std::regex_match(name, levels) && m_pSceneMgr->hasEntity(name))
            buildings->AddEntity(m_pSceneMgr->getEntity(name));
    }
    buildings->SetRenderQueueGroup(kBuildingsRenderQueue);
    buildings->m_UseLODs = true;
    buildings->CreateGeometry("Build_EEM_");

    if (m_pPicker) {
        Ogre::SceneManager* scene = m_pPicker->m_pSceneManager;
        auto areas = m_pPicker->PrepareObjects("AS_.+", scene, true);
        auto routes = m_pPicker->PrepareObjects("HB_.*?route", scene, false);
        // A route's pick mesh "<building>_route" stands for the building: its
        // node, or the first numbered one.
        for (const auto& route : routes) {
            const auto* geometry = dynamic_cast<const CObjectPicker::CGeomObject*>(route.get());
            if (!geometry || !geometry->GetNode()) continue;
            std::string building = geometry->GetNode()->getName();
            if (building.size() >= 6) building.resize(building.size() - 6);
            if (!m_pSceneMgr->hasSceneNode(building)) building += "01";
            for (auto& object : m_pPicker->PrepareObjects(EscapeRegex(building), scene, false))
                quessa->m_PickObjects.push_back(object);
        }
        auto shapes = m_pPicker->PrepareObjects("HB_.*", scene, true);
        for (const auto* list : {&areas, &routes, &shapes})
            quessa->m_PickObjects.insert(quessa->m_PickObjects.end(), list->begin(), list->end());
    }

    if (m_pEarthMap)
        for (const char* name : kMapBuildings) m_pEarthMap->AddEntity(name);

    SetupFountainNoise();
    SetupQuessaNodes();
    SetupRotatingObjects();
    SetupRoutes();

    if (m_pMaterialManager) {
        m_pMaterialManager->CreateScatteringMaterials(kQuessaMaterialObjects);
        m_pMaterialManager->CreateDayNightSimpleMaterials(kQuessaMaterialObjects);
        m_pMaterialManager->ApplyMaterialSet();
    }

    CreatePlanes();
    if (m_pPlanes && m_pPicker) m_pPlanes->RegisterPickObjects(m_pPicker.get());
    AddQuessaFogSettings();
    LoadShips();
    UpdateScaleDependentAlpha(m_fZoomScale.load());
}

void CEarth::LoadShips() {
    auto loader = std::make_unique<CSceneLoader>();
    loader->SetResourceGroup(kQuessaGroup);
    LoadScene(*loader, "ships.SSS", m_pSceneMgr);

    m_pShipControl = std::make_unique<CShipControl>(m_pMainCamera, &m_TuningControl, m_pPicker.get());
    for (std::list<ShipState>* fleet : {&m_pShipControl->m_Ships, &m_pShipControl->m_Icebreakers})
        for (ShipState& ship : *fleet)
            if (ship.node) ship.node->setVisible(ship.shown, true);
    m_pShipControl->m_Paused = false;
    for (int step = 0; step < kShipWarmUpSteps; ++step) m_pShipControl->Update(kShipWarmUpStep);

    if (m_pMaterialManager) {
        m_pMaterialManager->CreateScatteringMaterials(kShipMaterialObjects);
        m_pMaterialManager->CreateDayNightSimpleMaterials(kShipMaterialObjects);
        m_pMaterialManager->ApplyMaterialSet();
    }
}

void CEarth::AddQuessaFogSettings() {
    const auto buildings = [this](const EarthFogSettings& settings) { ApplyBuildingsFog(settings); };
    m_Fog.AddFogSettings("Default.Buildings", buildings, m_nMaterialMode == 1);
    m_Fog.AddFogSettings("Scattering.Buildings", buildings, m_nMaterialMode != 1);
    if (!m_pPlanes) return;
    // The planes' entries follow the material mode like the buildings', so
    // that one range fogs them.
    const auto planes = [this](const EarthFogSettings& settings) {
        if (m_pPlanes) m_pPlanes->SetFogParameters(settings.start, settings.end, settings);
    };
    m_Fog.AddFogSettings("Default.Airplanes", planes, m_nMaterialMode == 1);
    m_Fog.AddFogSettings("Scattering.Airplanes", planes, m_nMaterialMode != 1);
}

void CEarth::ApplyBuildingsFog(const EarthFogSettings& settings) {
    const QuessaTheme* quessa = FindThemeOf<QuessaTheme>();
    if (!quessa) return;
    const auto fog = [&settings](Ogre::SceneNode* node) {
        // A node without an entity first has nothing to fog.
        if (!node || node->numAttachedObjects() == 0) return;
        auto* entity = dynamic_cast<Ogre::Entity*>(node->getAttachedObject(0));
        ApplyLinearFog(FirstPass(entity), settings.colour, settings.start, settings.end);
    };
    for (Ogre::SceneNode* node : quessa->m_FogNodes) fog(node);
    for (const RotatingNode& rotating : quessa->m_RotatingNodes) fog(rotating.node);
}

void CEarth::UnloadQuessaTheme() {
    QuessaTheme* quessa = FindThemeOf<QuessaTheme>();
    if (!quessa) return;
    for (const char* name : kFogEntries) m_Fog.RemoveFogSettings(name);

    if (m_pPicker) {
        for (const auto& object : quessa->m_PickObjects) m_pPicker->RemoveObject(object);
        m_pPicker->CycleList().clear();
    }
    quessa->m_PickObjects.clear();

    m_pShipControl.reset();
    DeleteRegistered(m_pPlanes);
    if (m_pEarthMap) m_pEarthMap->RemoveEntity("Build_.*");

    for (const auto& id : quessa->m_RotationSpeedLinks) ClearParameterLink(id);
    for (const auto& ids : quessa->m_NoiseLinks) ClearParameterLink(ids);
    for (const auto& ids : quessa->m_RouteColourLinks) ClearParameterLink(ids);
    quessa->m_RotationSpeedLinks.clear();
    quessa->m_NoiseLinks.clear();
    quessa->m_RouteColourLinks.clear();

    for (const std::string& name : m_PoleMarkerNames) m_BillBoards.RemoveNode(name);
    m_PoleMarkerNames.clear();
    quessa->m_RotatingNodes.clear();
    quessa->m_AnimationPlayers.clear();
    for (const auto& modifier : quessa->m_NodeModifiers) RemoveNodeModifier(modifier.get());
    quessa->m_NodeModifiers.clear();

    // The merged buildings' nodes are fog nodes too, and go with their
    // manager: the names are taken while the nodes still live.
    std::vector<std::string> fogNodeNames;
    fogNodeNames.reserve(quessa->m_FogNodes.size());
    for (Ogre::SceneNode* node : quessa->m_FogNodes) fogNodeNames.push_back(node->getName());
    quessa->m_FogNodes.clear();
    quessa->m_pBuildingsLOD.reset();
    for (const std::string& name : fogNodeNames)
        if (m_pSceneMgr->hasEntity(name)) m_pSceneMgr->destroyEntity(name);

    DestroySceneNodesMatching(kQuessaNodes);
    if (m_pMaterialManager) m_pMaterialManager->RemoveDeletedObjects();

    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    if (groups.resourceGroupExists(kQuessaGroup)) groups.destroyResourceGroup(kQuessaGroup);
    m_pThemeTuning.reset();
}
