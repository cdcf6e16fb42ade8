// Names of places on the GL render system: captions drawn beside their place
// and none beyond the limb, the caption pick objects of the small countries,
// the weather marks giving way to the captions under them, and the height
// reduction's moved nodes.
#include "Engine/OriginalViewportSize.h"
#include "Engine/TextureFont.h"
#include "Project/places/CaptionCovering.h"
#include "Project/places/EarthText.h"
#include "Project/places/ObjectsGroupShared.h"
#include "Project/places/WeatherMarks.h"
#include "tests/Engine/FontFixtures.h"
#include "tests/Project/places/EarthTextFixtures.h"
#include "tests/Project/earth/EarthTestSupport.h"

#include <OgreBillboard.h>
#include <OgreCamera.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreViewport.h>
#include <gtest/gtest.h>

#include <memory>

namespace earth_tests {
namespace {

// A layer drawing one caption on the globe over a screen rectangle (its
// letters at z = 6400, seen from the camera), with an alpha.
struct LayerOver : CCaptionLayer {
    void ForEachCaption(const Visit& visit) const override {
        if (!cells.empty()) visit(cells, Ogre::Matrix4::IDENTITY, alpha);
    }
    std::vector<caption_layout::Cell> cells;
    float alpha = 1.0f;
};

class PlaceCaptionsTest : public testing_support::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        for (const auto& [name, content] : earth_text_fixtures::CaptionResources(false)) WriteResource(name, content);
        MountResources();
        ASSERT_TRUE(m_Font.LoadFromResource("Small.fnt", ""));
        EarthTextViewportSize().Set(static_cast<float>(Viewport()->getActualWidth()),
                                    static_cast<float>(Viewport()->getActualHeight()));
        g_ObjectsFontScaling = ObjectsFontScaling();
        g_pObjectsMainViewport = Viewport();
        g_fAlphaPlaneNearAngle = 0.8f;
        g_fAlphaPlaneFarAngle = 0.97f;
        m_Earth = std::make_unique<TestEarth>();
        m_Earth->UseSceneManager(SceneManager());
        m_Earth->Tuning().SetParameter("EarthRadius", 6400.0f);
    }
    void TearDown() override {
        m_Earth.reset();
        g_pObjectsMainViewport = nullptr;
        RenderTest::TearDown();
    }

    // A kind whose captions stand half a line right of their place, 3 of the
    // view's line scales high, never faded by the zoom.
    void SetKind(const std::string& kind) {
        const std::string k = "Objects." + kind + ".";
        const std::pair<const char*, float> values[] = {
            {"Scale.StartDisappearing", -2}, {"Scale.EndDisappearing", -3}, {"Scale.StartDisappearing2", -2},
            {"Scale.EndDisappearing2", -3}, {"Scale.MinimalVisibleScale", 0}, {"Scale.BaseScaleMax", 1000},
            {"Name.Size.Min", 3}, {"Name.Size.Max", 3}, {"Name.Shift.x", 0.5f}, {"Name.Shift.y", -0.5f},
        };
        for (const auto& [name, value] : values) m_Earth->Tuning().SetParameter(k + name, value);
    }
    // A glyph cell on the globe (z = 6400) over the right end of a caption's
    // screen rectangle (x, y, width, height) and a little past it.
    caption_layout::Cell CellOverRightEnd(const float rect[4]) {
        const float width = static_cast<float>(Viewport()->getActualWidth());
        const float height = static_cast<float>(Viewport()->getActualHeight());
        const auto worldAt = [&](float x, float y) {
            const Ogre::Ray ray = Camera()->getCameraToViewportRay(x / width, y / height);
            return ray.getPoint((ray.getOrigin().z - 6400.0f) / -ray.getDirection().z);
        };
        const float left = rect[0] + rect[2] * 0.75f, right = rect[0] + rect[2] + 6.0f;
        caption_layout::Cell cell;
        cell.corners[0] = worldAt(left, rect[1]);
        cell.corners[1] = worldAt(right, rect[1]);
        cell.corners[2] = worldAt(right, rect[1] + rect[3]);
        cell.corners[3] = worldAt(left, rect[1] + rect[3]);
        return cell;
    }
    // One capital at the point of the globe facing the camera, its name
    // shown and giving way to the captions of a layer of the grid's rank.
    CEarthObjectsGroup& CapitalUnder(LayerOver& grid, const char* name) {
        SetKind("Capital");
        CEarthObjectsGroup& capitals = Inside(*m_Earth).ObjectGroups()[10];
        capitals.AddObject(Place(name, {0, 0, 6380}));
        capitals.m_pFont = &m_Font;
        capitals.Init("Capital", &m_Earth->Tuning());
        capitals.CreateCaptions("EarthText");
        capitals.CollectNeighbours(capitals);
        m_Earth->UseCamera(Camera());
        m_Earth->UseViewport(Viewport());
        Inside(*m_Earth).PlaceNames() = true;
        CCaptionCovering& covering = m_Earth->GetCaptionCovering();
        covering.AddPlaceGroup(&capitals);
        covering.AddLayer(&grid, CCaptionCovering::kGridRank);
        return capitals;
    }

