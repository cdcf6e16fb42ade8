// What a click opens, through the scene's own path on the GL render system: a
// globe, its pick shapes (a continent, an ocean, two lakes of one outline, an
// island) and its places made by the sample content's builders, and a small
// sky. A click at the screen position of a place's point mark or of its
// caption, or of a star, a planet or a name in the sky, and the text of the
// balloon that opens.
#include "Project/earth/Earth.h"

#include "Engine/FrameClock.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/camera/EarthCameraManager.h"
#include "Project/camera/EarthCamera.h"
#include "Project/camera/OrbitalControlledCamera.h"
#include "Project/places/EarthText.h"
#include "Project/sky/SkyPickObjects.h"
#include "Project/sky/StarrySky.h"
#include "Project/ui/InfoPopup.h"
#include "content/tools/ContentImage.h"
#include "content/tools/GlobeBuilder.h"
#include "content/tools/PickShapes.h"
#include "content/tools/PlacesBuilder.h"
#include "content/tools/SkyScenes.h"
#include "desktop/Text.h"
#include "Engine/GlobeGeometry.h"
#include "platform/Random.h"
#include "tests/Project/earth/EarthTestSupport.h"
#include "tests/Project/sky/ConstellationFixture.h"
#include "tests/Project/sky/StarrySkyTestAccess.h"
#include "tests/support/EarthTestAccess.h"
#include "tests/support/OgreFixture.h"
#include "tests/support/SceneFixtures.h"

#include <OgreCamera.h>
#include <OgreMaterialManager.h>
#include <OgreOverlay.h>
#include <OgreOverlayContainer.h>
#include <OgreOverlayManager.h>
#include <OgreOverlaySystem.h>
#include <OgrePass.h>
#include <OgreRenderWindow.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreViewport.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

namespace {

using sky_test::CatalogueBytes;
using sky_test::ConstellationsBytes;
using testing_support::RenderTest;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::map<std::string, std::string> InAllLanguages(const std::string& text) {
    std::map<std::string, std::string> labels;
    for (const std::string& language : content::PlaceLanguages()) labels[language] = text;
    return labels;
}

// A closed outline along a latitude/longitude rectangle.
content::Segment Outline(const std::string& header, double west, double south, double east, double north) {
    return {header, {{west, south}, {east, south}, {east, north}, {west, north}, {west, south}}};
}

// The sky's rows: a named star of Lyra, the constellation, the Sun and Mars.
const char* const kSkyRows = R"sql(
INSERT INTO objects (id, typeID, size, latitude, longitude, elevation, customProp) VALUES
  (100001, 24, 0, 38.8, 279.2, 0, 0), (120001, 24, 0, 36.0, 283.0, 0, 0),
  (120201, 24, 0, 0, 0, 0, 0), (120205, 25, 0, 0, 0, 0, 0), (90002, 14, 0, 30.0, -40.0, 18550, 0);
INSERT INTO objectLabels (objectID, lang, label) VALUES
  (100001, 'en', 'Vega'), (120001, 'en', 'Lyra'), (120201, 'en', 'Sun'), (120205, 'en', 'Mars'),
  (90002, 'en', 'Atlantic Ocean');
INSERT INTO labelProps (objectID, styleKey) VALUES
  (100001, 'STAR_HD_1'), (120001, 'CON_Lyra'), (120201, 'STAR_Sun'), (120205, 'PLANET_Mars'), (90002, '');
INSERT INTO descriptions (objectID, lang, short, long) VALUES
  (100001, 'en', 'Vega, the brightest star of Lyra', ''), (120001, 'en', 'Lyra, the lyre', ''),
  (120201, 'en', 'The Sun', ''), (120205, 'en', 'Mars, the red planet', ''),
  (90002, 'en', 'Atlantic Ocean', '');
INSERT INTO sceneObjects (id, objectName) VALUES
  (80001, 'STAR_HD_1'), (80002, 'CON_Lyra'), (80003, 'STAR_Sun'), (80004, 'PLANET_Mars');
INSERT INTO objectLinks (objectID, sceneObjectID) VALUES
  (100001, 80001), (120001, 80002), (120201, 80003), (120205, 80004);
)sql";

