// The globe itself: the Earth scene file with its continents and ocean, the
// ocean water and the materials of both, put into the scene and taken out.
#include "Project/earth/Earth.h"

#include "Engine/Log.h"
#include "Engine/MeshGeometry.h"
#include "Engine/SceneLoader.h"
#include "Engine/SubMeshCulling.h"
#include "Engine/util.h"
#include "Project/atmosphere/Currents.h"
#include "Project/atmosphere/PathCaptions.h"
#include "Project/atmosphere/Water.h"
#include "Project/atmosphere/Weather.h"
#include "Project/earth/GlobeDepth.h"
#include "Project/materials/EarthMaterialManager.h"
#include "Project/places/CaptionLayout.h"
#include "Project/ui/EarthGridPickObjects.h"
#include "Project/grid/EarthGrid.h"
#include "Project/grid/EarthGridPart.h"
#include "ObjectsDB/ObjectsDB.h"
#include "desktop/Text.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <regex>
#include <unordered_set>

namespace {

// Countries too small (or too oddly shaped) to hit by their area: a click on
// their caption selects them.
const char* const kCaptionPickCountries[] = {
    "HS_United States", "HS_China", "HS_Brazil", "HS_Canada", "HS_Russia", "HS_Australia",
    "HS_Trinidad and Tobago", "HD_Australia_Capital Territory", "HS_Qatar", "HS_Bahrain", "HS_Kuwait",
    "HS_Sao Tome and Principe", "HS_Vanuatu", "HS_Palau", "HS_The Bahamas", "HS_Antigua and Barbuda",
    "HS_Saint Kitts and Nevis", "HD_United States_Hawaii"};
constexpr int kCountryGroup = 11;

const char* const kEarthGroup = "Earth";
const char* const kOceanEntity = "Ocean01";
// The ocean is drawn after the continents it lies under.
constexpr Ogre::uint8 kOceanRenderQueue = 48;
// The pole stars are drawn with the camera-facing billboards.
constexpr Ogre::uint8 kPoleStarRenderQueue = 53;
const char* const kPoleStars[] = {"Arctic_star01", "Antarctic_star01"};
// The continental materials that show city lights on the night side.
const char* const kNightLightMaterials[] = {"North_America 01", "Africa 01", "Eurasia 01", "Australia 01",
                                            "Europa 01"};
// The globe's lit surfaces.
const char* const kSurfacePattern = "Continent_.*|A(nta|)rctic.*|Seam.*";
const char* const kStaticTextPattern = "StaticText.*";
// The invisible pick geometry of the globe, one scene file each.
const char* const kPickHelpers[] = {"continents", "islands", "oceans", "lakes", "natural_zones"};

// The distance from the origin to the nearest point of the triangle abc.
float DistanceToTriangle(const Ogre::Vector3& a, const Ogre::Vector3& b, const Ogre::Vector3& c) {
    // The nearest point by the regions of the triangle's corners, edges and
    // face, as the barycentric tests of the origin p = 0 find it.
    const Ogre::Vector3 ab = b - a, ac = c - a, ap = -a;
    const float d1 = ab.dotProduct(ap), d2 = ac.dotProduct(ap);
    if (d1 <= 0.0f && d2 <= 0.0f) return a.length();
    const Ogre::Vector3 bp = -b;
    const float d3 = ab.dotProduct(bp), d4 = ac.dotProduct(bp);
    if (d3 >= 0.0f && d4 <= d3) return b.length();
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return (a + ab * (d1 / (d1 - d3))).length();
    const Ogre::Vector3 cp = -c;
    const float d5 = ab.dotProduct(cp), d6 = ac.dotProduct(cp);
    if (d6 >= 0.0f && d5 <= d6) return c.length();
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return (a + ac * (d2 / (d2 - d6))).length();
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f)
        return (b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)))).length();
    const float denominator = va + vb + vc;
    if (!(std::fabs(denominator) > 0.0f)) return std::min({a.length(), b.length(), c.length()});
    return (a + ab * (vb / denominator) + ac * (vc / denominator)).length();
}