    // A place captioned "A".
    static EarthObject Place(const std::string& name, const Ogre::Vector3& position, int id = 0) {
        EarthObject object(position, name, L"A", true, 0.5f);
        object.m_nObjectID = id;
        return object;
    }

    TextureFont m_Font;
    std::unique_ptr<TestEarth> m_Earth;
};

// How many pixels of the frame are near the colour, and the leftmost column among them.
std::pair<int, int> CountNear(const Ogre::Image& frame, const Ogre::ColourValue& colour) {
    int count = 0, leftmost = 1 << 30;
    for (size_t y = 0; y < frame.getHeight(); ++y)
        for (size_t x = 0; x < frame.getWidth(); ++x) {
            const Ogre::ColourValue c = frame.getColourAt(x, y, 0);
            if (std::fabs(c.r - colour.r) < 0.2f && std::fabs(c.g - colour.g) < 0.2f &&
                std::fabs(c.b - colour.b) < 0.2f) {
                ++count;
                leftmost = std::min(leftmost, static_cast<int>(x));
            }
        }
    return {count, leftmost};
}

TEST_F(PlaceCaptionsTest, ACaptionStandsBesideItsPlaceAndNoneBeyondTheLimb) {
    SetKind("City");
    TuningControl& tuning = m_Earth->Tuning();
    for (const auto& [key, value] : {std::pair{"r", 255.0f}, {"g", 0.0f}, {"b", 0.0f}})
        tuning.SetParameter(std::string("Objects.City.Name.ColorGeo.") + key, value);
    // The far place has a green caption of its own.
    tuning.SetParameter("Objects.City.Captions.Far.UseIndividualParameters", 1.0f);
    for (const auto& [key, value] : {std::pair{"r", 0.0f}, {"g", 255.0f}, {"b", 0.0f}})
        tuning.SetParameter(std::string("Objects.City.Captions.Far.Name.ColorGeo.") + key, value);
    CEarthObjectsGroup& cities = Inside(*m_Earth).ObjectGroups()[0];
    // Straight below the camera, and on the far side where it would project
    // right of the first.
    cities.AddObject(Place("Near", {0, 0, 6400}));
    cities.AddObject(Place("Far", {3000, 0, -5652}));
    cities.m_pFont = &m_Font;
    cities.Init("City", &tuning);
    cities.CreateCaptions("EarthText");
    cities.SetShadowColour(Ogre::ColourValue(0, 0, 0, 0));
    const auto place = [&] {
        cities.UpdateFading(0.0f, false, true, false);
        cities.Update(Camera(), Camera(), Ogre::Matrix4::IDENTITY, false, true);
    };

    Camera()->getParentSceneNode()->setPosition(0, 0, 8000);
    Camera()->getParentSceneNode()->setOrientation(Ogre::Quaternion::IDENTITY);
    Camera()->setFarClipDistance(0.0f);
    place();
    const auto& objects = cities.GetObjects();
    EXPECT_TRUE(objects[0].m_bFlag2);
    EXPECT_FALSE(objects[1].m_bFlag2);
    EXPECT_EQ(objects[1].m_nVisible, 0);

    Ogre::Image frame = RenderFrame();
    const auto [red, leftmost] = CountNear(frame, Ogre::ColourValue::Red);
    EXPECT_GT(red, 20) << "the near place's caption is drawn";
    // The place projects to the middle column; its caption starts right of it.
    EXPECT_GT(leftmost, static_cast<int>(Viewport()->getActualWidth() / 2));
    EXPECT_EQ(CountNear(frame, Ogre::ColourValue::Green).first, 0) << "nothing beyond the limb";

    // Seen from the other side, the two swap.
    Camera()->getParentSceneNode()->setPosition(0, 0, -8000);
    Camera()->getParentSceneNode()->setOrientation(Ogre::Quaternion(Ogre::Degree(180), Ogre::Vector3::UNIT_Y));
    place();
    EXPECT_FALSE(objects[0].m_bFlag2);
    EXPECT_TRUE(objects[1].m_bFlag2);
    frame = RenderFrame();
    EXPECT_EQ(CountNear(frame, Ogre::ColourValue::Red).first, 0);
    EXPECT_GT(CountNear(frame, Ogre::ColourValue::Green).first, 20);
}

