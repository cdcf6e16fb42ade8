// The named places of the globe: the twelve object groups filled from the
// objects database, their per-frame caption pass with the rules that hide
// whole groups per theme and map, and the object types the user can pick.
#include "Project/earth/Earth.h"

#include "Engine/Log.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/atmosphere/Currents.h"
#include "Project/atmosphere/PathCaptions.h"
#include "Project/atmosphere/Weather.h"
#include "Project/camera/EarthCameraManager.h"
#include "Project/grid/EarthGrid.h"
#include "Project/grid/EarthGridPart.h"
#include "Project/places/EarthText.h"
#include "Project/places/ObjectsGroupShared.h"
#include "Project/sky/StarrySkyGrid.h"
#include "desktop/Text.h"

#include <OgreBillboardSet.h>
#include <OgreCamera.h>
#include <OgreLogManager.h>
#include <OgreMatrix4.h>
#include <OgreRoot.h>
#include <OgreTimer.h>
#include <OgreViewport.h>

#include <array>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

enum ObjectGroup {
    kCity = 0,
    kAntarcticStation = 1,
    kIsland = 2,
    kArchipelago = 3,
    kCape = 4,
    kPeninsula = 5,
    kOceanObject = 6,
    kPole = 7,
    kLake = 8,
    kMegapolis = 9,
    kCapital = 10,
    kCountry = 11,
};

// Caption queues of the groups follow each other from here, two apart.
constexpr int kFirstCaptionQueue = 70;
// Lakes and countries centre their captions on the place.
constexpr int kCentredCaptionFlags = 3;
// Cities of these custom properties are megapolises and capitals.
constexpr int kMegapolisProperty = 1;
constexpr int kCapitalProperty = 2;
// Weather-mark classes: places, megapolises, capitals.
constexpr int kPlaceMarks = 0;
constexpr int kMegapolisMarks = 1;
constexpr int kCapitalMarks = 2;
// Below this zoom scale only the big object types can be picked.
constexpr float kBigTypesOnlyScale = -0.99f;
// The caption covering settles within this many passes or not at all.
constexpr int kMaxSettlePasses = 10;

// A caption may give way only to captions later in this order, or to a more
// important one of its size class.
constexpr std::array<int, 12> kNeighbourOrder = {1, 8, 0, 2, 3, 4, 5, 6, 7, 9, 10, 11};
// The cities, megapolises and capitals are cities alike: of two nearby, the
// smaller gives way to the bigger, whichever group each is in.
constexpr std::array<int, 3> kCityGroups = {kCity, kMegapolis, kCapital};
constexpr int kCitySizeClass = 0;

bool UsesItalicFont(int group) { return group == kIsland || group == kOceanObject || group == kLake; }

// Groups whose minor objects (small islands, grid objects) never show, and
// those that hide them on the political map only.
bool ShowsMinorObjects(int group, bool political) {
    if (group == kOceanObject || group == kPole || group == kLake) return false;
    if (political && (group == kIsland || group == kArchipelago)) return false;
    return true;
}

// Whole groups the theme and map leave out.
bool IsGroupHiddenByTheme(int group, bool political, SceneTheme::PlaceNames shown) {
    if (group == kCountry && !political) return true;
    if (shown == SceneTheme::PlaceNames::NoCities &&
        (group == kCity || group == kAntarcticStation || group == kMegapolis || group == kCapital))
        return true;
    if (shown == SceneTheme::PlaceNames::IslandsAndSeas && group != kArchipelago) return true;
    return false;
}

const char* MapName(EarthMapType type) {
    static const char* const kNames[] = {"Unknown", "Geographical", "Political", "Vegetation", "Languages"};
    const auto index = static_cast<unsigned int>(type);
    return index < std::size(kNames) ? kNames[index] : "Unknown";
}

// The ids of the object types the pickable-type rules name, looked up once.
struct RuleTypeIds {
    int gridObject = 0, gridObjectLumbrae = 0, vehicle = 0, plane = 0, current = 0, continent = 0;
    int island = 0, archipelago = 0, cape = 0, ocean = 0, sea = 0;
};