// The scene controller with the fonts the program loads before the scene.
class EarthWithFonts : public earth_tests::EarthOnTestEngine {
public:
    using EarthOnTestEngine::EarthOnTestEngine;
    void LoadFonts() {
        m_pRegularFont = std::make_unique<TextureFont>();
        m_pItalicFont = std::make_unique<TextureFont>();
        m_pRegularFont->LoadFromResource("UTF16Font.fnt", "Outline.tga");
        m_pItalicFont->LoadFromResource("UTF16Font_italic.fnt", "Outline_italic.tga");
    }
};

class EarthPickTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        DestroyFrameClock();
        CreateFrameClock([this] { return m_Milliseconds; });
        platform::SeedRandom15(3);
        m_pOverlaySystem = std::make_unique<Ogre::OverlaySystem>();
        SceneManager()->addRenderQueueListener(m_pOverlaySystem.get());

        WriteResource("values.txt", ReadFile(ORBISLE_SOURCE_DIR "/content/values.txt"));
        for (const char* font : {"UTF16Font.fnt", "Outline.tga", "UTF16Font_italic.fnt", "Outline_italic.tga",
                                 "Stars_en.fnt", "Stars_outline_en.tga", "captions.fnt"})
            WriteResource(font, ReadFile(std::string(ORBISLE_CONTENT_FONTS_DIR) + "/" + font));
        WriteDatabase();
        WriteGlobe();
        WriteScene("people.SSS", {"People_Bob"});
        WriteScene("poles_letters.SSS", {"bb_N_letter01", "bb_S_letter01"});
        WriteScene("sun.SSS", {"bb2_Sun01"});
        WriteSky();
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(ORBISLE_SOURCE_DIR "/content/materials",
                                                                       "FileSystem", kGroup);
        MountResources();
        MakeBalloonOverlay();
    }

    void TearDown() override {
        if (m_pListener) Window()->removeListener(m_pListener.get());
        m_Earth.reset();
        m_pListener.reset();
        delete CObjectsDB::getSingletonPtr();
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        groups.clearResourceGroup(Ogre::RGN_DEFAULT);
        for (const char* group : {"Earth", "Orbisle", "Lumbrae", "Calvane"})
            if (groups.resourceGroupExists(group)) groups.destroyResourceGroup(group);
        Ogre::OverlayManager::getSingleton().destroyAll();
        Ogre::OverlayManager::getSingleton().destroyAllOverlayElements();
        SceneManager()->removeRenderQueueListener(m_pOverlaySystem.get());
        m_pOverlaySystem.reset();
        DestroyFrameClock();
        RenderTest::TearDown();
    }

    void WriteScene(const std::string& file, const std::vector<std::string>& objects) {
        WriteResource(file, scene_fixtures::SquaresScene(objects));
    }

    // The objects database as the content build makes it: the types, the
    // places of a city list, the rows of the pick shapes, and the sky's.
    void WriteDatabase() {
        std::vector<content::City> cities;
        const auto city = [&](const std::string& name, double latitude, double longitude, std::uint64_t people) {
            content::City c;
            c.names = InAllLanguages(name);
            c.countryNames = InAllLanguages("United States of America");
            c.countryCode = "US";
            c.latitude = latitude;
            c.longitude = longitude;
            c.population = people;
            cities.push_back(c);
        };
        city("Dallas", 32.78, -96.81, 1300092);
        city("Denver", 39.74, -104.99, 715522);

        // The continent of one country's outline; one outline holds both
        // lakes, as the coastline data has them; an island south of it.
        const auto entry = [](const std::string& kind, const std::string& name, std::vector<std::string> parameters,
                              const std::string& label) {
            content::PickShapeEntry e;
            e.kind = kind;
            e.name = name;
            e.parameters = std::move(parameters);
            e.labels = InAllLanguages(label);
            return e;
        };
        const std::vector<content::PickShapeEntry> table = {
            entry("continent", "North_America", {"NA"}, "North America"),
            entry("ocean", "Atlantic", {"90002", "15", "66", "-100", "20"}, ""),
            entry("island", "Cuba", {"21.7", "-79"}, "Cuba"),
            entry("lake", "Lake_Huron", {"44.8", "-82.4"}, "Lake Huron"),
            entry("lake", "Lake_Michigan", {"44.0", "-87.0"}, "Lake Michigan"),
        };
        content::PickShapeSources sources;
        sources.continents["NA"] = {Outline(">  United States Segment 0", -125, 25, -66, 50)};
        sources.shore = {Outline("> Shore Bin # 1, Level 1", -85, 20, -74, 23.2),
                         Outline("> Shore Bin # 2, Level 2", -88.5, 41.5, -80, 46.5)};
        const content::PickShapeOutput shapes = content::BuildPickShapes(table, sources);
        ASSERT_TRUE(shapes.warnings.empty()) << shapes.warnings.front();
        for (const auto& [file, scene] : shapes.scenes) WriteResource(file, scene.SerializeAsString());

        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((ResourceDir() / "objects.db").c_str(), &db), SQLITE_OK);
        for (const std::string& sql :
             {ReadFile(ORBISLE_SOURCE_DIR "/content/objects/schema.sql"),
              ReadFile(ORBISLE_SOURCE_DIR "/content/objects/types.sql"), std::string(kSkyRows),
              content::BuildPlacesSql(cities, {}, nullptr, 0), shapes.sql}) {
            char* error = nullptr;
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
            sqlite3_free(error);
        }
        sqlite3_close(db);
    }

    // The globe of the content's builder: land over the continent's outline.
    void WriteGlobe() {
        constexpr int kCell = 10;
        const int rows = 180 / kCell, columns = 360 / kCell;
        std::vector<bool> cells(static_cast<size_t>(rows * columns), false);
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column) {
                const int south = 90 - (row + 1) * kCell, west = -180 + column * kCell;
                cells[static_cast<size_t>(row * columns + column)] = south >= 20 && south < 50 && west >= -130 && west < -70;
            }
        const std::vector<content::ContinentSpec> continents = {
            {"Land", "Land 01", {"Continent_Land"}, {}, {-90, 90, -180, 180}, true}};
        content::Image texture(64, 32);
        for (size_t i = 0; i < texture.rgba.size(); i += 4) {
            texture.rgba[i] = 60;
            texture.rgba[i + 1] = 140;
            texture.rgba[i + 2] = 40;
            texture.rgba[i + 3] = 255;
        }
        content::SavePng(texture, (ResourceDir() / "Land_G.png").string());
        const std::string globe =
            content::BuildGlobeScene(content::LandMask(kCell, cells), continents, content::GlobeOptions{})
                .SerializeAsString();
        WriteResource("earth_low.SSS", globe);
        WriteResource("earth.SSS", globe);
    }

    // Lyra of three stars, Vega the brightest and named, its outline, and
    // the bodies.
    void WriteSky() {
        WriteResource("stars.bin", CatalogueBytes({{1, 279.2f, 38.8f, 0.0f},
                                                   {2, 283.0f, 33.0f, 3.0f},
                                                   {3, 284.0f, 32.0f, 3.2f}}));
        WriteResource("constellations.bin",
                      ConstellationsBytes({{"Lyra", {{0, 1, 2}}, {{0, 1}}, {{270, 25}, {295, 25}, {295, 48}, {270, 48}}}}));
        content::SavePng(content::StarSprite(1), (ResourceDir() / "Star01.png").string(), true);
        content::SavePng(content::StarSprite(2), (ResourceDir() / "Star02.png").string(), true);
        content::Image space(6, 4);
        for (size_t i = 0; i < space.rgba.size(); i += 4) space.rgba[i + 2] = 60, space.rgba[i + 3] = 255;
        for (auto [file, scene] : {std::pair{std::string("space.SSS"), content::BuildSpaceScene(space, "TestSpace")},
                                   std::pair{std::string("space_low.SSS"),
                                             content::BuildLowSpaceScene(space, "TestSpace")}}) {
            for (const auto& [name, image] : scene.images) content::SavePng(image, (ResourceDir() / name).string());
            WriteResource(file, scene.scene.SerializeAsString());
        }
        std::vector<std::string> textures;
        for (const std::string& body : content::BodyNames()) {
            textures.push_back("Planet_" + body + ".png");
            content::SavePng(content::BodyTint(body), (ResourceDir() / textures.back()).string());
        }
        content::SavePng(content::RingTint(), (ResourceDir() / "Planet_rings.png").string(), true);
        WriteResource("planets.SSS", content::BuildPlanetsScene(textures, "Planet_rings.png").SerializeAsString());
        WriteScene("constellations.SSS", {});
    }

    // The balloon's overlay as the content defines it: a panel with its tail.
    void MakeBalloonOverlay() {
        Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create("TestBalloon", kGroup);
        material->getTechnique(0)->getPass(0)->setLightingEnabled(false);
        auto& manager = Ogre::OverlayManager::getSingleton();
        Ogre::Overlay* overlay = manager.create("Popup");
        auto* body = static_cast<Ogre::OverlayContainer*>(manager.createOverlayElement("Panel", "popup"));
        body->setMetricsMode(Ogre::GMM_PIXELS);
        body->setMaterialName("TestBalloon");
        Ogre::OverlayElement* pointer = manager.createOverlayElement("Panel", "pointer");
        pointer->setMetricsMode(Ogre::GMM_PIXELS);
        pointer->setDimensions(10, 16);
        pointer->setMaterialName("TestBalloon");
        body->addChild(pointer);
        overlay->add2D(body);
    }

    // The scene in a theme, in the interactive mode, the balloon placed on
    // every frame as the program's windows place it.
    CEarth& Start(const std::string& theme) {
        CEarth::Options options{{"values.txt", "values.txt"}, {"Language", "en"}, {"MapID", "Geographical"}};
        auto earth = std::make_unique<EarthWithFonts>(SceneManager(), Window(), Viewport(), options);
        earth->LoadFonts();
        m_Earth = std::move(earth);
        m_Earth->Build();
        Viewport()->setCamera(m_Earth->Camera());
        m_Earth->SetTheme(theme, static_cast<EarthMapType>(1));
        m_Earth->ToggleInteractiveMode();
        m_pListener = std::make_unique<CInfoPopupUpdateListener>(m_Earth->GetInfoPopup());
        Window()->addListener(m_pListener.get());
        Frames(10);
        EXPECT_TRUE(m_Earth->IsInteractiveMode());
        return *m_Earth;
    }

    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            m_Milliseconds += 100;
            m_Earth->frameStarted(Ogre::FrameEvent{0.1f, 0.1f});
            RenderFrame();
        }
    }

    // Where a world point shows, in the viewport's pixels.
    Ogre::Vector2 OnScreen(const Ogre::Vector3& point) {
        const Ogre::Camera* camera = m_Earth->Camera();
        const Ogre::Vector3 ndc = camera->getProjectionMatrix() * (camera->getViewMatrix() * point);
        return {static_cast<float>(Viewport()->getActualWidth()) * (0.5f + 0.5f * ndc.x),
                static_cast<float>(Viewport()->getActualHeight()) * (0.5f - 0.5f * ndc.y)};
    }

    // A click there, as the click worker hands it over, and the text of
    // the balloon it opens ("" when none opens).
    std::wstring ClickAt(const Ogre::Vector2& at) {
        CInfoPopup* popup = m_Earth->GetInfoPopup();
        popup->Hide();
        m_Earth->GetPicking().PickAt(static_cast<unsigned>(at.x), static_cast<unsigned>(at.y));
        if (!popup->IsVisible()) return L"";
        std::wstring text;
        for (const std::wstring& line : popup->GetLines()) text += (text.empty() ? L"" : L" ") + line;
        return text;
    }

    static std::wstring Description(int id) { return CObjectsDB::getSingleton().GetObjectInfo(id, false).shortDescription; }

    // A place of the object groups by its label.
    EarthObject& Place(CEarth& earth, const std::wstring& label) {
        for (CEarthObjectsGroup& group : Inside(earth).ObjectGroups())
            for (EarthObject& object : group.GetObjects())
                if (object.m_Label == label) return object;
        throw std::runtime_error("no such place");
    }

    // The middle of the place's caption as the last frame drew it.
    static std::optional<Ogre::Vector2> CaptionCentre(const EarthObject& place) {
        const CEarthText* captions = place.m_pGroup ? place.m_pGroup->GetCaptions() : nullptr;
        if (!captions || !captions->IsTextVisible(place.m_TextHandle)) return std::nullopt;
        const Ogre::Vector4 rect = captions->GetTextRect(place.m_TextHandle);
        return Ogre::Vector2(rect.x + rect.z / 2, rect.y + rect.w / 2);
    }

    std::uint32_t m_Milliseconds = 1000;
    std::unique_ptr<Ogre::OverlaySystem> m_pOverlaySystem;
    std::unique_ptr<CInfoPopupUpdateListener> m_pListener;
    std::unique_ptr<earth_tests::EarthOnTestEngine> m_Earth;
};