TEST_F(PlaceCaptionsTest, EveryCaptionedPlaceGetsOneCaptionPickObjectThatAClickSelects) {
    CEarthObjectsGroup& countries = Inside(*m_Earth).ObjectGroups()[11];
    countries.AddObject(Place("HS_Qatar", {0, 0, 6400}, 42));
    countries.AddObject(Place("HS_Elsewhere", {0, 6400, 0}, 43));
    countries.AddObject(Place("HS_Qatar", {6400, 0, 0}, 44));
    countries.m_pFont = &m_Font;
    countries.m_nTextFlags = 3;
    countries.CreateCaptions("EarthText");
    // Rebuilt under the old captions' own material name, as the settings do.
    countries.CreateCaptions(countries.GetCaptions()->GetMaterialName());
    Camera()->getParentSceneNode()->setPosition(0, 0, 8000);
    Camera()->getParentSceneNode()->setOrientation(Ogre::Quaternion::IDENTITY);
    Inside(*m_Earth).Picker() = std::make_unique<CObjectPicker>(Camera(), &m_Earth->Tuning());

    m_Earth->AddCaptionPickObjects();
    // Every captioned place's caption is pickable, each once.
    ASSERT_EQ(Inside(*m_Earth).Picker()->GetObjects().size(), 3u);
    for (const int id : {42, 43, 44}) EXPECT_EQ(Inside(*m_Earth).Picker()->FindObjectsWithId(id).size(), 1u) << id;

    // Its caption in the middle of the view: a click there selects the country.
    const float middle[2] = {Viewport()->getActualWidth() / 2.0f, Viewport()->getActualHeight() / 2.0f};
    CEarthText* captions = countries.GetCaptions();
    captions->SetTextPlacement(24.0f, countries.GetObjects()[0].m_TextHandle, middle, 1.0f, 1.0f);
    captions->Update();
    const auto picked = Inside(*m_Earth).Picker()->Pick(0.5f, 0.5f, 0.0f, false);
    ASSERT_FALSE(picked.empty());
    EXPECT_EQ(picked.front().objectID, 42);
    // Away from the caption nothing is picked.
    EXPECT_TRUE(Inside(*m_Earth).Picker()->Pick(0.05f, 0.05f, 0.0f, false).empty());
}

