// The named places on a small objects database made by the test: which group
// holds which place, how themes and maps hide groups, what can be picked, the
// caption settling, the feature setters, font scaling and the mipmap-bias
// groups on materials made in code.
#include "ObjectsDB/ObjectsDB.h"
#include "Project/atmosphere/Weather.h"
#include "Project/earth/EarthMap.h"
#include "Project/places/EarthText.h"
#include "Project/places/ObjectsGroupShared.h"
#include "Project/sky/StarrySkyGrid.h"
#include "tests/Project/earth/EarthTestSupport.h"
#include "tests/Project/earth/PlacesDatabase.h"

#include <OgreBillboardSet.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>
#include <string>

namespace earth_tests {
namespace {

// Builds a scene controller over a freshly written objects database, calls its methods one at a
// time and compares the state they leave in the groups, captions, pickable types and font scaling.
// The fixture puts a controller whose caption passes are counted in the place of its base class's.
// Tests set private state through Inside(), which writes a field and nothing more, so where a
// result is stored, the call that recomputes it has to follow before the check. The enumerators
// are indices into the controller's object groups; groups 4 to 7 are reached by number alone.
enum Group { kCity = 0, kStation = 1, kIsland = 2, kArchipelago = 3, kLake = 8, kMegapolis = 9, kCapital = 10,
             kCountry = 11 };




// Counts the caption passes; each reports a covering change while changes
// are left.
class CountingEarth : public TestEarth {
public:
    using TestEarth::RegisterSceneBillboards;
    // While changes are left, the real update is skipped and true is returned, so a test dictates
    // how long the captions seem to move. Once they are used up, the real pass runs and its own
    // answer decides. Skipped passes are counted too.
    bool UpdateObjectGroups(Ogre::Camera* camera, bool incremental) override {
        ++m_nPasses;
        if (m_nChangesLeft > 0) {
            --m_nChangesLeft;
            return true;
        }
        return TestEarth::UpdateObjectGroups(camera, incremental);
    }
    int m_nPasses = 0;
    int m_nChangesLeft = 0;
};

class EarthPlacesTest : public EarthFrameTest {
protected:
    void SetUp() override {
        EarthFrameTest::SetUp();
        MakeDatabase();
        MountResources();
        // The pointer is not kept: the database is reached through its singleton, and TearDown
        // deletes it the same way. The file is written and mounted beforehand, since only its name
        // is passed here.
        new CObjectsDB("objects.db", "en");
        // A controller left by the base SetUp goes first; assigning the new one directly would
        // construct the second while the first still exists.
        m_Earth.reset();
        m_Earth = std::make_unique<CountingEarth>();
        m_Earth->UseSceneManager(SceneManager());
        // The radius goes into the tuning ahead of BuildCameras, which ends the set-up.
        m_Earth->Tuning().SetParameter("Camera.Earth.OrbitRadius", kOrbitRadius);
        m_Earth->UseFonts();
        Inside(*m_Earth).EarthMap().reset(new CEarthMap());
        Inside(*m_Earth).EarthMap()->m_MapType = EarthMapType::Geographical;
        Inside(*m_Earth).ThemeName() = "Orbisle";
        BuildCameras();
    }
    void TearDown() override {
        // The controller goes before the database it worked on, and the base class cleans up last,
        // the reverse of SetUp.
        m_Earth.reset();
        delete CObjectsDB::getSingletonPtr();
        EarthFrameTest::TearDown();
    }

    void MakeDatabase() { WritePlacesDatabase(ResourceDir() / "objects.db"); }

    // The cast is unchecked; it holds because SetUp puts a CountingEarth into m_Earth for each
    // test.
    CountingEarth& Earth() { return static_cast<CountingEarth&>(*m_Earth); }

