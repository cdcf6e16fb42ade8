// The Quessa theme: landmark buildings merged by level of detail with their
// pick shapes, the animated content of ThemeQuessaNodes.cpp, planes, ships and
// the buildings fog.
#include "Project/earth/SceneTheme.h"

#include "Project/earth/EarthMap.h"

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

// Brings the theme's buildings, ships and planes into the scene and takes them out again. The load
// reads the scene files, merges the finest building meshes, registers pick shapes and runs four
// setup steps, which fill m_FogNodes, m_RotatingNodes, m_NodeModifiers and the link lists.
// ApplyBuildingsFog walks the first two of these whenever fog settings arrive. The unload goes
// from users to used: fog entries and parameter links first, then the objects they point to, then
// the nodes, and the resource group after them.
const char* const kQuessaGroup = "Quessa";
// Matched against the whole name, with a digit needed right before the level: "Build_Rome01_LOD0"
// is taken, "Build_Rome_LOD0" and "Build_Rome01_LOD1" are not.
const char* const kBuildingLevels = "Build_.*[0-9]+_LOD0";
const char* const kQuessaMaterialObjects = "Build_.*|Route_.*|Rotation_.*|Pump_.*|bb_.*_letter01";
const char* const kShipMaterialObjects = "Ship.*|Icebreaker.*";
// The unload destroys nodes by this pattern, so a new family of node names in the scenes needs its
// own branch here.
const char* const kQuessaNodes =
    "HB_.*|Build_.*|Route_.*|Rotation_.*|Pump_.*|Plane.*|Traces_.*|Ship.*|Icebreaker.*|bb_.*_letter01";
// The building entities whose textures follow the map type.
const char* const kMapBuildings[] = {"Build_Africa", "Build_Asia",          "Build_Australia",
                                     "Build_Europe", "Build_North America", "Build_South America"};
// UnloadQuessaTheme removes the entries by these names; they have to match the ones
// AddQuessaFogSettings registers.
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

QuessaTheme::QuessaTheme(SceneServices& scene)
    : SceneTheme("Quessa", kIndex), CTuningControlListener(&scene.Tuning()), m_Scene(scene) {}
QuessaTheme::~QuessaTheme() = default;