// The weather object's side of the marks: a feed is there, every mark is
// current and its icon stands where the test puts it.
struct MarksAt : CWeatherMarks {
    bool HasData() const override { return true; }
    int GetStamp() const override { return 7; }
    CEarthText* GetMarkTexts(int) const override { return nullptr; }
    Ogre::Vector4 GetIconRect(const WeatherLocation&) const override { return icon; }
    Ogre::Vector4 GetMarkRect(const WeatherLocation&) const override { return icon; }
    void AddVisibleMark(WeatherLocation*) override {}
    Ogre::Vector4 icon = Ogre::Vector4::ZERO;
};

// A weather mark gives way to every caption drawn under it: a place name of
// any group, also of one whose captions never give way to its own place's
// (the cities give way to the capitals, not the other way round), and a
// caption a layer draws on the globe unless it is too faint to hide anything.
// Its own place's caption stays.
TEST_F(PlaceCaptionsTest, AWeatherMarkGivesWayToEveryCaptionDrawnUnderIt) {
    SetKind("City");
    SetKind("Capital");
    // Captions one line scale high, so that two stand one above the other.
    for (const char* key : {"Objects.City.Name.Size.Min", "Objects.City.Name.Size.Max", "Objects.Capital.Name.Size.Min",
                            "Objects.Capital.Name.Size.Max"})
        m_Earth->Tuning().SetParameter(key, 1.0f);
    CEarthObjectsGroup& cities = Inside(*m_Earth).ObjectGroups()[0];
    CEarthObjectsGroup& capitals = Inside(*m_Earth).ObjectGroups()[10];
    WeatherLocation location;
    location.m_nStamp = 7;
    EarthObject bogota = Place("Bogota", {-400, 300, 6380});
    bogota.m_pWeatherLocation = &location;
    capitals.AddObject(bogota);
    cities.AddObject(Place("Cali", {-400, -300, 6380}));
    for (auto [group, kind] : {std::pair{&cities, "City"}, {&capitals, "Capital"}}) {
        group->m_pFont = &m_Font;
        group->Init(kind, &m_Earth->Tuning());
        group->CreateCaptions("EarthText");
        group->CollectNeighbours(*group);
    }
    cities.CollectNeighbours(capitals);
    MarksAt marks;
    capitals.m_pWeather = &marks;
    capitals.m_bWeatherMarks = true;
    CCaptionCovering covering;
    covering.AddPlaceGroup(&cities);
    covering.AddPlaceGroup(&capitals);
    LayerOver layer;
    covering.AddLayer(&layer, CCaptionCovering::kPathRank);

    Camera()->getParentSceneNode()->setPosition(0, 0, 8000);
    Camera()->getParentSceneNode()->setOrientation(Ogre::Quaternion::IDENTITY);
    Camera()->setFarClipDistance(0.0f);
    const auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            covering.BeginFrame(Camera(), Viewport());
            for (CEarthObjectsGroup* group : {&cities, &capitals}) group->UpdateFading(0.0f, true, true, false);
            for (CEarthObjectsGroup* group : {&cities, &capitals})
                group->Update(Camera(), Camera(), Ogre::Matrix4::IDENTITY, false, true);
        }
    };
    frames(1);
    const EarthObject& cali = cities.GetObjects()[0];
    const EarthObject& bogotaPlaced = capitals.GetObjects()[0];
    ASSERT_TRUE(cali.m_bFlag2 && bogotaPlaced.m_bFlag2) << "both captions are drawn";
    const Ogre::Vector4 caliRect(cali.m_ScreenRect[0], cali.m_ScreenRect[1], cali.m_ScreenRect[2],
                                 cali.m_ScreenRect[3]);
    ASSERT_GT(caliRect.z, 0.0f);
    // A free stretch of the globe: just right of both captions.
    const float width = static_cast<float>(Viewport()->getActualWidth());
    const Ogre::Vector4 free(
        std::max(caliRect.x + caliRect.z, bogotaPlaced.m_ScreenRect[0] + bogotaPlaced.m_ScreenRect[2]) + 8.0f,
        caliRect.y, 4.0f, caliRect.w);
    ASSERT_LT(free.x + free.z, width);
    // The layer's caption: over the free stretch, its letters where the
    // camera sees that stretch on the plane z = 6400.
    const auto worldAt = [&](float x, float y) {
        const Ogre::Ray ray = Camera()->getCameraToViewportRay(x / width, y / Viewport()->getActualHeight());
        return ray.getPoint((ray.getOrigin().z - 6400.0f) / -ray.getDirection().z);
    };
    caption_layout::Cell cell;
    cell.corners[0] = worldAt(free.x, free.y);
    cell.corners[1] = worldAt(free.x + free.z, free.y);
    cell.corners[2] = worldAt(free.x + free.z, free.y + free.w);
    cell.corners[3] = worldAt(free.x, free.y + free.w);

    const struct {
        const char* what;
        Ogre::Vector4 icon;
        std::vector<caption_layout::Cell> layerCells;
        float layerAlpha;
        bool gives;
    } cases[] = {
        {"over nothing", free, {}, 1.0f, false},
        {"over the caption of a city", caliRect, {}, 1.0f, true},
        {"over a layer's caption", free, {cell}, 1.0f, true},
        {"over a layer's caption too faint to hide anything", free, {cell}, 0.04f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        marks.icon = c.icon;
        layer.cells = c.layerCells;
        layer.alpha = c.layerAlpha;
        frames(2);
        EXPECT_EQ(bogotaPlaced.m_bCovered[1], c.gives);
        EXPECT_EQ(location.m_fAlpha > 0.5f, !c.gives) << location.m_fAlpha;
        EXPECT_TRUE(cali.m_bFlag2 && bogotaPlaced.m_bFlag2) << "the captions stay";
    }
}

