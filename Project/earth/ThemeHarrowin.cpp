// The Harrowin theme: forests in three merged level-of-detail layers (crowns,
// branches, trunks) and the grass, with the night lights off while it lasts.
#include "Project/earth/SceneTheme.h"

#include "Engine/FrameClock.h"
#include "Project/earth/GrassLoader.h"

#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/SceneLoader.h"
#include "Engine/util.h"
#include "FileUtils/FileUtils.h"
#include "Project/materials/EarthMaterialManager.h"
#include "Project/materials/LinearFog.h"
#include "Project/population/EarthEntitiesManager.h"
#include "Project/population/EarthGrass.h"
#include "Project/population/TreesEntityManager.h"

#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <memory>
#include <regex>
#include <vector>

namespace {

const char* const kHarrowinGroup = "Harrowin";
// The unload repeats these names in its own material and node patterns, so a change here has to be
// made there as well.
const char* const kTreeMaterials = "Trees.*|bb_.*_letter01";
const char* const kTreePickShapes = "HTRS_.*";
// Ogre draws lower queue groups first: the pole letters at 53 come before all the trees, then
// trunks at 96, branches at 97 and crowns at 98.
constexpr Ogre::uint8 kPoleLetterRenderQueue = 53;
constexpr Ogre::uint8 kCrownsRenderQueue = 98;
constexpr Ogre::uint8 kBranchesRenderQueue = 97;
constexpr Ogre::uint8 kTrunksRenderQueue = 96;

// With position 0, rfind can match only at the very start, so the rest of the text is not
// searched.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Rebuilds the entity's material from the template under its own name.
void UseTemplate(Ogre::Entity* entity, const char* templateName) {
    // An entity without sub-entities has no material whose name and group could be taken over.
    if (entity->getNumSubEntities() == 0) return;
    const Ogre::MaterialPtr& material = entity->getSubEntity(0)->getMaterial();
    if (material) CloneMaterial(templateName, material->getName(), material->getGroup());
}

// The first sub-entity's material of every merged entity of every level.
template <typename Visit>
void ForEachMergedMaterial(EarthEntitiesManager* manager, Visit visit) {
    // The managers are null between DeleteTreeManagers and the next load, and a null one is simply
    // passed over. A material shared by several merged entities is visited once for each of them,
    // so a visitor must bear being run again on the same material.
    if (!manager) return;
    for (const auto& level : manager->m_LODEntities)
        for (Ogre::Entity* entity : level)
            if (entity && entity->getNumSubEntities() > 0) visit(entity->getSubEntity(0)->getMaterial());
}

}  // namespace

HarrowinTheme::HarrowinTheme(SceneServices& scene) : SceneTheme("Harrowin", kIndex), m_Scene(scene) {}
HarrowinTheme::~HarrowinTheme() = default;

// The trees come before the material step, because the patterns there can only find materials that
// the scenes, caches and templates have already made. The fog entries come last, when the merged
// materials they act on exist.
void HarrowinTheme::LoadHarrowinTheme() {
    LoadEarthWithoutNightLights(m_Scene, m_bNightLights);

    ReplaceTreeManagers();
    LoadTrees();
    m_Scene.Grass().LoadGrass();

    if (CEarthMaterialManager* materials = m_Scene.Materials()) {
        materials->CreateScatteringMaterials(kTreeMaterials);
        materials->CreateDayNightSimpleMaterials(kTreeMaterials);
        materials->ApplyMaterialSet();
    }

    // The callback holds a pointer to this theme, so both entries must be gone before the theme
    // is. UnloadHarrowinTheme removes them by the same two names.
    const auto callback = [this](const EarthFogSettings& settings) { ApplyTreesFog(settings); };
    // Exactly one of the two entries gets true: the Default one in material mode 1, the Scattering
    // one in every other mode.
    m_Scene.AddFogSettings("Default.Trees", callback, m_Scene.MaterialMode() == 1);
    m_Scene.AddFogSettings("Scattering.Trees", callback, m_Scene.MaterialMode() != 1);
}

// The old managers are destroyed before the new ones are made, so two sets never exist side by
// side. Any raw pointer to a manager taken earlier is dead after this call.
void HarrowinTheme::ReplaceTreeManagers() {
    DeleteTreeManagers();
    Ogre::SceneManager* sceneManager = m_Scene.SceneManager();
    TuningControl* tuning = &m_Scene.Tuning();
    auto crowns = std::make_unique<TreesEntityManager>(sceneManager, tuning, "Trees");
    crowns->SetIntelAdapter(m_Scene.IntelAdapter());
    m_pTreesLeavesLOD = std::move(crowns);
    m_pTreesBranchesLOD = std::make_unique<TreesEntityManager>(sceneManager, tuning, "Trees");
    m_pTreesTrunksLOD = std::make_unique<EarthEntitiesManager>(sceneManager, tuning, "Trunks", 3);
}