void QuessaTheme::LoadQuessaTheme() {
    m_Scene.LoadThemeTuning();
    if (!m_Scene.EarthLoaded()) m_Scene.LoadEarth();

    Ogre::SceneManager* sceneManager = m_Scene.SceneManager();
    std::unique_ptr<EarthEntitiesManager>& buildings = m_pBuildingsLOD;
    // The old manager goes before the new one is made. With the assignment alone, two managers
    // named "Buildings" would live on the same scene manager for a moment.
    buildings.reset();
    buildings = std::make_unique<EarthEntitiesManager>(sceneManager, &m_Scene.Tuning(), "Buildings", 2);

    auto loader = m_Scene.MakeSceneLoader(kQuessaGroup);
    LoadScene(*loader, "buildings_LOD.SSS", sceneManager);
    LoadScene(*loader, "poles_letters.SSS", sceneManager);
    loader->SetMapVariant("");
    loader->SetTextureSuffix("");

    // The buildings' finest level merged; the manager makes the coarser ones.
    const std::regex levels(kBuildingLevels);
    for (int index = 0; index < static_cast<int>(loader->m_LoadedNodes.size()); ++index) {
        Ogre::SceneNode* node = loader->GetLoadedNode(index);
        if (!node) continue;
        const std::string& name = node->getName();
        if (std::regex_match(name, levels) && sceneManager->hasEntity(name))
            buildings->AddEntity(sceneManager->getEntity(name));
    }
    buildings->SetRenderQueueGroup(kBuildingsRenderQueue);
    buildings->m_UseLODs = true;
    // The prefix starts with "Build", so SetupQuessaNodes treats the merged nodes as buildings,
    // gives them a render queue and adds them to m_FogNodes. The geometry therefore has to be made
    // before that step runs.
    buildings->CreateGeometry("Build_EEM_");

    if (CObjectPicker* picker = m_Scene.Picker()) {
        Ogre::SceneManager* scene = picker->m_pSceneManager;
        auto areas = picker->PrepareObjects("AS_.+", scene, true);
        auto routes = picker->PrepareObjects("HB_.*?route", scene, false);
        // A route's pick mesh "<building>_route" stands for the building: its
        // node, or the first numbered one.
        for (const auto& route : routes) {
            const auto* geometry = dynamic_cast<const CObjectPicker::CGeomObject*>(route.get());
            if (!geometry || !geometry->GetNode()) continue;
            std::string building = geometry->GetNode()->getName();
            // Cuts the six characters of "_route": "HB_Rome_route" becomes "HB_Rome", and if no
            // such node exists, "HB_Rome01" is tried. The size check keeps the unsigned
            // subtraction from wrapping on a shorter name.
            if (building.size() >= 6) building.resize(building.size() - 6);
            if (!sceneManager->hasSceneNode(building)) building += "01";
            // PrepareObjects takes a pattern, so the building's name is escaped to match
            // literally.
            for (auto& object : picker->PrepareObjects(EscapeRegex(building), scene, false))
                m_PickObjects.push_back(object);
        }
        auto shapes = picker->PrepareObjects("HB_.*", scene, true);
        for (const auto* list : {&areas, &routes, &shapes})
            m_PickObjects.insert(m_PickObjects.end(), list->begin(), list->end());
    }

    if (CEarthMap* map = m_Scene.Map())
        for (const char* name : kMapBuildings) map->AddEntity(name);

    // The order matters. SetupQuessaNodes and SetupRoutes both handle "Build_Bermudatriangle", and
    // the route's render queue has to be the one set last. All four steps come before
    // AddQuessaFogSettings, whose callback walks the node lists they fill.
    SetupFountainNoise();
    SetupQuessaNodes();
    SetupRotatingObjects();
    SetupRoutes();

    if (CEarthMaterialManager* materials = m_Scene.Materials()) {
        materials->CreateScatteringMaterials(kQuessaMaterialObjects);
        materials->CreateDayNightSimpleMaterials(kQuessaMaterialObjects);
        materials->ApplyMaterialSet();
    }

    // Made before AddQuessaFogSettings, which leaves out the Airplanes entries when there are no
    // planes.
    CPlanes* planes = m_Scene.CreatePlanes();
    if (planes && m_Scene.Picker()) planes->RegisterPickObjects(m_Scene.Picker());
    AddQuessaFogSettings();
    LoadShips();
    m_Scene.UpdateScaleDependentAlpha(m_Scene.ZoomScale());
}

void QuessaTheme::LoadShips() {
    auto loader = std::make_unique<CSceneLoader>();
    loader->SetResourceGroup(kQuessaGroup);
    LoadScene(*loader, "ships.SSS", m_Scene.SceneManager());

    m_Scene.SetShips(std::make_unique<CShipControl>(m_Scene.MainCamera(), &m_Scene.Tuning(), m_Scene.Picker()));
    CShipControl* ships = m_Scene.Ships();
    for (std::list<ShipState>* fleet : {&ships->m_Ships, &ships->m_Icebreakers})
        for (ShipState& ship : *fleet)
            if (ship.node) ship.node->setVisible(ship.shown, true);
    ships->m_Paused = false;
    // Runs the ships through 100 steps of 0.03, 3.0 in all, during the load, so that they are
    // already under way when the theme appears.
    for (int step = 0; step < kShipWarmUpSteps; ++step) ships->Update(kShipWarmUpStep);

    // The ships were not in the scene when LoadQuessaTheme made its materials, so they get the
    // same three steps here with their own pattern.
    if (CEarthMaterialManager* materials = m_Scene.Materials()) {
        materials->CreateScatteringMaterials(kShipMaterialObjects);
        materials->CreateDayNightSimpleMaterials(kShipMaterialObjects);
        materials->ApplyMaterialSet();
    }
}