const RuleTypeIds& RuleTypes(CObjectsDB& db) {
    static RuleTypeIds ids;
    static std::once_flag once;
    std::call_once(once, [&db] {
        ids.gridObject = db.GetTypeID("GRIDOBJECT");
        ids.gridObjectLumbrae = db.GetTypeID("GRIDOBJECTLUMBRAE");
        ids.vehicle = db.GetTypeID("VEHICLE");
        ids.plane = db.GetTypeID("PLANE");
        ids.current = db.GetTypeID("CURRENT");
        ids.continent = db.GetTypeID("CONTINENT");
        ids.island = db.GetTypeID("ISLAND");
        ids.archipelago = db.GetTypeID("ARCHIPELAGO");
        ids.cape = db.GetTypeID("CAPE");
        ids.ocean = db.GetTypeID("OCEAN");
        ids.sea = db.GetTypeID("SEA");
    });
    return ids;
}

}  // namespace

std::string CEarth::GetObjectGroupName(int index) {
    static const char* const kNames[kObjectGroupCount] = {
        "City", "AntarcticStation", "Island", "Archipelago", "Cape", "Peninsular",
        "Oceanobject", "Pole", "Lake", "Megapolis", "Capital", "Country"};
    if (index < 0 || index >= static_cast<int>(kObjectGroupCount)) return "Unknown";
    return kNames[index];
}

void CEarth::InitEarthObjects() {
    Ogre::Timer* timer = Ogre::Root::getSingletonPtr() ? Ogre::Root::getSingleton().getTimer() : nullptr;
    const unsigned long start = timer ? timer->getMilliseconds() : 0;

    m_ObjectGroups[kLake].m_nTextFlags = kCentredCaptionFlags;
    m_ObjectGroups[kCountry].m_nTextFlags = kCentredCaptionFlags;

    // A place with a weather mark gets its record before the group takes it.
    // The weather ids are read in one query rather than one for each place.
    const std::unordered_map<int, int> weatherIds =
        CObjectsDB::getSingletonPtr() ? CObjectsDB::getSingleton().GetWeatherIDs() : std::unordered_map<int, int>();
    const auto withWeatherMark = [this, &weatherIds](EarthObject& object, int markClass) {
        auto location = std::make_unique<WeatherLocation>();
        location->m_Direction = object.m_Position;
        const auto weatherId = weatherIds.find(object.m_nObjectID);
        location->m_nWeatherId = weatherId != weatherIds.end() ? weatherId->second : -1;
        location->m_nIcon = -1;
        location->m_nGroup = markClass;
        object.m_pWeatherLocation = location.get();
        m_WeatherLocations.push_back(std::move(location));
    };
    const auto addAll = [this](const std::string& type, int group, bool flag = false) {
        for (EarthObject& object : CObjectsDB::getSingleton().GetEarthObjects(type, flag))
            m_ObjectGroups[group].AddObject(std::move(object));
    };

    if (CObjectsDB::getSingletonPtr()) {
        CObjectsDB& db = CObjectsDB::getSingleton();
        for (EarthObject& city : db.GetEarthObjects("CITY", false)) {
            const int group = city.m_nCustomProperty == kCapitalProperty     ? kCapital
                              : city.m_nCustomProperty == kMegapolisProperty ? kMegapolis
                                                                             : kCity;
            withWeatherMark(city, group == kCapital ? kCapitalMarks : group == kMegapolis ? kMegapolisMarks : kPlaceMarks);
            m_ObjectGroups[group].AddObject(std::move(city));
        }
        addAll("ARCHIPELAGO", kArchipelago);
        for (EarthObject& island : db.GetEarthObjects("ISLAND", false)) {
            island.m_bMinor = island.m_nCustomProperty == 1;
            m_ObjectGroups[kIsland].AddObject(std::move(island));
        }
        addAll("CAPE", kCape);
        addAll("PENINSULA", kPeninsula);
        addAll("LAKE", kLake);
        addAll("SEA", kLake);
        addAll("OCEAN", kLake);
        addAll("POLE", kPole);
        for (EarthObject& gridObject : db.GetEarthObjects("GRIDOBJECT", false)) {
            gridObject.m_bMinor = true;
            m_ObjectGroups[kPole].AddObject(std::move(gridObject));
        }
        addAll("OCEANOBJECT", kOceanObject);
        addAll("COUNTRY", kCountry, true);
        addAll("STATE", kCountry);
        for (EarthObject& station : db.GetEarthObjects("ANTARCTICSTATION", false)) {
            withWeatherMark(station, kPlaceMarks);
            m_ObjectGroups[kAntarcticStation].AddObject(std::move(station));
        }
        addAll("WATERFALL", kOceanObject);
    }

    if (Ogre::LogManager::getSingletonPtr()) {
        const double elapsed = timer ? static_cast<double>(timer->getMilliseconds() - start) : 0.0;
        LogMessage(FormatString("%s: %f", __PRETTY_FUNCTION__, elapsed));
    }

    for (int i = 0; i < static_cast<int>(kObjectGroupCount); ++i) {
        CEarthObjectsGroup& group = m_ObjectGroups[i];
        group.m_pFont = UsesItalicFont(i) ? m_pItalicFont.get() : m_pRegularFont.get();
        if (CEarthText* captions = group.GetCaptions()) group.CreateCaptions(captions->GetMaterialName());
        group.Init(GetObjectGroupName(i), &m_TuningControl);

        group.m_nRenderQueueGroup = static_cast<std::uint8_t>(kFirstCaptionQueue + 2 * i);
        if (CEarthText* captions = group.GetCaptions()) captions->SetRenderQueueGroup(group.m_nRenderQueueGroup);
        group.m_bWeatherMarks = false;

        group.CreateCaptions(i == kAntarcticStation ? "EarthTextAS" : "EarthText");
        // The stations stand on white ice: their captions cast a white shadow.
        if (i == kAntarcticStation) group.SetShadowColour(Ogre::ColourValue::White);
        // The place names give way to the captions drawn on the globe, and
        // their weather marks to every caption beside them.
        m_CaptionCovering.AddPlaceGroup(&group);
        // Nor are they drawn under what the application draws over the view.
        group.RemoveCoveringObject(m_pCaptionKeepOut);
        group.AddCoveringObject(m_pCaptionKeepOut);
        group.CollectNeighbours(group);
    }

    for (std::size_t p = 0; p < kNeighbourOrder.size(); ++p)
        for (std::size_t q = p; q < kNeighbourOrder.size(); ++q)
            m_ObjectGroups[kNeighbourOrder[p]].CollectNeighbours(m_ObjectGroups[kNeighbourOrder[q]]);
    // Within the size class the captions of the earlier groups also cover
    // those of the later: a capital gives way to a bigger megapolis.
    for (const int group : kCityGroups) m_ObjectGroups[group].m_nSizeClass = kCitySizeClass;
    for (std::size_t p = 0; p < kCityGroups.size(); ++p)
        for (std::size_t q = 0; q < p; ++q)
            m_ObjectGroups[kCityGroups[p]].CollectNeighbours(m_ObjectGroups[kCityGroups[q]]);
}