void SetEntityRenderQueue(Ogre::SceneManager* sceneManager, const char* name, Ogre::uint8 queue) {
    if (sceneManager->hasEntity(name)) sceneManager->getEntity(name)->setRenderQueueGroup(queue);
}

}  // namespace

std::unique_ptr<CSceneLoader> CEarth::MakeSceneLoader(const char* group) const {
    auto loader = std::make_unique<CSceneLoader>();
    loader->SetResourceGroup(group);
    loader->m_ShrinkLargeTextures = !m_bFullSizeTextures;
    loader->m_ShrinkThreshold = 2048;
    if (m_pEarthMap) {
        loader->SetMapVariant(m_pEarthMap->m_strMapTypeLetter);
        loader->SetTextureSuffix(m_pEarthMap->m_strThemeLetter);
    }
    return loader;
}

void CEarth::LoadEarth() {
    // A second load would create every node again under the same names.
    if (m_bEarthLoaded) return;

    auto loader = MakeSceneLoader(kEarthGroup);

    const char* const scene = UseFullDetailEarth() ? "earth.SSS" : "earth_low.SSS";
    // A missing or broken Earth file leaves the globe out; the scene goes on.
    try {
        loader->Load(scene, m_pSceneMgr);
    } catch (const std::exception& error) {
        LogMessage(FormatString("%s: %s: %s", __PRETTY_FUNCTION__, scene, error.what()));
    }

    // The top-level nodes are what unloading takes out again.
    Ogre::SceneNode* root = m_pSceneMgr->getRootSceneNode();
    for (const auto& [name, node] : loader->m_LoadedNodes)
        if (node && node->getParentSceneNode() == root) m_EarthNodeNames.push_back(name);

    // The poles are picked through copies of their shapes.
    if (m_pPicker) {
        for (auto& object : m_pPicker->PrepareObjects("Pole_.*", m_pPicker->m_pSceneManager, true))
            m_EarthPickObjects.push_back(object);
    }

    m_bEarthLoaded = true;
    // The named places are read once; later loads keep them.
    if (m_ObjectGroups[0].GetObjects().empty()) {
        InitEarthObjects();
        HandPlacesToWeather();
    }

    for (const char* helpers : kPickHelpers) m_Picking.LoadHelpers(helpers);
    RemoveUnusedObjects(loader.get());
    if (m_pPicker) {
        for (CEarthObjectsGroup& group : m_ObjectGroups)
            for (auto& object : m_pPicker->CreateSphereObjects(group)) m_EarthPickObjects.push_back(object);
        AddCaptionPickObjects();
    }
    RemoveObjectPoints();

    SetEntityRenderQueue(m_pSceneMgr, kOceanEntity, kOceanRenderQueue);

    if (m_pMaterialManager) {
        for (const char* material : kNightLightMaterials) m_pMaterialManager->AddNightLightMaterial(material);
        m_pMaterialManager->CreateScatteringMaterials(kSurfacePattern);
        m_pMaterialManager->CreateDayNightSimpleMaterials(kSurfacePattern);
        m_pMaterialManager->CreateHeightReduceMaterials(kSurfacePattern);
        // The pole stars are not lit by the cities.
        for (const char* star : kPoleStars) m_pMaterialManager->AddNightLightExclusion(star);
        m_pMaterialManager->ApplyMaterialSet();
    }

    m_pWater = std::make_unique<CWater>(m_pSceneMgr, m_pScatteringEffect.get(), m_pLightingEffect.get(), &m_TuningControl);
    m_pWater->SetMaterialMode(m_nMaterialMode);
    SetAnimatedWater(m_bAnimatedWater);

    if (m_pEarthGrid) {
        // The grid was built before the globe: its captions rise onto the
        // relief now that there is some.
        m_pEarthGrid->RefreshHeights();
        for (CEarthGridPart* part : m_pEarthGrid->GetParts()) part->CreatePickObjects(m_pGridPicking.get());
    }

    // The captions along the scene's paths, one object per group.
    DeleteSplineObjectGroups();
    if (CObjectsDB* db = CObjectsDB::getSingletonPtr()) m_SplineObjectGroups = db->GetSplineObjectGroups();
    for (SplineObjectGroup& group : m_SplineObjectGroups) {
        group.m_pFont = group.italic ? GetItalicFont() : GetRegularFont();
        group.m_pCaptions = new CPathCaptions(group.prefix, group.name, group.sss + ".SSS", &m_TuningControl,
                                              group.m_pFont, group.createHelpers);
        m_CaptionCovering.AddLayer(group.m_pCaptions, CCaptionCovering::kPathRank);
        if (!m_pPicker) continue;
        for (auto& object : m_pPicker->PrepareObjects(group.prefix + "_.+", m_pPicker->m_pSceneManager, true))
            m_EarthPickObjects.push_back(object);
        if (group.createHelpers) group.m_pCaptions->RegisterPickObjects(m_pPicker.get());
    }

    if (m_pMaterialManager) {
        m_pMaterialManager->CreateHeightReduceMaterials(kStaticTextPattern);
        m_pMaterialManager->CreateDayNightSimpleMaterials(kStaticTextPattern);
        m_pMaterialManager->CreateScatteringMaterials(kStaticTextPattern);
        m_pMaterialManager->ApplyMaterialSet();
    }

    UpdateVisibleObjectTypes();

    for (const char* star : kPoleStars) SetEntityRenderQueue(m_pSceneMgr, star, kPoleStarRenderQueue);
    UpdateCloudsOccluder();
    if (const float radius = GlobeOccluderRadius(); radius > 0.0f) {
        m_pGlobeDepth = std::make_unique<CGlobeDepth>(m_pSceneMgr, m_pSceneMgr->getEntity(kOceanEntity), radius);
        if (m_pWater) m_pWater->SetGlobeRadius(radius);
    }
    CullSurfaceSectors();
}