TEST_F(EarthPickTest, AClickOnAPlaceOrItsCaptionOpensThatPlaceNotTheAreaAroundIt) {
    CEarth& earth = Start("Calvane");
    ASSERT_TRUE(Inside(earth).EarthLoaded());

    // Cities inside a continent, two lakes of one outline, an island in an
    // ocean.
    for (const wchar_t* label : {L"Dallas", L"Denver", L"Lake Michigan", L"Lake Huron", L"Cuba"}) {
        EarthObject& place = Place(earth, label);
        const std::wstring expected = Description(place.m_nObjectID);
        const std::string name = WideToUtf8(label);
        ASSERT_FALSE(expected.empty()) << name;
        // The view turned to the place, as a user turns the globe there.
        Inside(earth).OrbitCamera()->LookAtAnimated(place.m_Position, 1.0f);
        Frames(30);

        const Ogre::Vector2 mark = OnScreen(place.m_Position);
        ASSERT_TRUE(mark.x > 0 && mark.y > 0 && mark.x < Viewport()->getActualWidth() &&
                    mark.y < Viewport()->getActualHeight())
            << name << " is in view";
        EXPECT_EQ(ClickAt(mark), expected) << name << ": its point mark";
        EXPECT_EQ(ClickAt(mark + Ogre::Vector2(3, 2)), expected) << name << ": beside its point mark";

        const std::optional<Ogre::Vector2> caption = CaptionCentre(place);
        ASSERT_TRUE(caption) << name << "'s caption is shown";
        EXPECT_EQ(ClickAt(*caption), expected) << name << ": its caption";
        EXPECT_EQ(Inside(earth).SelectedObjectID(), place.m_nObjectID) << name;
    }
    // Away from every place, the area itself.
    Ogre::Vector3 plains;
    LatLongToPosition(plains, 45.0f, content::kEarthRadius, -112.0f);
    Inside(earth).OrbitCamera()->LookAtAnimated(plains, 1.0f);
    Frames(30);
    EXPECT_EQ(ClickAt(OnScreen(plains)), L"North America");
}