    // The labels a group holds, in order.
    std::wstring Labels(int group) {
        // A comma precedes each label but the first and no space follows, so two islands read
        // "Capraia,Sicily". An empty group gives an empty string.
        std::wstring labels;
        for (const EarthObject& object : Inside(*m_Earth).ObjectGroups()[group].GetObjects())
            labels += (labels.empty() ? L"" : L",") + object.m_Label;
        return labels;
    }
    const EarthObject& Place(int group, const std::wstring& label) {
        for (const EarthObject& object : Inside(*m_Earth).ObjectGroups()[group].GetObjects())
            if (object.m_Label == label) return object;
        // A reference cannot stand for "not found", so a missing label throws, and gtest reports
        // the exception as a failure of the running test.
        throw std::runtime_error("no such place");
    }
    void SetMap(EarthMapType type) { Inside(*m_Earth).EarthMap()->m_MapType = type; }
    const std::unordered_set<int>& Allowed() const { return Inside(*m_Earth).PickableTypes().allowed; }
};

TEST_F(EarthPlacesTest, GroupNamesAndTheirTuningBranches) {
    EXPECT_EQ(CEarth::GetObjectGroupName(0), "City");
    EXPECT_EQ(CEarth::GetObjectGroupName(5), "Peninsular");
    EXPECT_EQ(CEarth::GetObjectGroupName(11), "Country");
    // The valid indices are 0 to 11, so 12 and -1 are the nearest misses on either side; both must
    // still give a name.
    EXPECT_EQ(CEarth::GetObjectGroupName(12), "Unknown");
    EXPECT_EQ(CEarth::GetObjectGroupName(-1), "Unknown");
}

TEST_F(EarthPlacesTest, EachPlaceLandsInItsGroupWithItsWeatherMark) {
    m_Earth->InitEarthObjects();

    EXPECT_EQ(Labels(kCity), L"Lyon");
    EXPECT_EQ(Labels(kMegapolis), L"Shanghai");
    EXPECT_EQ(Labels(kCapital), L"Paris");
    EXPECT_EQ(Labels(kIsland), L"Capraia,Sicily");
    EXPECT_EQ(Labels(kArchipelago), L"Azores");
    // Group 8 takes more than lakes: the ocean lands there too, after the lake. Labels keeps the
    // group's order, so these expectations cover order as well as membership.
    EXPECT_EQ(Labels(kLake), L"Baikal,Atlantic");
    EXPECT_EQ(Labels(kCountry), L"France");
    EXPECT_EQ(Labels(kStation), L"Vostok");

    // Marks: class by group, the database's weather id or -1.
    struct MarkCase {
        int group;
        const wchar_t* label;
        int markClass;
        int weatherId;
    };
    // The class and the id vary independently: Lyon and Vostok are both class 0, yet one has no id
    // (-1) and the other has 7777.
    for (const MarkCase& c : {MarkCase{kCapital, L"Paris", 2, 2988507}, MarkCase{kMegapolis, L"Shanghai", 1, -1},
                              MarkCase{kCity, L"Lyon", 0, -1}, MarkCase{kStation, L"Vostok", 0, 7777}}) {
        const WeatherLocation* mark = Place(c.group, c.label).m_pWeatherLocation;
        // An object may have no mark, as Sicily shows below, so the assertion ends the test before
        // a null pointer is used.
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->m_nGroup, c.markClass);
        EXPECT_EQ(mark->m_nWeatherId, c.weatherId);
        EXPECT_EQ(mark->m_nIcon, -1);
    }
    EXPECT_EQ(Place(kIsland, L"Sicily").m_pWeatherLocation, nullptr);
    EXPECT_TRUE(Place(kIsland, L"Capraia").m_bMinor);
    EXPECT_FALSE(Place(kIsland, L"Sicily").m_bMinor);