void HarrowinTheme::DeleteTreeManagers() {
    m_pTreesLeavesLOD.reset();
    m_pTreesBranchesLOD.reset();
    m_pTreesTrunksLOD.reset();
}

void HarrowinTheme::LoadTrees() {
    // These are references to the members, not to the managers, so they follow when
    // ReplaceTreeManagers swaps in new objects further down. Plain pointers taken here would
    // dangle after a failed cache.
    std::unique_ptr<EarthEntitiesManager>& crowns = m_pTreesLeavesLOD;
    std::unique_ptr<EarthEntitiesManager>& branches = m_pTreesBranchesLOD;
    std::unique_ptr<EarthEntitiesManager>& trunks = m_pTreesTrunksLOD;
    if (!crowns || !branches || !trunks) ReplaceTreeManagers();

    Ogre::SceneManager* sceneManager = m_Scene.SceneManager();
    const bool intel = m_Scene.IntelAdapter();
    auto loader = m_Scene.MakeSceneLoader(kHarrowinGroup);
    auto load = [&](const char* scene) {
        // A missing scene leaves its part out; the theme loads the rest.
        try {
            loader->Load(scene, sceneManager);
            return true;
        } catch (const std::exception& error) {
            LogMessage(FormatString("%s: %s: %s", __PRETTY_FUNCTION__, scene, error.what()));
            return false;
        }
    };

    // The pole letters turn towards the camera.
    load("poles_letters.SSS");
    for (const auto& [name, node] : loader->m_LoadedNodes) {
        // getEntity throws on an unknown name, so a node without an entity of its own name is
        // skipped first.
        if (!StartsWith(name, "bb_") || !sceneManager->hasEntity(name)) continue;
        sceneManager->getEntity(name)->setRenderQueueGroup(kPoleLetterRenderQueue);
        m_Scene.AddPoleLetter(name, node);
    }

    load("trees_helpers.SSS");
    if (CObjectPicker* picker = m_Scene.Picker()) {
        // The list is the only record of what this theme gave the picker, so the old objects are
        // taken out before it is overwritten. The shapes must also be prepared before their nodes
        // are destroyed below.
        for (const auto& object : m_PickObjects) picker->RemoveObject(object);
        m_PickObjects = picker->PrepareObjects(kTreePickShapes, picker->m_pSceneManager, true);
    }
    // The pick shapes are for picking only: they never show.
    DestroySceneNodesMatching(kTreePickShapes);

    const std::string crownsCache = intel ? "TreesCrownsIntel.bin" : "TreesCrowns.bin";
    // The chain stops at the first failure: if the crowns load and the branches do not, the trunks
    // are not tried, and the crowns already read are dropped below.
    const bool cached = crowns->LoadCache(GetResourceFilePath(crownsCache), "TreeCrown", *loader) &&
                        branches->LoadCache(GetResourceFilePath("TreesBranches.bin"), "TreeCrown", *loader) &&
                        trunks->LoadCache(GetResourceFilePath("TreesTrunks.bin"), "TreeTrunk", *loader);

    if (!cached) {
        // Caches read before the one that failed would sit under the merge
        // with the same mesh names: every layer starts empty.
        ReplaceTreeManagers();
        load("trees.SSS");
        // The whole name must match: Trees_barks12_LOD0 passes, while Trees_barks12_LOD1 and
        // Trees_barks_LOD0 do not.
        static const std::regex trunk("Trees_barks[0-9]+_LOD0");
        const auto& children = sceneManager->getRootSceneNode()->getChildren();
        // A copy of the child list is walked, so that nodes attached to or detached from the root
        // during the loop cannot upset the iteration.
        const std::vector<Ogre::Node*> roots(children.begin(), children.end());
        for (Ogre::Node* child : roots) {
            const std::string name = child->getName();
            if (!StartsWith(name, "Trees") || !sceneManager->hasEntity(name)) continue;
            Ogre::Entity* entity = sceneManager->getEntity(name);
            // More than one sub-entity is only logged, and the entity still joins its layer, but
            // UseTemplate rebuilds the first one's material alone.
            if (entity->getNumSubEntities() != 1)
                LogMessage(FormatString("%s: %s has %u sub-entities", __PRETTY_FUNCTION__, name.c_str(),
                                        unsigned(entity->getNumSubEntities())));
            EarthEntitiesManager* layer = nullptr;
            if (StartsWith(name, "Trees_leaves")) {
                UseTemplate(entity, "TreeCrown");
                layer = crowns.get();
            } else if (StartsWith(name, "Trees_branches")) {
                UseTemplate(entity, "TreeCrown");
                layer = branches.get();
            } else if (std::regex_match(name, trunk)) {
                UseTemplate(entity, "TreeTrunk");
                layer = trunks.get();
            } else {
                continue;
            }
            layer->AddEntity(entity);
        }
    }

    // These settings wait until the cache question is settled, since managers swapped in after a
    // failed cache would lack anything set earlier.
    crowns->SetIntelAdapter(intel);
    crowns->SetRenderQueueGroup(kCrownsRenderQueue);
    crowns->m_UseLODs = true;
    // The branch layer is never drawn on Intel adapters.
    branches->m_Enabled = !intel;
    branches->SetRenderQueueGroup(kBranchesRenderQueue);
    branches->m_UseLODs = true;
    trunks->SetRenderQueueGroup(kTrunksRenderQueue);
    trunks->m_UseLODs = true;
    if (!cached) {
        crowns->CreateGeometry("Trees_leaves_EEM_");
        branches->CreateGeometry("Trees_braches_EEM_");
        trunks->CreateGeometry("Trees_trunks_EEM_");
    }
}

