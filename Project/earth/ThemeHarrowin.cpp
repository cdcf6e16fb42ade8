// The Harrowin theme: forests in three merged level-of-detail layers (crowns,
// branches, trunks) and the grass, with the night lights off while it lasts.
#include "Project/earth/Earth.h"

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
const char* const kTreeMaterials = "Trees.*|bb_.*_letter01";
const char* const kTreePickShapes = "HTRS_.*";
constexpr Ogre::uint8 kPoleLetterRenderQueue = 53;
constexpr Ogre::uint8 kCrownsRenderQueue = 98;
constexpr Ogre::uint8 kBranchesRenderQueue = 97;
constexpr Ogre::uint8 kTrunksRenderQueue = 96;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Rebuilds the entity's material from the template under its own name.
void UseTemplate(Ogre::Entity* entity, const char* templateName) {
    if (entity->getNumSubEntities() == 0) return;
    const Ogre::MaterialPtr& material = entity->getSubEntity(0)->getMaterial();
    if (material) CloneMaterial(templateName, material->getName(), material->getGroup());
}

// The first sub-entity's material of every merged entity of every level.
template <typename Visit>
void ForEachMergedMaterial(EarthEntitiesManager* manager, Visit visit) {
    if (!manager) return;
    for (const auto& level : manager->m_LODEntities)
        for (Ogre::Entity* entity : level)
            if (entity && entity->getNumSubEntities() > 0) visit(entity->getSubEntity(0)->getMaterial());
}

}  // namespace

void CEarth::LoadHarrowinTheme() {
    HarrowinTheme* harrowin = FindThemeOf<HarrowinTheme>();
    if (!harrowin) return;
    harrowin->m_bNightLights = m_pMaterialManager && m_pMaterialManager->m_bNightLights;
    if (m_pMaterialManager) m_pMaterialManager->m_bNightLights = false;
    // The Earth comes again below, without its night-light materials.
    if (harrowin->m_bNightLights) UnloadEarth();

    LoadThemeTuning();
    if (!m_bEarthLoaded) LoadEarth();

    ReplaceTreeManagers();
    LoadTrees();
    LoadGrass();

    if (m_pMaterialManager) {
        m_pMaterialManager->CreateScatteringMaterials(kTreeMaterials);
        m_pMaterialManager->CreateDayNightSimpleMaterials(kTreeMaterials);
        m_pMaterialManager->ApplyMaterialSet();
    }

    const auto callback = [this](const EarthFogSettings& settings) { ApplyTreesFog(settings); };
    m_Fog.AddFogSettings("Default.Trees", callback, m_nMaterialMode == 1);
    m_Fog.AddFogSettings("Scattering.Trees", callback, m_nMaterialMode != 1);
}

void CEarth::ReplaceTreeManagers() {
    HarrowinTheme* harrowin = FindThemeOf<HarrowinTheme>();
    if (!harrowin) return;
    DeleteTreeManagers();
    auto crowns = std::make_unique<TreesEntityManager>(m_pSceneMgr, &m_TuningControl, "Trees");
    crowns->SetIntelAdapter(m_bIntelAdapter);
    harrowin->m_pTreesLeavesLOD = std::move(crowns);
    harrowin->m_pTreesBranchesLOD = std::make_unique<TreesEntityManager>(m_pSceneMgr, &m_TuningControl, "Trees");
    harrowin->m_pTreesTrunksLOD = std::make_unique<EarthEntitiesManager>(m_pSceneMgr, &m_TuningControl, "Trunks", 3);
}

void CEarth::DeleteTreeManagers() {
    HarrowinTheme* harrowin = FindThemeOf<HarrowinTheme>();
    if (!harrowin) return;
    harrowin->m_pTreesLeavesLOD.reset();
    harrowin->m_pTreesBranchesLOD.reset();
    harrowin->m_pTreesTrunksLOD.reset();
}