    // Captions: queue 70 + 2i, the stations' own material and white shadow.
    for (int i = 0; i < 12; ++i) {
        const CEarthText* captions = Inside(*m_Earth).ObjectGroups()[i].GetCaptions();
        ASSERT_NE(captions, nullptr) << i;
        // Steps of two give City 70, Station 72 and Country 92, so no two groups share a queue.
        EXPECT_EQ(captions->GetRenderQueueGroup(), 70 + 2 * i);
        EXPECT_EQ(captions->GetMaterialName(), i == kStation ? "EarthTextAS" : "EarthText");
    }
    EXPECT_EQ(Inside(*m_Earth).ObjectGroups()[kStation].GetCaptions()->GetShadowColor(), Ogre::ColourValue::White);
    EXPECT_EQ(Inside(*m_Earth).ObjectGroups()[kLake].m_nTextFlags, 3);
    EXPECT_EQ(Inside(*m_Earth).ObjectGroups()[kCountry].m_nTextFlags, 3);
    EXPECT_EQ(Inside(*m_Earth).ObjectGroups()[kIsland].m_pFont, m_Earth->ItalicFont());
    EXPECT_EQ(Inside(*m_Earth).ObjectGroups()[kArchipelago].m_pFont, m_Earth->RegularFont());
    EXPECT_TRUE(Log().Contains("InitEarthObjects"));
}

TEST_F(EarthPlacesTest, ThemesAndMapsHideWholeGroupsAndMinorObjects) {
    struct Case {
        const char* theme;
        EarthMapType map;
        std::vector<int> shown;
        bool minorIslands;
    };
    // Against the first case, the geographical map drops group 11 and brings in the minor islands.
    // Tovrin on the same map also loses groups 0, 1, 9 and 10, and Harrowin keeps group 3 alone.
    const Case cases[] = {
        {"Orbisle", EarthMapType::Political, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, false},
        {"Orbisle", EarthMapType::Geographical, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true},
        {"Tovrin", EarthMapType::Geographical, {2, 3, 4, 5, 6, 7, 8}, true},
        {"Harrowin", EarthMapType::Political, {3}, false},
    };
    for (const Case& c : cases) {
        Inside(*m_Earth).ThemeName() = c.theme;
        SetMap(c.map);
        std::vector<int> shown;
        // Walking the indices upwards builds the list in the order of the expected one, so a
        // single comparison catches missing and surplus groups alike.
        for (int i = 0; i < 12; ++i)
            if (!m_Earth->GetObjectGroupVisibility(i).hidden) shown.push_back(i);
        EXPECT_EQ(shown, c.shown) << c.theme << " map " << static_cast<int>(c.map);
        // The minor flag is answered apart from the hidden one. For islands it follows the map in
        // these cases, while cities keep it true and lakes false even where a theme hides the
        // group itself.
        EXPECT_EQ(m_Earth->GetObjectGroupVisibility(kIsland).showMinor, c.minorIslands) << c.theme;
        EXPECT_TRUE(m_Earth->GetObjectGroupVisibility(kCity).showMinor);
        EXPECT_FALSE(m_Earth->GetObjectGroupVisibility(kLake).showMinor);
    }
    // Without place names every group hides.
    Inside(*m_Earth).PlaceNames() = false;
    // Theme and map are still those of the last case, which showed group 3, so that is the group
    // the switch takes away here.
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(m_Earth->GetObjectGroupVisibility(i).hidden) << i;
}

TEST_F(EarthPlacesTest, SettlingStopsAtTheFirstQuietPassAndAfterTenAtMost) {
    struct Case {
        int changes;
        int passes;
    };
    // With 3 changes, passes one to three report a change and the fourth is quiet, hence 4. With
    // 9, the quiet pass is the tenth, just inside the limit. With 25, the limit ends the loop
    // while 15 changes are still left.
    for (const Case& c : {Case{0, 1}, Case{3, 4}, Case{9, 10}, Case{25, 10}}) {
        // The cases share one controller, so both counters are set again; otherwise passes would
        // add up from case to case.
        Earth().m_nPasses = 0;
        Earth().m_nChangesLeft = c.changes;
        m_Earth->SettleObjectGroups(nullptr);
        EXPECT_EQ(Earth().m_nPasses, c.passes) << c.changes << " changes";
    }
}

TEST_F(EarthPlacesTest, PickableTypesFollowMapThemeZoomAndFeatures) {
    m_Earth->UpdateVisibleObjectTypes();
    // The continents always; countries only on the political map; no grid,
    // vehicles or planes while they are off.
    EXPECT_EQ(Allowed(), (std::unordered_set<int>{kCityType, kIslandType, kArchipelagoType, kOceanType,
                                                  kContinentType}));
    // The full list is kept beside the allowed set: 11 entries here against five allowed ones.
    EXPECT_EQ(Inside(*m_Earth).PickableTypes().all.size(), 11u);
    EXPECT_TRUE(Inside(*m_Earth).PickableTypes().sphereObjects);

    SetMap(EarthMapType::Political);
    // SetMap only writes the field, so the allowed set stays as it was until this call rebuilds
    // it. The same goes for ShipsVisible below.
    m_Earth->UpdateVisibleObjectTypes();
    EXPECT_TRUE(Allowed().contains(kCountryType));
    Inside(*m_Earth).ShipsVisible() = true;
    m_Earth->UpdateVisibleObjectTypes();
    EXPECT_TRUE(Allowed().contains(kVehicleType));

    // Fully zoomed out only the big types stay, and the places' spheres go.
    m_Earth->UpdateScaleDependentAlpha(-1.0f);
    // No separate update was needed, since changing the scale rebuilds the set. Ships are still on
    // and the map is still political, yet vehicles drop out while countries stay.
    EXPECT_EQ(Allowed(), (std::unordered_set<int>{kCountryType, kOceanType, kContinentType}));
    EXPECT_FALSE(Inside(*m_Earth).PickableTypes().sphereObjects);

    // The sky keeps its own types at any zoom.
    Inside(*m_Earth).ThemeName() = "Lumbrae";
    m_Earth->UpdateVisibleObjectTypes();
    // The scale is still -1, at which Orbisle lost its cities and its spheres; under this theme
    // both are back.
    EXPECT_EQ(Allowed(), (std::unordered_set<int>{kCityType, kCountryType, kOceanType, kContinentType}));
    EXPECT_TRUE(Inside(*m_Earth).PickableTypes().sphereObjects);

    // Without place names the spheres are off at any zoom.
    m_Earth->UpdateScaleDependentAlpha(0.0f);
    Inside(*m_Earth).ThemeName() = "Orbisle";
    // The scale has returned to 0, so it is the names setting and not the zoom that turns the
    // spheres off. The setter refreshes the pickable state by itself.
    m_Earth->SetGeoNames(false);
    EXPECT_FALSE(Inside(*m_Earth).PickableTypes().sphereObjects);
}

TEST_F(EarthPlacesTest, TheSkyGridsTypeIsPickableOnlyWhileTheSkyGridIsShown) {
    Inside(*m_Earth).ThemeName() = "Lumbrae";
    m_Earth->UpdateVisibleObjectTypes();
    // The theme alone is not enough, as no grid object exists yet.
    EXPECT_FALSE(Allowed().contains(kSkyGridObjectType));

    Inside(*m_Earth).StarrySkyGrid() = std::make_unique<CStarrySkyGrid>(SceneManager(), nullptr, nullptr);
    m_Earth->UpdateVisibleObjectTypes();
    // A new grid counts as shown without any SetVisible call.
    EXPECT_TRUE(Allowed().contains(kSkyGridObjectType));
    Inside(*m_Earth).StarrySkyGrid()->SetVisible(false, false);
    m_Earth->UpdateVisibleObjectTypes();
    // The hidden grid still exists, so the type must depend on its visibility and not merely on
    // the pointer being set.
    EXPECT_FALSE(Allowed().contains(kSkyGridObjectType));
}

TEST_F(EarthPlacesTest, PlaceNamesSwitchPointsAndCaptionsOnlyOnAChange) {
    Earth().RegisterSceneBillboards();
    m_Earth->InitEarthObjects();
    // Cleared by hand, so that a flag found set later comes from the setter under test and not
    // from the loading.
    Inside(*m_Earth).CaptionsDirty() = false;

    m_Earth->SetGeoNames(true);
    // Names are on already, so the call must end without a pass. Zero also shows that
    // InitEarthObjects made none.
    EXPECT_EQ(Earth().m_nPasses, 0);
    EXPECT_FALSE(Inside(*m_Earth).CaptionsDirty());

    m_Earth->SetGeoNames(false);
    // The passes run inside the setter, with no frame in between. How many it takes to settle is
    // left open.
    EXPECT_GT(Earth().m_nPasses, 0);
    EXPECT_TRUE(Inside(*m_Earth).CaptionsDirty());
    EXPECT_FALSE(Inside(*m_Earth).ObjectGroups()[kCity].GetPoints()->getVisible());
    m_Earth->SetGeoNames(true);
    EXPECT_TRUE(Inside(*m_Earth).ObjectGroups()[kCity].GetPoints()->getVisible());
}

TEST_F(EarthPlacesTest, WeatherSettersNeedTheWeather) {
    m_Earth->SetUseCelsius(true);
    EXPECT_TRUE(Log().Contains("weather not initialized."));
    // Without a weather object the setter does no more than log: the scene must not be marked as
    // changing.
    EXPECT_FALSE(Inside(*m_Earth).SceneChanging());

    Inside(*m_Earth).Weather().reset(new CWeather(SceneManager(), nullptr, &m_Earth->Tuning()));
    Inside(*m_Earth).Weather()->SetHost("127.0.0.1:1");  // nothing listens there: the download fails at once
    m_Earth->InitEarthObjects();
    m_Earth->SetUseCelsius(true);
    EXPECT_TRUE(Inside(*m_Earth).Weather()->m_bUseCelsius);
    EXPECT_TRUE(Inside(*m_Earth).SceneChanging());

    // A count of failures is planted here, because showing the weather has to start it again from
    // zero.
    Inside(*m_Earth).Weather()->m_nFailures = 4;
    m_Earth->SetWeatherVisible(true);
    EXPECT_EQ(Inside(*m_Earth).Weather()->m_nFailures, 0);
    // The flag belongs to the group and not to its places, so it is expected on groups whose
    // places have no weather mark as well.
    for (const CEarthObjectsGroup& group : Inside(*m_Earth).ObjectGroups()) EXPECT_TRUE(group.m_bWeatherMarks);
    m_Earth->SetWeatherVisible(false);
    for (const CEarthObjectsGroup& group : Inside(*m_Earth).ObjectGroups()) EXPECT_FALSE(group.m_bWeatherMarks);
}

TEST_F(EarthPlacesTest, FontScalingSpansTheTunedRange) {
    // The three points lie on one line, 0.75 + 0.5 × setting: 0.5 gives 0.75 + 0.25 = 1.0, so the
    // middle setting leaves the size unchanged.
    for (const auto& [setting, scale] : {std::pair{0.0f, 0.75f}, std::pair{0.5f, 1.0f}, std::pair{1.0f, 1.25f}}) {
        m_Earth->GetTextSettings().SetFontScaling(setting);
        EXPECT_FLOAT_EQ(Inside(*m_Earth).FontScale(), scale) << setting;
        // The scale is held twice, in the controller and in a global that the object groups share,
        // and the setter must keep the two equal.
        EXPECT_FLOAT_EQ(g_ObjectsFontScaling.userScale, scale) << setting;
    }
    m_Earth->Tuning().SetParameter("FontScaling.h768", 80.0f);
    m_Earth->GetTextSettings().UpdateFontScaling();
    EXPECT_FLOAT_EQ(g_ObjectsFontScaling.scaleAt768, 80.0f);
    // This test sets the value for height 768 only; 72 and 1200 are what the scaling holds without
    // a setting from here.
    EXPECT_FLOAT_EQ(g_ObjectsFontScaling.scaleAt1200, 72.0f);
    EXPECT_FLOAT_EQ(g_ObjectsFontScaling.minHeight, 1200.0f);
}

// ---- Mipmap-bias groups ----

TEST_F(EarthPlacesTest, MaterialNamesChooseTheirBiasGroupByTheWholeName) {
    // Group 0 stands for names that get no bias group. The near misses matter most: "Paris 01" is
    // in group 3 but "Paris 02" is not, and "MyFont" shows that containing "Font" somewhere is not
    // enough.
    const std::pair<const char*, int> cases[] = {
        {"Font/Regular", 1}, {"EarthTextAS", 1}, {"bb2_Points 01", 2}, {"bb2_Points 02", 0}, {"Build_x", 3},
        {"Paris 01", 3},     {"Paris 02", 0},    {"Weather", 4},       {"Rotation_Mill", 5}, {"Stars.Big", 6},
        {"Animal_Cat", 7},   {"TreeCrown3", 8},  {"MyFont", 0},        {"Continent_Africa", 0},
    };
    for (const auto& [name, group] : cases) EXPECT_EQ(TextSettings::GetMipmapBiasGroup(name), group) << name;
}

}  // namespace
}  // namespace earth_tests