TEST_F(EarthPickTest, InTheSkyAStarAPlanetAndTheirNamesOpenTheirBalloons) {
    CEarth& earth = Start("Lumbrae");
    CStarrySky& sky = *Inside(earth).StarrySky();
    CEarthCamera* camera = Inside(earth).CameraManager()->GetCurrentCamera();
    ASSERT_NE(camera, nullptr);

    // Turned towards Vega, then towards Mars.
    const Ogre::Vector3 vega = sky.GetObjectPosition(100001);
    camera->LookAtAnimated(vega, 1.0f);
    Frames(40);
    const Ogre::Vector2 star = OnScreen(sky.GetObjectPosition(100001));
    EXPECT_EQ(ClickAt(star), L"Vega, the brightest star of Lyra") << "the star";
    EXPECT_GT(earth.GetInfoPopup()->GetColour().a, 0.0f) << "nothing hides the sky's balloon";
    Frames(1);
    EXPECT_GT(earth.GetInfoPopup()->GetColour().a, 0.5f) << "the sky's balloon faces the camera";

    std::optional<Ogre::Vector2> name;
    std::optional<Ogre::Vector2> lyra;
    for (CEarthObjectsGroup* group : {StarrySkyTestAccess(sky).StarLabels(), StarrySkyTestAccess(sky).ConstellationLabels()})
        for (EarthObject& record : group->GetObjects()) {
            if (record.m_Label == L"Vega") name = CaptionCentre(record);
            if (record.m_Label == L"Lyra") lyra = CaptionCentre(record);
        }
    ASSERT_TRUE(name) << "Vega's name is shown";
    EXPECT_EQ(ClickAt(*name), L"Vega, the brightest star of Lyra") << "the star's name";
    ASSERT_TRUE(lyra) << "Lyra's name is shown";
    EXPECT_EQ(ClickAt(*lyra), L"Lyra, the lyre") << "the constellation's name";

    Ogre::SceneNode* mars = SceneManager()->getSceneNode("PLANET_Mars");
    camera->LookAtAnimated(mars->_getDerivedPosition(), 1.0f);
    Frames(40);
    EXPECT_EQ(ClickAt(OnScreen(mars->_getDerivedPosition())), L"Mars, the red planet") << "the planet";
}

}  // namespace