void CEarth::LoadTrees() {
    HarrowinTheme* harrowin = FindThemeOf<HarrowinTheme>();
    if (!harrowin) return;
    std::unique_ptr<EarthEntitiesManager>& crowns = harrowin->m_pTreesLeavesLOD;
    std::unique_ptr<EarthEntitiesManager>& branches = harrowin->m_pTreesBranchesLOD;
    std::unique_ptr<EarthEntitiesManager>& trunks = harrowin->m_pTreesTrunksLOD;
    if (!crowns || !branches || !trunks) ReplaceTreeManagers();

    auto loader = MakeSceneLoader(kHarrowinGroup);
    auto load = [&](const char* scene) {
        // A missing scene leaves its part out; the theme loads the rest.
        try {
            loader->Load(scene, m_pSceneMgr);
            return true;
        } catch (const std::exception& error) {
            LogMessage(FormatString("%s: %s: %s", __PRETTY_FUNCTION__, scene, error.what()));
            return false;
        }
    };

    // The pole letters turn towards the camera.
    load("poles_letters.SSS");
    Ogre::SceneNode* cameraNode = CameraNode();
    for (const auto& [name, node] : loader->m_LoadedNodes) {
        if (!StartsWith(name, "bb_") || !m_pSceneMgr->hasEntity(name)) continue;
        m_PoleMarkerNames.push_back(name);
        m_pSceneMgr->getEntity(name)->setRenderQueueGroup(kPoleLetterRenderQueue);
        if (node && cameraNode) m_BillBoards.m_Entries.push_back({node, cameraNode, node->getOrientation(), 1});
    }

    load("trees_helpers.SSS");
    if (m_pPicker) {
        for (const auto& object : harrowin->m_PickObjects) m_pPicker->RemoveObject(object);
        harrowin->m_PickObjects = m_pPicker->PrepareObjects(kTreePickShapes, m_pPicker->m_pSceneManager, true);
    }
    // The pick shapes are for picking only: they never show.
    DestroySceneNodesMatching(kTreePickShapes);

    const std::string crownsCache = m_bIntelAdapter ? "TreesCrownsIntel.bin" : "TreesCrowns.bin";
    const bool cached = crowns->LoadCache(GetResourceFilePath(crownsCache), "TreeCrown", *loader) &&
                        branches->LoadCache(GetResourceFilePath("TreesBranches.bin"), "TreeCrown", *loader) &&
                        trunks->LoadCache(GetResourceFilePath("TreesTrunks.bin"), "TreeTrunk", *loader);

    if (!cached) {
        // Caches read before the one that failed would sit under the merge
        // with the same mesh names: every layer starts empty.
        ReplaceTreeManagers();
        load("trees.SSS");
        static const std::regex trunk("Trees_barks[0-9]+_LOD0");
        const auto& children = m_pSceneMgr->getRootSceneNode()->getChildren();
        const std::vector<Ogre::Node*> roots(children.begin(), children.end());
        for (Ogre::Node* child : roots) {
            const std::string name = child->getName();
            if (!StartsWith(name, "Trees") || !m_pSceneMgr->hasEntity(name)) continue;
            Ogre::Entity* entity = m_pSceneMgr->getEntity(name);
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

    crowns->SetIntelAdapter(m_bIntelAdapter);
    crowns->SetRenderQueueGroup(kCrownsRenderQueue);
    crowns->m_UseLODs = true;
    // The branch layer is never drawn on Intel adapters.
    branches->m_Enabled = !m_bIntelAdapter;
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

void CEarth::UpdateTreesTime() {
    const HarrowinTheme* harrowin = FindThemeOf<HarrowinTheme>();
    if (!harrowin) return;
    for (EarthEntitiesManager* manager : {harrowin->m_pTreesLeavesLOD.get(), harrowin->m_pTreesBranchesLOD.get(),
                                          harrowin->m_pTreesTrunksLOD.get()}) {
        ForEachMergedMaterial(manager, [this](const Ogre::MaterialPtr& material) {
            Ogre::Pass* pass = FirstPass(material);
            if (!pass || !pass->hasVertexProgram()) return;
            // Only the first advance of a frame moves the clock on.
            const float time = m_SceneClock.Advance();
            SetIfDeclared(pass->getVertexProgramParameters(), "time", time);
        });
    }
}

void CEarth::ApplyTreesFog(const EarthFogSettings& settings) {
    const HarrowinTheme* harrowin = FindThemeOf<HarrowinTheme>();
    if (!harrowin) return;
    for (EarthEntitiesManager* manager : {harrowin->m_pTreesLeavesLOD.get(), harrowin->m_pTreesTrunksLOD.get(),
                                          harrowin->m_pTreesBranchesLOD.get()}) {
        if (!manager || !manager->m_Enabled) continue;
        ForEachMergedMaterial(manager, [&settings](const Ogre::MaterialPtr& material) {
            ApplyLinearFog(FirstPass(material), settings.colour, settings.start, settings.end, DepthCheckFog::Keep);
        });
    }
}

void CEarth::UnloadHarrowinTheme() {
    HarrowinTheme* harrowin = FindThemeOf<HarrowinTheme>();
    if (!harrowin) return;
    if (m_pPicker) {
        for (const auto& object : harrowin->m_PickObjects) m_pPicker->RemoveObject(object);
        m_pPicker->CycleList().clear();
    }
    harrowin->m_PickObjects.clear();

    for (const std::string& name : m_PoleMarkerNames) m_BillBoards.RemoveNode(name);
    m_PoleMarkerNames.clear();

    m_Fog.RemoveFogSettings("Default.Trees");
    m_Fog.RemoveFogSettings("Scattering.Trees");

    m_pGrass.reset();
    DeleteTreeManagers();

    if (m_pMaterialManager) m_pMaterialManager->RemoveMaterials("Trees.*|Grass.*|bb_.*_letter01");
    DestroySceneNodesMatching("Trees.+|Grass.*|bb_.*_letter01|HTRS.*");

    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    if (groups.resourceGroupExists(kHarrowinGroup)) groups.destroyResourceGroup(kHarrowinGroup);
    m_pThemeTuning.reset();

    // The next theme loads the Earth with its night lights again.
    if (m_pMaterialManager) m_pMaterialManager->m_bNightLights = harrowin->m_bNightLights;
    if (harrowin->m_bNightLights) UnloadEarth();
}