// A caption never lies over another place's point: where a small capital's
// name would run over the point of a bigger one beside it (at a mid zoom
// over West Africa, "São Tomé" over Libreville's point, the two names then
// read as one), the smaller gives way; further apart both show.
TEST_F(PlaceCaptionsTest, ACaptionNeverLiesOverAnotherPlacesPoint) {
    SetKind("Capital");
    for (const auto& [key, value] : {std::pair{"BillboardSize", 1.0f}, {"Name.Shift.x", 0.45f},
                                     {"Name.Size.Min", 0.75f}, {"Name.Size.Max", 0.75f}})
        m_Earth->Tuning().SetParameter(std::string("Objects.Capital.") + key, value);
    constexpr float kPlane = 6380.0f;
    // Close over the plane of the places: a pixel is about 12 units.
    Camera()->getParentSceneNode()->setPosition(0, 0, kPlane + 400.0f);
    Camera()->getParentSceneNode()->setOrientation(Ogre::Quaternion::IDENTITY);
    Camera()->setFarClipDistance(0.0f);
    const float width = static_cast<float>(Viewport()->getActualWidth());
    const float height = static_cast<float>(Viewport()->getActualHeight());
    // Where the camera sees a screen column on the plane of the places.
    const auto worldX = [&](float x) {
        const Ogre::Ray ray = Camera()->getCameraToViewportRay(x / width, 0.5f);
        return ray.getPoint((ray.getOrigin().z - kPlane) / -ray.getDirection().z).x;
    };
    // A point's disc on the screen, as the camera shows its billboard (the
    // content's sprite: a disc over the middle three fifths).
    const auto pointRect = [&](const EarthObject& object) {
        const Ogre::Billboard* point = object.m_pBillboard;
        const float half = point->getOwnWidth() / 2.0f * 0.6f;
        const Ogre::Matrix4 m = Camera()->getProjectionMatrix() * Camera()->getViewMatrix();
        const auto screen = [&](const Ogre::Vector3& at) {
            const Ogre::Vector3 ndc = m * at;
            return Ogre::Vector2((ndc.x * 0.5f + 0.5f) * width, (0.5f - ndc.y * 0.5f) * height);
        };
        const Ogre::Vector2 low = screen(point->mPosition + Ogre::Vector3(-half, half, 0));
        const Ogre::Vector2 high = screen(point->mPosition + Ogre::Vector3(half, -half, 0));
        return Ogre::Vector4(low.x, low.y, high.x - low.x, high.y - low.y);
    };
    const auto overlap = [](const float caption[4], const Ogre::Vector4& point) {
        return caption[0] + caption[2] > point.x && point.x + point.z > caption[0] && caption[1] + caption[3] > point.y &&
               point.y + point.w > caption[1];
    };
    // Libreville below the camera, the smaller São Tomé west of it.
    struct Scene {
        CEarthObjectsGroup capitals;
        const EarthObject& libreville() const { return capitals.GetObjects()[0]; }
        const EarthObject& saoTome() const { return capitals.GetObjects()[1]; }
    };
    const auto lay = [&](float saoTomeX, float saoTomeY = 0.0f) {
        auto scene = std::make_unique<Scene>();
        CEarthObjectsGroup& capitals = scene->capitals;
        EarthObject libreville({0, 0, kPlane}, "Libreville", L"A", true, 0.8f);
        EarthObject saoTome({saoTomeX, saoTomeY, kPlane}, "Sao_Tome", L"A", true, 0.2f);
        capitals.AddObject(libreville);
        capitals.AddObject(saoTome);
        capitals.m_pFont = &m_Font;
        capitals.Init("Capital", &m_Earth->Tuning());
        capitals.CreateCaptions("EarthText");
        capitals.CreatePoints(SceneManager(), {0, 0, 1, 1}, 1);
        capitals.CollectNeighbours(capitals);
        for (int i = 0; i < 3; ++i) {
            capitals.UpdateFading(0.0f, false, true, false);
            capitals.Update(Camera(), Camera(), Ogre::Matrix4::IDENTITY, false, true);
        }
        return scene;
    };

    // Measured with the two apart: Libreville's point and caption, and
    // São Tomé's caption's width and its start right of its point.
    float libreCaptionLeft = 0.0f, libreCentre = 0.0f, libreRight = 0.0f, saoWidth = 0.0f, saoStart = 0.0f;
    {
        const auto apart = lay(0.0f, 400.0f);
        const EarthObject& libreville = apart->libreville();
        const EarthObject& saoTome = apart->saoTome();
        ASSERT_TRUE(libreville.m_bFlag2 && saoTome.m_bFlag2) << "apart, both names show";
        ASSERT_TRUE(libreville.m_pBillboard && saoTome.m_pBillboard);
        const Ogre::Vector4 librePoint = pointRect(libreville), saoPoint = pointRect(saoTome);
        ASSERT_GT(librePoint.z, 3.0f) << "the point shows a few pixels wide";
        ASSERT_FALSE(overlap(saoTome.m_ScreenRect, librePoint));
        libreCaptionLeft = libreville.m_ScreenRect[0];
        libreCentre = librePoint.x + librePoint.z / 2.0f;
        libreRight = librePoint.x + librePoint.z;
        saoWidth = saoTome.m_ScreenRect[2];
        saoStart = saoTome.m_ScreenRect[0] - (saoPoint.x + saoPoint.z / 2.0f);
        ASSERT_GT(libreCaptionLeft, libreCentre) << "the caption stands right of its point";
    }

    const struct {
        const char* what;
        float saoTomeEnd;  // where São Tomé's caption ends on the screen
        bool bothShow;
    } cases[] = {
        {"São Tomé's name ends over Libreville's point, short of its name", (libreCentre + libreCaptionLeft) / 2.0f,
         false},
        {"São Tomé's name ends before Libreville's point", libreCentre - (libreRight - libreCentre) - 3.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const float saoCentre = c.saoTomeEnd - saoWidth - saoStart;
        const auto scene = lay(worldX(saoCentre));
        const EarthObject& libreville = scene->libreville();
        const EarthObject& saoTome = scene->saoTome();
        ASSERT_NEAR(saoTome.m_ScreenRect[0] + saoTome.m_ScreenRect[2], c.saoTomeEnd, 2.0f);
        ASSERT_LT(saoTome.m_ScreenRect[0] + saoTome.m_ScreenRect[2], libreCaptionLeft)
            << "the two names do not overlap";
        // What shows: a caption and its point go together.
        const auto shows = [](const EarthObject& object) {
            return object.m_bFlag2 && object.m_Fade[0] > 0.5f && object.m_pBillboard &&
                   object.m_pBillboard->mColour.a > 0.5f;
        };
        EXPECT_TRUE(shows(libreville)) << "the bigger capital keeps its name and point";
        EXPECT_EQ(shows(saoTome), c.bothShow);
        if (shows(libreville) && shows(saoTome)) {
            EXPECT_FALSE(overlap(saoTome.m_ScreenRect, pointRect(libreville)))
                << "São Tomé's name lies over Libreville's point";
            EXPECT_FALSE(overlap(libreville.m_ScreenRect, pointRect(saoTome)));
        }
    }
}

// Two captions never lie over each other, also where a caption on the globe
// comes over a place name while the camera stands still (the grid's "15°N"
// through "City" of "Guatemala City", once the view had come to rest): the
// scene tests its place names again and the name gives way.
TEST_F(PlaceCaptionsTest, APlaceNameGivesWayToACaptionThatComesOverItWhileTheCameraStandsStill) {
    LayerOver grid;
    CEarthObjectsGroup& capitals = CapitalUnder(grid, "Guatemala_City");

    Camera()->getParentSceneNode()->setPosition(0, 0, 8000);
    Camera()->getParentSceneNode()->setOrientation(Ogre::Quaternion::IDENTITY);
    Camera()->setFarClipDistance(0.0f);
    // The frames of a still view: nothing marks the captions for a test.
    const auto stillFrames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            Inside(*m_Earth).CaptionsDirty() = false;
            m_Earth->UpdateObjectGroups(Camera(), true);
        }
    };
    m_Earth->UpdateObjectGroups(Camera(), false);
    stillFrames(2);
    const EarthObject& city = capitals.GetObjects()[0];
    ASSERT_TRUE(city.m_bFlag2 && !city.m_bCovered[0]) << "the name shows over a free globe";
    const float rect[4] = {city.m_ScreenRect[0], city.m_ScreenRect[1], city.m_ScreenRect[2], city.m_ScreenRect[3]};
    ASSERT_GT(rect[2], 0.0f);

    // The grid's caption comes over the name's right end.
    const caption_layout::Cell cell = CellOverRightEnd(rect);
    grid.cells = {cell};
    stillFrames(3);
    EXPECT_TRUE(city.m_bCovered[0]) << "the name stays under the grid's caption";
    EXPECT_FLOAT_EQ(city.m_Fade[0], 0.0f);

    // It goes again: the name is free to come back.
    grid.cells.clear();
    stillFrames(3);
    EXPECT_FALSE(city.m_bCovered[0]);
}