void CEarth::CullSurfaceSectors() {
    m_pSurfaceCulling = std::make_unique<CSubMeshCulling>(m_pSceneMgr);
    m_pSurfaceCulling->SetGlobeRadius(GlobeOccluderRadius());
    const std::regex surfaces(kSurfacePattern);
    for (const auto& [name, object] : m_pSceneMgr->getMovableObjects(Ogre::EntityFactory::FACTORY_TYPE_NAME))
        if (std::regex_match(name, surfaces)) m_pSurfaceCulling->Add(static_cast<Ogre::Entity*>(object));
}

void CEarth::HandPlacesToWeather() {
    // Each location once: those already listed are looked up in a set, not
    // searched for in the list at every place.
    std::unordered_set<const WeatherLocation*> listed;
    if (m_pWeather) listed.insert(m_pWeather->m_Locations.begin(), m_pWeather->m_Locations.end());
    for (CEarthObjectsGroup& group : m_ObjectGroups) {
        group.m_pWeather = m_pWeather.get();
        if (!m_pWeather) continue;
        std::vector<WeatherLocation*>& locations = m_pWeather->m_Locations;
        for (const EarthObject& object : group.GetObjects()) {
            WeatherLocation* location = object.m_pWeatherLocation;
            if (location && listed.insert(location).second) locations.push_back(location);
        }
    }
}

float CEarth::GlobeOccluderRadius() const {
    if (!m_pSceneMgr || !m_pSceneMgr->hasEntity(kOceanEntity)) return 0.0f;
    if (m_fGlobeOccluderRadius >= 0.0f) return m_fGlobeOccluderRadius;
    const Ogre::Entity* ocean = m_pSceneMgr->getEntity(kOceanEntity);
    const Ogre::SceneNode* node = ocean->getParentSceneNode();
    if (!node || !ocean->getMesh()) return 0.0f;
    std::vector<Ogre::Vector3> vertices;
    std::vector<std::uint32_t> indices;
    ExtractMeshGeometry(node->_getDerivedPosition(), node->_getDerivedOrientation(), node->_getDerivedScale(),
                        ocean->getMesh(), vertices, indices);
    // The ocean is a closed shell about the origin: the sphere that keeps
    // nearer than every one of its triangles lies wholly inside it.
    float radius = std::numeric_limits<float>::max();
    for (std::size_t k = 0; k + 2 < indices.size(); k += 3)
        radius = std::min(radius, DistanceToTriangle(vertices[indices[k]], vertices[indices[k + 1]],
                                                     vertices[indices[k + 2]]));
    m_fGlobeOccluderRadius =
        indices.empty() || !std::isfinite(radius) || radius == std::numeric_limits<float>::max() ? 0.0f : radius;
    return m_fGlobeOccluderRadius;
}

