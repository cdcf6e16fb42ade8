// The Tovrin theme: animals and coral reefs merged by level of detail, the
// pole letters and the pick shapes of animals, plants and reefs, on an Earth
// without night lights.
#include "Project/earth/SceneTheme.h"

#include "Project/earth/EarthMap.h"
#include "Project/earth/GrassLoader.h"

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
// The first group is greedy and stops at the last underscore: "Animals_Sea_Lion_D" gives
// "Animals_Sea_Lion". A name without a second underscore, such as "Animals_D", does not match.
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

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

TovrinTheme::TovrinTheme(SceneServices& scene) : SceneTheme("Tovrin", kIndex), m_Scene(scene) {}
TovrinTheme::~TovrinTheme() = default;

// The order counts: LoadAnimals collects the entity names that the map step below reads, and it
// creates the merged animals that the fog callbacks work on.
void TovrinTheme::LoadTovrinTheme() {
    // The flag goes back when the theme is left.
    LoadEarthWithoutNightLights(m_Scene, m_bNightLights);
    LoadAnimals();

    // The pick shapes are for picking only: they never show.
    m_PickObjects.clear();
    if (CObjectPicker* picker = m_Scene.Picker())
        m_PickObjects = picker->PrepareObjects(kTovrinPickShapes, picker->m_pSceneManager, true);
    // Runs after the picker has prepared its objects from these nodes, and also when there is no
    // picker, so that the shapes are gone from the scene either way.
    DestroySceneNodesMatching(kTovrinPickShapes);

    if (CEarthMap* map = m_Scene.Map())
        for (const std::string& name : m_MapEntityNames) map->AddEntity(name);

    if (CEarthMaterialManager* materials = m_Scene.Materials()) {
        materials->CreateScatteringMaterials(kTovrinMaterialSets);
        materials->CreateDayNightSimpleMaterials(kTovrinMaterialSets);
        materials->ApplyMaterialSet();
    }
    RegisterAnimalFogSettings();
}

// Builds the merged animals from the loaded scenes, sets the pole letters apart and notes which
// map entities the animal textures stand for. Geometry is created last, once every matching entity
// has been added.
void TovrinTheme::LoadAnimals() {
    Ogre::SceneManager* sceneManager = m_Scene.SceneManager();
    std::unique_ptr<EarthEntitiesManager>& animals = m_pAnimalsLOD;
    // The old manager must go first: the assignment alone would construct the new one, under the
    // same name, while the old one still lived.
    animals.reset();
    animals = std::make_unique<EarthEntitiesManager>(sceneManager, &m_Scene.Tuning(), kAnimalsManagerName,
                                                     kAnimalsLevels);

    auto loader = m_Scene.MakeSceneLoader(kTovrinGroup);
    for (const char* scene : kTovrinScenes) {
        // A missing scene leaves its part out; the theme loads the rest.
        try {
            // The try block stands inside the loop, so a failure in the first scene still lets the
            // second one load.
            loader->Load(scene, sceneManager);
        } catch (const std::exception& error) {
            LogMessage(FormatString("%s: %s: %s", __PRETTY_FUNCTION__, scene, error.what()));
        }
    }

    const std::regex merged(kMergedEntities);
    for (const auto& [name, node] : loader->m_LoadedNodes) {
        // Ogre throws when asked for an entity it does not have, so nodes without an entity of the
        // same name are passed over here.
        if (!node || !sceneManager->hasEntity(name)) continue;
        Ogre::Entity* entity = sceneManager->getEntity(name);
        if (std::regex_match(name, merged)) animals->AddEntity(entity);
        if (StartsWith(name, "bb_")) {
            entity->setRenderQueueGroup(kPoleLetterRenderQueue);
            m_Scene.AddPoleLetter(name, node);
        }
    }

    // The texture of an animal material is named after the animal and the
    // map: "Animals_<name>_<map letters>".
    const std::regex textureName(kAnimalTextures);
    for (const Ogre::MaterialPtr& material : loader->m_CreatedMaterials) {
        Ogre::Pass* pass = FirstPass(material);
        // Unit 0 is read below, so a material without a pass or a texture is left out.
        if (!pass || pass->getNumTextureUnitStates() == 0) continue;
        std::smatch match;
        const std::string texture = pass->getTextureUnitState(0)->getTextureName();
        if (!std::regex_match(texture, match, textureName)) continue;
        std::vector<std::string>& names = m_MapEntityNames;
        // Several materials can share one animal's texture, and the map should get each name once.
        if (std::find(names.begin(), names.end(), match[1].str()) == names.end()) names.push_back(match[1].str());
    }

    animals->SetRenderQueueGroup(kAnimalsRenderQueue);
    animals->m_UseLODs = true;
    animals->CreateGeometry(kAnimalsGeometryPrefix);
}

void TovrinTheme::RegisterAnimalFogSettings() {
    // The callback holds this theme's pointer, so both settings have to be removed before the
    // theme goes; UnloadTovrinTheme does that.
    const auto callback = [this](const EarthFogSettings& settings) { ApplyAnimalFog(settings); };
    // Exactly one of the two entries gets true: the default one in material mode 1, the scattering
    // one in every other mode.
    m_Scene.AddFogSettings(kDefaultAnimalFog, callback, m_Scene.MaterialMode() == 1);
    m_Scene.AddFogSettings(kScatteringAnimalFog, callback, m_Scene.MaterialMode() != 1);
}

void TovrinTheme::ApplyAnimalFog(const EarthFogSettings& settings) {
    // Between an unload and the next load there are no merged animals to colour.
    if (!m_pAnimalsLOD) return;
    for (const auto& level : m_pAnimalsLOD->m_LODEntities) {
        for (Ogre::Entity* entity : level)
            ApplyLinearFog(FirstPass(entity), settings.colour, settings.start, settings.end);
    }
}

// Takes back what LoadTovrinTheme put into the scene, the users of the nodes and materials before
// the nodes themselves.
void TovrinTheme::UnloadTovrinTheme() {
    // The grass kept from Orbisle has its cells among the nodes destroyed
    // below: it goes first, and Orbisle builds it again.
    m_Scene.Grass().DropGrass();

    m_MapEntityNames.clear();
    m_Scene.RemoveFogSettings(kDefaultAnimalFog);
    m_Scene.RemoveFogSettings(kScatteringAnimalFog);

    if (CObjectPicker* picker = m_Scene.Picker()) {
        for (const auto& object : m_PickObjects) picker->RemoveObject(object);
        picker->CycleList().clear();
    }
    m_PickObjects.clear();

    CEarthMaterialManager* materials = m_Scene.Materials();
    if (CEarthMap* map = m_Scene.Map()) map->RemoveEntity(kTovrinMapEntities);
    if (materials) materials->RemoveMaterials(kTovrinMaterialsRemoved);

    // AddPoleLetter was given node pointers, and those nodes match the pattern destroyed below, so
    // the letters are removed first.
    m_Scene.RemovePoleLetters();

    m_pAnimalsLOD.reset();

    DestroySceneNodesMatching(kTovrinNodesDestroyed);
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    // Ogre throws when told to destroy a group that does not exist, for instance when no scene
    // created it.
    if (groups.resourceGroupExists(kTovrinGroup)) groups.destroyResourceGroup(kTovrinGroup);
    m_Scene.DropThemeTuning();

    if (materials) materials->m_bNightLights = m_bNightLights;
    // The Earth in place was loaded without night lights. If they were on before, it is unloaded
    // so that the next theme does not inherit it.
    if (m_bNightLights) m_Scene.UnloadEarth();
}