// A place name that comes into view under a caption on the globe (a zoom or
// a turn brings "Tegucigalpa" under the grid's "15°N") gives way in the very
// frame it comes: not a frame later, nor never while the view then stands
// still, as when its covering was tested where it stood before it showed.
TEST_F(PlaceCaptionsTest, APlaceNameThatComesIntoViewUnderACaptionGivesWayInThatFrame) {
    LayerOver grid;
    CEarthObjectsGroup& capitals = CapitalUnder(grid, "Tegucigalpa");

    Ogre::SceneNode* node = Camera()->getParentSceneNode();
    node->setOrientation(Ogre::Quaternion::IDENTITY);
    Camera()->setFarClipDistance(0.0f);
    // A frame of a moving view, as the camera's input marks it, and the
    // frames of a still one.
    const auto movingFrame = [&] {
        Inside(*m_Earth).CaptionsDirty() = true;
        m_Earth->UpdateObjectGroups(Camera(), true);
    };
    const auto stillFrames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            Inside(*m_Earth).CaptionsDirty() = false;
            m_Earth->UpdateObjectGroups(Camera(), true);
        }
    };

    // Where the name stands in the view over the place.
    node->setPosition(0, 0, 8000);
    m_Earth->UpdateObjectGroups(Camera(), false);
    stillFrames(2);
    const EarthObject& city = capitals.GetObjects()[0];
    ASSERT_TRUE(city.m_bFlag2) << "the name shows over a free globe";
    const float rect[4] = {city.m_ScreenRect[0], city.m_ScreenRect[1], city.m_ScreenRect[2], city.m_ScreenRect[3]};
    ASSERT_GT(rect[2], 0.0f);
    // The grid's caption on the globe over the name's right end.
    const caption_layout::Cell cell = CellOverRightEnd(rect);

    // The view turns away; the grid's caption stands there meanwhile.
    node->setPosition(40000, 0, 8000);
    movingFrame();
    stillFrames(2);
    ASSERT_FALSE(city.m_bFlag2) << "the place is out of view";
    grid.cells = {cell};
    stillFrames(2);

    // And back in one step: the name comes into view under the caption.
    node->setPosition(0, 0, 8000);
    movingFrame();
    EXPECT_FALSE(city.m_bFlag2) << "the name is drawn through the grid's caption in the frame it comes into view";
    EXPECT_TRUE(city.m_bCovered[0]);
    stillFrames(3);
    EXPECT_FALSE(city.m_bFlag2) << "the name is drawn through the grid's caption once the view stands still";
    EXPECT_TRUE(city.m_bCovered[0]);
}