void CEarth::UnloadEarth() {
    if (!m_bEarthLoaded) return;
    m_bEarthLoaded = false;
    m_fGlobeOccluderRadius = -1.0f;
    UpdateCloudsOccluder();
    m_pGlobeDepth.reset();
    m_pSurfaceCulling.reset();
    DeleteSplineObjectGroups();

    if (m_pPicker) {
        for (const auto& object : m_EarthPickObjects) m_pPicker->RemoveObject(object);
        m_pPicker->CycleList().clear();
    }
    m_EarthPickObjects.clear();

    m_pWater.reset();

    for (const std::string& name : m_EarthNodeNames)
        if (m_pSceneMgr->hasSceneNode(name)) DestroySceneNodeTree(m_pSceneMgr->getSceneNode(name));
    m_EarthNodeNames.clear();
    if (m_pMaterialManager) m_pMaterialManager->RemoveDeletedObjects();

    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    if (groups.resourceGroupExists(kEarthGroup)) groups.destroyResourceGroup(kEarthGroup);

    if (m_pEarthGrid)
        for (CEarthGridPart* part : m_pEarthGrid->GetParts()) part->RemovePickObjects(m_pGridPicking.get());
}

void CEarth::DeleteSplineObjectGroups() {
    for (SplineObjectGroup& group : m_SplineObjectGroups) {
        delete group.m_pCaptions;
        group.m_pCaptions = nullptr;
    }
    m_SplineObjectGroups.clear();
}

void CEarth::UpdatePathCaptions() {
    for (const SplineObjectGroup& group : m_SplineObjectGroups)
        if (group.m_pCaptions && group.m_pCaptions->visible) group.m_pCaptions->UpdateFading();
}

void CEarth::TurnPathCaptionsUpright(const Ogre::Camera* camera) {
    if (!camera) return;
    const Ogre::Matrix4& view = camera->getViewMatrix();
    // The grid lays its captions out again when its own turn; when those
    // along paths turn, it gives way to their new letters.
    if (m_pEarthGrid) m_pEarthGrid->TurnCaptionsUpright(view);
    if (m_pCurrents && m_pCurrents->TurnUpright(view)) m_CaptionCovering.CaptionsMoved(m_pCurrents.get());
    for (const SplineObjectGroup& group : m_SplineObjectGroups)
        if (group.m_pCaptions && group.m_pCaptions->TurnUpright(view))
            m_CaptionCovering.CaptionsMoved(group.m_pCaptions);
}

void CEarth::SetAnimatedWater(bool on) {
    m_bAnimatedWater = on;
    if (!m_pWater) return;
    m_pWater->SetAnimated(on);
}

void CEarth::AddCaptionPickObjects() {
    if (!m_pPicker) return;
    const auto add = [this](CEarthObjectsGroup& group, EarthObject& object) {
        auto pick = std::make_shared<CObjectPicker::CTextObject>(object.m_nObjectID, group.GetCaptions(), &object,
                                                                 m_pPicker->GetEarthRadius());
        m_pPicker->AddObject(pick);
        m_EarthPickObjects.push_back(pick);
    };
    CEarthObjectsGroup& countries = m_ObjectGroups[kCountryGroup];
    std::unordered_set<const EarthObject*> made;
    for (const char* name : kCaptionPickCountries) {
        auto& objects = countries.GetObjects();
        const auto found =
            std::find_if(objects.begin(), objects.end(), [name](const EarthObject& o) { return o.Name() == name; });
        if (found == objects.end()) continue;
        add(countries, *found);
        made.insert(&*found);
    }
    // A click on any other place's caption selects that place too, not the
    // continent or the sea that the caption lies over.
    for (CEarthObjectsGroup& group : m_ObjectGroups) {
        if (!group.GetCaptions()) continue;
        for (EarthObject& object : group.GetObjects())
            if (object.m_bCaptioned && !made.count(&object)) add(group, object);
    }
}