CEarth::ObjectGroupVisibility CEarth::GetObjectGroupVisibility(int group) const {
    const bool political = m_pEarthMap && m_pEarthMap->m_MapType == EarthMapType::Political;
    ObjectGroupVisibility visibility;
    visibility.hidden = !m_bPlaceNames || IsGroupHiddenByTheme(group, political, ShownPlaceNames());
    visibility.showMinor = ShowsMinorObjects(group, political);
    return visibility;
}

bool CEarth::UpdateObjectGroups(Ogre::Camera* camera, bool incremental) {
    g_pObjectsMainViewport = m_pMainViewport;
    m_CaptionCovering.BeginFrame(camera, m_pMainViewport);

    const bool cameraChanging = m_pCameraManager && m_pCameraManager->IsChanging();
    // The captions drawn on the globe may also move or show while the camera
    // stands still: the place names are then tested against them again.
    const bool layersChanged = m_bPlaceNames && m_CaptionCovering.LayersChanged();
    const bool full = (m_bPlaceNames && (m_bCaptionsDirty || cameraChanging || layersChanged)) || !incremental;

    bool changed = false;
    for (CEarthObjectsGroup& group : m_ObjectGroups)
        changed |= group.UpdateFading(m_fZoomScale.load(), m_bWeatherVisible, full, incremental) != 0;
    m_bCaptionsDirty = false;

    const auto layOut = [&] {
        for (int i = 0; i < static_cast<int>(kObjectGroupCount); ++i) {
            const ObjectGroupVisibility visibility = GetObjectGroupVisibility(i);
            m_ObjectGroups[i].Update(m_pMainCamera, camera, Ogre::Matrix4::IDENTITY, visibility.hidden,
                                     visibility.showMinor);
        }
    };
    layOut();
    // The test above saw the place names where the last frame had laid them
    // out: one that came into view, grew or moved under another caption in
    // this frame is tested again where it now stands, and laid out again
    // without it before the frame is drawn. Otherwise it would be drawn over
    // that caption for a frame, and for good once the view stood still.
    if (full) {
        int moved = 0;
        for (CEarthObjectsGroup& group : m_ObjectGroups) moved += group.RetestCovering(m_bWeatherVisible);
        if (moved != 0) {
            changed = true;
            layOut();
        }
    }
    return changed;
}

