// The Orbisle theme, the one the program starts in: people and the pole
// letters on the globe, fogged like the Earth.
#include "Project/earth/Earth.h"

#include "Engine/Log.h"
#include "Engine/MaterialClone.h"
#include "Engine/SceneLoader.h"
#include "Engine/util.h"
#include "Project/materials/EarthMaterialManager.h"
#include "Project/materials/LinearFog.h"
#include "Project/population/EarthGrass.h"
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

}  // namespace

void CEarth::LoadOrbisleTheme() {
    OrbisleTheme* orbisle = FindThemeOf<OrbisleTheme>();
    if (!orbisle) return;
    LoadThemeTuning();
    if (!m_bEarthLoaded) LoadEarth();
    // The languages' pick shapes; kept so that leaving the theme takes them out.
    for (auto& object : m_Picking.LoadHelpers("languages")) orbisle->m_PickObjects.push_back(object);

    auto loader = MakeSceneLoader(kOrbisleGroup);
    for (const char* scene : kOrbisleScenes) {
        // A missing scene leaves its part out; the theme loads the rest.
        try {
            loader->Load(scene, m_pSceneMgr);
        } catch (const std::exception& error) {
            LogMessage(FormatString("%s: %s: %s", __PRETTY_FUNCTION__, scene, error.what()));
        }
    }

    Ogre::SceneNode* cameraNode = CameraNode();
    for (const auto& [name, node] : loader->m_LoadedNodes) {
        if (!node || !m_pSceneMgr->hasEntity(name)) continue;
        Ogre::Entity* entity = m_pSceneMgr->getEntity(name);
        if (StartsWith(name, "bb_")) {
            m_PoleMarkerNames.push_back(name);
            entity->setRenderQueueGroup(kPoleLetterRenderQueue);
            if (cameraNode) m_BillBoards.m_Entries.push_back({node, cameraNode, node->getOrientation(), 1});
        } else {
            entity->setRenderQueueGroup(kPeopleRenderQueue);
        }
    }

    FollowMapWithPeople(*loader);

    // The people's pick shapes are for picking only: they never show.
    if (m_pPicker) {
        for (auto& object : m_pPicker->PrepareObjects(kPeoplePickShapes, m_pPicker->m_pSceneManager, true))
            orbisle->m_PickObjects.push_back(object);
    }
    DestroySceneNodesMatching(kPeoplePickShapes);

    if (m_pMaterialManager) {
        m_pMaterialManager->CreateScatteringMaterials(kPeoplePattern);
        m_pMaterialManager->CreateDayNightSimpleMaterials(kPeoplePattern);
        m_pMaterialManager->ApplyMaterialSet();
    }

    // The grass, drawn with the people and the pole letters.
    LoadOrbisleGrass();

    RegisterPeopleFogSettings();
    UpdateScaleDependentAlpha(m_fZoomScale.load());
}

void CEarth::FollowMapWithPeople(const CSceneLoader& loader) {
    if (!m_pEarthMap) return;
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
    for (const std::string& base : bases) m_pEarthMap->AddEntity(base);
}

void CEarth::UnloadOrbisleTheme() {
    if (OrbisleTheme* orbisle = FindThemeOf<OrbisleTheme>()) {
        // Returning to the theme registers its pick shapes afresh.
        for (const auto& object : orbisle->m_PickObjects) {
            if (m_pPicker) m_pPicker->RemoveObject(object);
            m_EarthPickObjects.erase(std::remove(m_EarthPickObjects.begin(), m_EarthPickObjects.end(), object),
                                     m_EarthPickObjects.end());
        }
        orbisle->m_PickObjects.clear();
    }

    DestroySceneNodesMatching(kPeoplePattern);
    // The grass goes too, with what its scene left behind; the next theme
    // with grass makes it again.
    CancelGrassScatter();
    m_pGrass.reset();
    DestroySceneNodesMatching("Grass_(surface|sample).*");

    // The pole letters go too: their meshes and materials belong to the
    // theme's resources, and the next theme loads them again.
    for (const std::string& name : m_PoleMarkerNames) m_BillBoards.RemoveNode(name);
    m_PoleMarkerNames.clear();
    DestroySceneNodesMatching(kPoleLetterPattern);
    if (m_pMaterialManager) m_pMaterialManager->RemoveDeletedObjects();

    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    if (groups.resourceGroupExists(kOrbisleGroup)) groups.destroyResourceGroup(kOrbisleGroup);
    if (groups.resourceGroupExists(kGrassGroup)) groups.destroyResourceGroup(kGrassGroup);
    m_pThemeTuning.reset();
}

void CEarth::RegisterPeopleFogSettings() {
    const auto callback = [this](const EarthFogSettings& settings) { ApplyPeopleFog(settings); };
    m_Fog.AddFogSettings("Default.Peoples", callback, m_nMaterialMode == 1);
    m_Fog.AddFogSettings("Scattering.Peoples", callback, m_nMaterialMode != 1);
}

void CEarth::ApplyPeopleFog(const EarthFogSettings& settings) {
    // Every frame: the entities are kept by name in order, so the people are
    // the names from the pattern's literal start on that still begin with it.
    // The pattern's "." takes any character but a line break.
    const std::string prefix = kPeoplePrefix;
    const auto& entities = m_pSceneMgr->getMovableObjects(Ogre::EntityFactory::FACTORY_TYPE_NAME);
    for (auto it = entities.lower_bound(prefix); it != entities.end() && StartsWith(it->first, kPeoplePrefix); ++it)
        if (it->first.find_first_of("\n\r", prefix.size()) == std::string::npos)
            ApplyEntityFog(settings.colour, static_cast<Ogre::Entity*>(it->second), settings.start, settings.end);
}

void CEarth::ApplyEntityFog(const Ogre::ColourValue& colour, Ogre::Entity* entity, float start, float end) {
    if (!entity) return;
    for (size_t i = 0; i < entity->getNumSubEntities(); ++i) {
        ApplyLinearFog(FirstPass(entity->getSubEntity(i)->getMaterial()), colour, start, end, DepthCheckFog::Keep);
    }
}