void QuessaTheme::AddQuessaFogSettings() {
    const int mode = m_Scene.MaterialMode();
    const auto buildings = [this](const EarthFogSettings& settings) { ApplyBuildingsFog(settings); };
    // Mode 1 sets the flag on the Default entry, every other mode on the Scattering entry, so
    // exactly one of the pair has it.
    m_Scene.AddFogSettings("Default.Buildings", buildings, mode == 1);
    m_Scene.AddFogSettings("Scattering.Buildings", buildings, mode != 1);
    if (!m_Scene.Planes()) return;
    // The planes' entries follow the material mode like the buildings', so
    // that one range fogs them.
    const auto planes = [this](const EarthFogSettings& settings) {
        // The planes are looked up on each call instead of being captured, so the callback holds
        // no pointer that DeletePlanes could leave dangling.
        if (CPlanes* planes = m_Scene.Planes()) planes->SetFogParameters(settings.start, settings.end, settings);
    };
    m_Scene.AddFogSettings("Default.Airplanes", planes, mode == 1);
    m_Scene.AddFogSettings("Scattering.Airplanes", planes, mode != 1);
}

void QuessaTheme::ApplyBuildingsFog(const EarthFogSettings& settings) {
    const auto fog = [&settings](Ogre::SceneNode* node) {
        // A node without an entity first has nothing to fog.
        if (!node || node->numAttachedObjects() == 0) return;
        auto* entity = dynamic_cast<Ogre::Entity*>(node->getAttachedObject(0));
        ApplyLinearFog(FirstPass(entity), settings.colour, settings.start, settings.end);
    };
    for (Ogre::SceneNode* node : m_FogNodes) fog(node);
    for (const RotatingNode& rotating : m_RotatingNodes) fog(rotating.node);
}

void QuessaTheme::UnloadQuessaTheme() {
    for (const char* name : kFogEntries) m_Scene.RemoveFogSettings(name);

    if (CObjectPicker* picker = m_Scene.Picker()) {
        for (const auto& object : m_PickObjects) picker->RemoveObject(object);
        picker->CycleList().clear();
    }
    m_PickObjects.clear();

    m_Scene.SetShips(nullptr);
    m_Scene.DeletePlanes();
    if (CEarthMap* map = m_Scene.Map()) map->RemoveEntity("Build_.*");

    // The link callbacks hold raw pointers to noise modifiers and route entities. They have to be
    // cleared before m_NodeModifiers is emptied and the entities are destroyed below.
    for (const auto& id : m_RotationSpeedLinks) ClearParameterLink(id);
    for (const auto& ids : m_NoiseLinks) ClearParameterLink(ids);
    for (const auto& ids : m_RouteColourLinks) ClearParameterLink(ids);
    m_RotationSpeedLinks.clear();
    m_NoiseLinks.clear();
    m_RouteColourLinks.clear();

    m_Scene.RemovePoleLetters();
    m_RotatingNodes.clear();
    m_AnimationPlayers.clear();
    // Each modifier is taken off by its raw pointer while m_NodeModifiers still keeps it alive.
    for (const auto& modifier : m_NodeModifiers) m_Scene.RemoveNodeModifier(modifier.get());
    m_NodeModifiers.clear();

    // The merged buildings' nodes are fog nodes too, and go with their
    // manager: the names are taken while the nodes still live.
    std::vector<std::string> fogNodeNames;
    fogNodeNames.reserve(m_FogNodes.size());
    for (Ogre::SceneNode* node : m_FogNodes) fogNodeNames.push_back(node->getName());
    m_FogNodes.clear();
    m_pBuildingsLOD.reset();
    Ogre::SceneManager* sceneManager = m_Scene.SceneManager();
    // The check covers entities that went with the manager, and names listed twice:
    // "Build_Bermudatriangle" can enter m_FogNodes both as a building and as a route.
    for (const std::string& name : fogNodeNames)
        if (sceneManager->hasEntity(name)) sceneManager->destroyEntity(name);

    DestroySceneNodesMatching(kQuessaNodes);
    if (CEarthMaterialManager* materials = m_Scene.Materials()) materials->RemoveDeletedObjects();

    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    // Destroyed only after the entities and nodes that use its meshes and materials. The material
    // clones SetupRoutes makes are in this group and go with it. Ogre throws when asked to destroy
    // a group it does not know, hence the check.
    if (groups.resourceGroupExists(kQuessaGroup)) groups.destroyResourceGroup(kQuessaGroup);
    m_Scene.DropThemeTuning();
}