void CEarth::SettleObjectGroups(Ogre::Camera* camera) {
    if (m_bWeatherVisible) {
        UpdateObjectGroups(camera, false);
        if (m_pWeather) m_pWeather->Update();
    }
    for (int pass = 0; pass < kMaxSettlePasses; ++pass) {
        if (!UpdateObjectGroups(camera, false)) break;
        if (m_bWeatherVisible && m_pWeather) m_pWeather->Update();
    }
}

void CEarth::UpdateVisibleObjectTypes() {
    CObjectsDB* db = CObjectsDB::getSingletonPtr();
    if (!db) return;

    PickableTypes types;
    types.all = db->GetObjectTypeList();
    const EarthMapType mapType = m_pEarthMap ? m_pEarthMap->m_MapType : EarthMapType::None;
    types.allowed = db->GetAllowedTypesForModeAndMap(m_strThemeName, MapName(mapType));
    const RuleTypeIds& ids = RuleTypes(*db);

    types.allowed.insert(ids.continent);
    if (!m_pEarthGrid || !m_pEarthGrid->IsVisible()) types.allowed.erase(ids.gridObject);
    if (!m_pStarrySkyGrid || !m_pStarrySkyGrid->m_bVisible) types.allowed.erase(ids.gridObjectLumbrae);
    if (!m_bShipsVisible) types.allowed.erase(ids.vehicle);
    if (!m_bPlanes) types.allowed.erase(ids.plane);
    if (!m_pCurrents || (!m_pCurrents->IsVisible() && !m_pCurrents->AreCaptionsVisible()))
        types.allowed.erase(ids.current);

    types.sphereObjects = m_bPlaceNames;
    if (m_fZoomScale.load() < kBigTypesOnlyScale && ThemeShowsGlobe()) {
        // Fully zoomed out, only what is big enough to hit stays pickable.
        types.sphereObjects = false;
        const std::unordered_set<int> big = db->GetBigObjectTypes();
        std::erase_if(types.allowed, [&big](int type) { return !big.contains(type); });
    }
    ApplyPickableTypes(types);

    // The captions along paths show with their type.
    const bool political = mapType == EarthMapType::Political;
    for (SplineObjectGroup& group : m_SplineObjectGroups) {
        if (!group.m_pCaptions) continue;
        const bool themeShows = ShownPlaceNames() != SceneTheme::PlaceNames::IslandsAndSeas ||
                                group.typeID == ids.archipelago || group.typeID == ids.ocean ||
                                group.typeID == ids.sea;
        group.m_pCaptions->SetVisible(m_bPlaceNames && types.allowed.contains(group.typeID) && themeShows);
        if (group.typeID == ids.island || group.typeID == ids.archipelago || group.typeID == ids.cape)
            group.m_pCaptions->showCustomCaptions = !political;
    }

    if (m_pCurrents) m_pCurrents->SetVisible(true, m_bPlaceNames);

    // The place names switch the grid's names; its lines follow the grid switch alone.
    if (m_pEarthGrid) m_pEarthGrid->SetCaptionsVisible(m_bPlaceNames);
}

void CEarth::ApplyPickableTypes(const PickableTypes& types) {
    // Every known type off, the allowed ones on, the spheres by the flag.
    m_PickableTypes = types;
    if (!m_pPicker) return;
    for (const int type : types.all) m_pPicker->SetTypeEnabled(type, false);
    for (const int type : types.allowed) m_pPicker->SetTypeEnabled(type, true);
    m_pPicker->m_bSpheresEnabled = types.sphereObjects;
}

void CEarth::OnWeatherUpdated() {
    SettleObjectGroups(m_pMainCamera);
    m_bCaptionsDirty = true;
}