TEST_F(PlaceCaptionsTest, HeightReductionMovesThePlacesNodes) {
    CEarthObjectsGroup& cities = Inside(*m_Earth).ObjectGroups()[0];
    CEarthObjectsGroup& poles = Inside(*m_Earth).ObjectGroups()[7];
    EarthObject high(Ogre::Vector3(0, 6500, 0), "High", L"High", true, 1.0f);
    high.m_pSceneNode = SceneManager()->getRootSceneNode()->createChildSceneNode(high.m_Position);
    cities.AddObject(high);
    high.m_pSceneNode = SceneManager()->getRootSceneNode()->createChildSceneNode(high.m_Position);
    poles.AddObject(high);
    poles.m_bFixedPosition = true;
    cities.Init("City", &m_Earth->Tuning());
    poles.Init("Pole", &m_Earth->Tuning());
    m_Earth->Tuning().SetParameter("HeightReductionFactor", 0.5f);

    m_Earth->GetAtmosphere().SetHeightReduction(true);
    EXPECT_FLOAT_EQ(cities.m_fHeightFactor, 0.5f);
    EXPECT_NEAR(cities.GetObjects()[0].m_pSceneNode->getPosition().y, 6450.0f, 1e-2f) << "50 above the base";
    EXPECT_NEAR(poles.GetObjects()[0].m_pSceneNode->getPosition().y, 6500.0f, 1e-2f) << "fixed in place";
    EXPECT_NEAR(poles.GetObjects()[0].m_SecondPosition.y, 6450.0f, 1e-2f);

    m_Earth->GetAtmosphere().SetHeightReduction(false);
    EXPECT_FLOAT_EQ(cities.m_fHeightFactor, 1.0f);
    EXPECT_NEAR(cities.GetObjects()[0].m_pSceneNode->getPosition().y, 6500.0f, 1e-2f);
}

}  // namespace
}  // namespace earth_tests