// Unlike the fog, the time also reaches a disabled layer.
void HarrowinTheme::UpdateTreesTime() {
    for (EarthEntitiesManager* manager :
         {m_pTreesLeavesLOD.get(), m_pTreesBranchesLOD.get(), m_pTreesTrunksLOD.get()}) {
        ForEachMergedMaterial(manager, [this](const Ogre::MaterialPtr& material) {
            Ogre::Pass* pass = FirstPass(material);
            // Ogre refuses to hand out vertex parameters for a pass without a vertex program, so
            // such passes are left alone.
            if (!pass || !pass->hasVertexProgram()) return;
            // Only the first advance of a frame moves the clock on.
            const float time = m_Scene.SceneClock().Advance();
            SetIfDeclared(pass->getVertexProgramParameters(), "time", time);
        });
    }
}

// Skips missing layers and disabled ones, such as the branches on Intel adapters.
void HarrowinTheme::ApplyTreesFog(const EarthFogSettings& settings) {
    for (EarthEntitiesManager* manager :
         {m_pTreesLeavesLOD.get(), m_pTreesTrunksLOD.get(), m_pTreesBranchesLOD.get()}) {
        if (!manager || !manager->m_Enabled) continue;
        ForEachMergedMaterial(manager, [&settings](const Ogre::MaterialPtr& material) {
            ApplyLinearFog(FirstPass(material), settings.colour, settings.start, settings.end, DepthCheckFog::Keep);
        });
    }
}

void HarrowinTheme::UnloadHarrowinTheme() {
    if (CObjectPicker* picker = m_Scene.Picker()) {
        for (const auto& object : m_PickObjects) picker->RemoveObject(object);
        picker->CycleList().clear();
    }
    // Cleared even without a picker, so that a later load does not try to remove stale objects.
    m_PickObjects.clear();

    m_Scene.RemovePoleLetters();

    m_Scene.RemoveFogSettings("Default.Trees");
    m_Scene.RemoveFogSettings("Scattering.Trees");

    m_Scene.Grass().DropGrass();
    DeleteTreeManagers();

    CEarthMaterialManager* materials = m_Scene.Materials();
    if (materials) materials->RemoveMaterials("Trees.*|Grass.*|bb_.*_letter01");
    DestroySceneNodesMatching("Trees.+|Grass.*|bb_.*_letter01|HTRS.*");

    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    // Destroying an unknown group throws, hence the test. The group goes after the managers,
    // materials and nodes that use its resources.
    if (groups.resourceGroupExists(kHarrowinGroup)) groups.destroyResourceGroup(kHarrowinGroup);
    m_Scene.DropThemeTuning();

    // The next theme loads the Earth with its night lights again.
    if (materials) materials->m_bNightLights = m_bNightLights;
    // If the night lights were off before the theme, the loaded Earth already suits the next one
    // and stays.
    if (m_bNightLights) m_Scene.UnloadEarth();
}
