// The Orbisle theme, the one the program starts in: people and the pole
// letters on the globe, fogged like the Earth.
#include "Project/earth/SceneTheme.h"

#include "Project/earth/EarthMap.h"
#include "Project/earth/GrassLoader.h"

#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/SceneLoader.h"
#include "Engine/util.h"
#include "Project/materials/EarthMaterialManager.h"
#include "Project/materials/LinearFog.h"
#include "Project/population/EarthEntitiesManager.h"
#include "desktop/Text.h"

#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <regex>

namespace {

const char* const kOrbisleGroup = "Orbisle";
// The grass scene's resources, in either theme.
const char* const kGrassGroup = "Harrowin";
const char* const kOrbisleScenes[] = {"people.SSS", "poles_letters.SSS"};
const char* const kPeoplePattern = "People_.*";
// What every name of the pattern starts with.
const char* const kPeoplePrefix = "People_";
const char* const kPeoplePickShapes = "HPPL_.+";
const char* const kPoleLetterPattern = "bb_.*_letter01";
constexpr Ogre::uint8 kPoleLetterRenderQueue = 53;
constexpr Ogre::uint8 kPeopleRenderQueue = 98;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Fogs the first pass of technique 0 of every material of the entity.
void ApplyEntityFog(const Ogre::ColourValue& colour, Ogre::Entity* entity, float start, float end) {
    if (!entity) return;
    for (size_t i = 0; i < entity->getNumSubEntities(); ++i) {
        ApplyLinearFog(FirstPass(entity->getSubEntity(i)->getMaterial()), colour, start, end, DepthCheckFog::Keep);
    }
}

}  // namespace

OrbisleTheme::OrbisleTheme(SceneServices& scene) : SceneTheme("Orbisle", kIndex), m_Scene(scene) {}
OrbisleTheme::~OrbisleTheme() = default;

void OrbisleTheme::LoadOrbisleTheme() {
    m_Scene.LoadThemeTuning();
    if (!m_Scene.EarthLoaded()) m_Scene.LoadEarth();
    // The languages' pick shapes; kept so that leaving the theme takes them out.
    for (auto& object : m_Scene.LoadHelpers("languages")) m_PickObjects.push_back(object);

    Ogre::SceneManager* sceneManager = m_Scene.SceneManager();
    auto loader = m_Scene.MakeSceneLoader(kOrbisleGroup);
    for (const char* scene : kOrbisleScenes) {
        // A missing scene leaves its part out; the theme loads the rest.
        try {
            loader->Load(scene, sceneManager);
        } catch (const std::exception& error) {
            LogMessage(FormatString("%s: %s: %s", __PRETTY_FUNCTION__, scene, error.what()));
        }
    }

    for (const auto& [name, node] : loader->m_LoadedNodes) {
        if (!node || !sceneManager->hasEntity(name)) continue;
        Ogre::Entity* entity = sceneManager->getEntity(name);
        if (StartsWith(name, "bb_")) {
            entity->setRenderQueueGroup(kPoleLetterRenderQueue);
            m_Scene.AddPoleLetter(name, node);
        } else {
            entity->setRenderQueueGroup(kPeopleRenderQueue);
        }
    }

    FollowMapWithPeople(*loader);

    // The people's pick shapes are for picking only: they never show.
    if (CObjectPicker* picker = m_Scene.Picker()) {
        for (auto& object : picker->PrepareObjects(kPeoplePickShapes, picker->m_pSceneManager, true))
            m_PickObjects.push_back(object);
    }
    DestroySceneNodesMatching(kPeoplePickShapes);

    if (CEarthMaterialManager* materials = m_Scene.Materials()) {
        materials->CreateScatteringMaterials(kPeoplePattern);
        materials->CreateDayNightSimpleMaterials(kPeoplePattern);
        materials->ApplyMaterialSet();
    }

    // The grass, drawn with the people and the pole letters.
    m_Scene.Grass().LoadOrbisleGrass();

    RegisterPeopleFogSettings();
    m_Scene.UpdateScaleDependentAlpha(m_Scene.ZoomScale());
}

void OrbisleTheme::FollowMapWithPeople(const CSceneLoader& loader) {
    CEarthMap* map = m_Scene.Map();
    if (!map) return;
    // The texture of a people material is named after the person and the
    // map: "People_<name>_<map letters>".
    const std::regex textureName("(People_.*)_.*");
    std::vector<std::string> bases;
    for (const Ogre::MaterialPtr& material : loader.m_CreatedMaterials) {
        if (!material || material->getNumTechniques() == 0) continue;
        Ogre::Technique* technique = material->getTechnique(0);
        if (technique->getNumPasses() == 0 || technique->getPass(0)->getNumTextureUnitStates() == 0) continue;
        std::smatch match;
        const std::string texture = technique->getPass(0)->getTextureUnitState(0)->getTextureName();
        if (!std::regex_match(texture, match, textureName)) continue;
        if (std::find(bases.begin(), bases.end(), match[1].str()) == bases.end()) bases.push_back(match[1].str());
    }
    for (const std::string& base : bases) map->AddEntity(base);
}

void OrbisleTheme::UnloadOrbisleTheme() {
    // Returning to the theme registers its pick shapes afresh.
    CObjectPicker* picker = m_Scene.Picker();
    for (const auto& object : m_PickObjects) {
        if (picker) picker->RemoveObject(object);
        m_Scene.ForgetEarthPickObject(object);
    }
    m_PickObjects.clear();

    DestroySceneNodesMatching(kPeoplePattern);
    // The grass goes too, with what its scene left behind; the next theme
    // with grass makes it again.
    m_Scene.Grass().CancelGrassScatter();
    m_Scene.Grass().DropGrass();
    DestroySceneNodesMatching("Grass_(surface|sample).*");

    // The pole letters go too: their meshes and materials belong to the
    // theme's resources, and the next theme loads them again.
    m_Scene.RemovePoleLetters();
    DestroySceneNodesMatching(kPoleLetterPattern);
    if (CEarthMaterialManager* materials = m_Scene.Materials()) materials->RemoveDeletedObjects();

    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    if (groups.resourceGroupExists(kOrbisleGroup)) groups.destroyResourceGroup(kOrbisleGroup);
    if (groups.resourceGroupExists(kGrassGroup)) groups.destroyResourceGroup(kGrassGroup);
    m_Scene.DropThemeTuning();
}

void OrbisleTheme::RegisterPeopleFogSettings() {
    const auto callback = [this](const EarthFogSettings& settings) { ApplyPeopleFog(settings); };
    m_Scene.AddFogSettings("Default.Peoples", callback, m_Scene.MaterialMode() == 1);
    m_Scene.AddFogSettings("Scattering.Peoples", callback, m_Scene.MaterialMode() != 1);
}

void OrbisleTheme::ApplyPeopleFog(const EarthFogSettings& settings) {
    // Every frame: the entities are kept by name in order, so the people are
    // the names from the pattern's literal start on that still begin with it.
    // The pattern's "." takes any character but a line break.
    const std::string prefix = kPeoplePrefix;
    const auto& entities = m_Scene.SceneManager()->getMovableObjects(Ogre::EntityFactory::FACTORY_TYPE_NAME);
    for (auto it = entities.lower_bound(prefix); it != entities.end() && StartsWith(it->first, kPeoplePrefix); ++it)
        if (it->first.find_first_of("\n\r", prefix.size()) == std::string::npos)
            ApplyEntityFog(settings.colour, static_cast<Ogre::Entity*>(it->second), settings.start, settings.end);
}
