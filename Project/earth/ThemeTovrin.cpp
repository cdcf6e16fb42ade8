// The Tovrin theme: animals and coral reefs merged by level of detail, the
// pole letters and the pick shapes of animals, plants and reefs, on an Earth
// without night lights.
#include "Project/earth/Earth.h"

#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/SceneLoader.h"
#include "Engine/util.h"
#include "Project/materials/LinearFog.h"
#include "Project/materials/EarthMaterialManager.h"
#include "Project/population/EarthEntitiesManager.h"
#include "Project/population/EarthGrass.h"
#include "desktop/Text.h"

#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <memory>
#include <regex>

namespace {

const char* const kTovrinGroup = "Tovrin";
const char* const kTovrinScenes[] = {"animals_LOD.SSS", "poles_letters.SSS"};
const char* const kAnimalsManagerName = "Animals";
constexpr unsigned kAnimalsLevels = 3;
const char* const kAnimalsGeometryPrefix = "Animals_EEM_";
// The first level of every animal and reef; the manager finds the others by
// their level number.
const char* const kMergedEntities = "(Animals|Coralreef)_.*[0-9]+_LOD0";
const char* const kAnimalTextures = "(Animals_.*)_.*";
const char* const kTovrinPickShapes = "HA_.+|HPLT_.+|HCRL_.+";
const char* const kTovrinMaterialSets = "Animals.+|bb_.*_letter01|Trees.*|Grass.*|Coralreefs.*";
const char* const kTovrinMapEntities = "Animals_.*";
const char* const kTovrinMaterialsRemoved = "Animals.+|bb_.*_letter01|Trees.*|Coralreefs.*|Grass.*";
const char* const kTovrinNodesDestroyed = "HA_.+|HPLT_.+|HCRL_.+|Animals.+|bb_.*_letter01|Trees.+|Coral.+|Grass.+";
const char* const kDefaultAnimalFog = "Default.Animals";
const char* const kScatteringAnimalFog = "Scattering.Animals";
constexpr Ogre::uint8 kPoleLetterRenderQueue = 53;
constexpr std::uint8_t kAnimalsRenderQueue = 98;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

void CEarth::LoadTovrinTheme() {
    TovrinTheme* tovrin = FindThemeOf<TovrinTheme>();
    if (!tovrin) return;
    // The theme shows the Earth without night lights; the flag goes back
    // when the theme is left.
    tovrin->m_bNightLights = m_pMaterialManager && m_pMaterialManager->m_bNightLights;
    if (m_pMaterialManager) m_pMaterialManager->m_bNightLights = false;
    if (tovrin->m_bNightLights) UnloadEarth();

    LoadThemeTuning();
    if (!m_bEarthLoaded) LoadEarth();
    LoadAnimals();

    // The pick shapes are for picking only: they never show.
    tovrin->m_PickObjects.clear();
    if (m_pPicker) tovrin->m_PickObjects = m_pPicker->PrepareObjects(kTovrinPickShapes, m_pPicker->m_pSceneManager, true);
    DestroySceneNodesMatching(kTovrinPickShapes);

    if (m_pEarthMap)
        for (const std::string& name : tovrin->m_MapEntityNames) m_pEarthMap->AddEntity(name);

    if (m_pMaterialManager) {
        m_pMaterialManager->CreateScatteringMaterials(kTovrinMaterialSets);
        m_pMaterialManager->CreateDayNightSimpleMaterials(kTovrinMaterialSets);
        m_pMaterialManager->ApplyMaterialSet();
    }
    RegisterAnimalFogSettings();
}

void CEarth::LoadAnimals() {
    TovrinTheme* tovrin = FindThemeOf<TovrinTheme>();
    if (!tovrin) return;
    std::unique_ptr<EarthEntitiesManager>& animals = tovrin->m_pAnimalsLOD;
    animals.reset();
    animals = std::make_unique<EarthEntitiesManager>(m_pSceneMgr, &m_TuningControl, kAnimalsManagerName, kAnimalsLevels);

    auto loader = MakeSceneLoader(kTovrinGroup);
    for (const char* scene : kTovrinScenes) {
        // A missing scene leaves its part out; the theme loads the rest.
        try {
            loader->Load(scene, m_pSceneMgr);
        } catch (const std::exception& error) {
            LogMessage(FormatString("%s: %s: %s", __PRETTY_FUNCTION__, scene, error.what()));
        }
    }

    const std::regex merged(kMergedEntities);
    Ogre::SceneNode* cameraNode = CameraNode();
    for (const auto& [name, node] : loader->m_LoadedNodes) {
        if (!node || !m_pSceneMgr->hasEntity(name)) continue;
        Ogre::Entity* entity = m_pSceneMgr->getEntity(name);
        if (std::regex_match(name, merged)) animals->AddEntity(entity);
        if (StartsWith(name, "bb_")) {
            m_PoleMarkerNames.push_back(name);
            entity->setRenderQueueGroup(kPoleLetterRenderQueue);
            if (cameraNode) m_BillBoards.m_Entries.push_back({node, cameraNode, node->getOrientation(), 1});
        }
    }

    // The texture of an animal material is named after the animal and the
    // map: "Animals_<name>_<map letters>".
    const std::regex textureName(kAnimalTextures);
    for (const Ogre::MaterialPtr& material : loader->m_CreatedMaterials) {
        Ogre::Pass* pass = FirstPass(material);
        if (!pass || pass->getNumTextureUnitStates() == 0) continue;
        std::smatch match;
        const std::string texture = pass->getTextureUnitState(0)->getTextureName();
        if (!std::regex_match(texture, match, textureName)) continue;
        std::vector<std::string>& names = tovrin->m_MapEntityNames;
        if (std::find(names.begin(), names.end(), match[1].str()) == names.end()) names.push_back(match[1].str());
    }

    animals->SetRenderQueueGroup(kAnimalsRenderQueue);
    animals->m_UseLODs = true;
    animals->CreateGeometry(kAnimalsGeometryPrefix);
}

void CEarth::RegisterAnimalFogSettings() {
    const auto callback = [this](const EarthFogSettings& settings) { ApplyAnimalFog(settings); };
    m_Fog.AddFogSettings(kDefaultAnimalFog, callback, m_nMaterialMode == 1);
    m_Fog.AddFogSettings(kScatteringAnimalFog, callback, m_nMaterialMode != 1);
}

void CEarth::ApplyAnimalFog(const EarthFogSettings& settings) {
    const TovrinTheme* tovrin = FindThemeOf<TovrinTheme>();
    if (!tovrin || !tovrin->m_pAnimalsLOD) return;
    for (const auto& level : tovrin->m_pAnimalsLOD->m_LODEntities) {
        for (Ogre::Entity* entity : level)
            ApplyLinearFog(FirstPass(entity), settings.colour, settings.start, settings.end);
    }
}

void CEarth::UnloadTovrinTheme() {
    TovrinTheme* tovrin = FindThemeOf<TovrinTheme>();
    if (!tovrin) return;
    // The grass kept from Orbisle has its cells among the nodes destroyed
    // below: it goes first, and Orbisle builds it again.
    m_pGrass.reset();

    tovrin->m_MapEntityNames.clear();
    m_Fog.RemoveFogSettings(kDefaultAnimalFog);
    m_Fog.RemoveFogSettings(kScatteringAnimalFog);

    if (m_pPicker) {
        for (const auto& object : tovrin->m_PickObjects) m_pPicker->RemoveObject(object);
        m_pPicker->CycleList().clear();
    }
    tovrin->m_PickObjects.clear();

    if (m_pEarthMap) m_pEarthMap->RemoveEntity(kTovrinMapEntities);
    if (m_pMaterialManager) m_pMaterialManager->RemoveMaterials(kTovrinMaterialsRemoved);

    for (const std::string& name : m_PoleMarkerNames) m_BillBoards.RemoveNode(name);
    m_PoleMarkerNames.clear();

    tovrin->m_pAnimalsLOD.reset();

    DestroySceneNodesMatching(kTovrinNodesDestroyed);
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    if (groups.resourceGroupExists(kTovrinGroup)) groups.destroyResourceGroup(kTovrinGroup);
    m_pThemeTuning.reset();

    if (m_pMaterialManager) m_pMaterialManager->m_bNightLights = tovrin->m_bNightLights;
    if (tovrin->m_bNightLights) UnloadEarth();
}
