// What a click opens, through the scene's own path on the GL render system: a
// globe, its pick shapes (a continent, two oceans, two lakes of one outline, an
// island), its places and an ocean current made by the sample content's
// builders, and a small sky. A click at the screen position of a place's point
// mark or of its caption, of a current's ribbon or name, or of a star, a
// planet or a name in the sky, and the text of the balloon that opens.
#include "Project/earth/Earth.h"

#include "Engine/FrameClock.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/camera/EarthCameraManager.h"
#include "Project/camera/EarthCamera.h"
#include "Project/camera/OrbitalControlledCamera.h"
#include "Project/places/EarthText.h"
#include "Project/atmosphere/Currents.h"
#include "Project/sky/SkyPickObjects.h"
#include "Project/sky/StarrySky.h"
#include "Project/sky/StarrySkyGrid.h"
#include "Project/ui/InfoPopup.h"
#include "content/tools/ContentImage.h"
#include "content/tools/CurrentsScene.h"
#include "content/tools/GlobeBuilder.h"
#include "content/tools/PickShapes.h"
#include "content/tools/PlacesBuilder.h"
#include "content/tools/SkyScenes.h"
#include "desktop/Text.h"
#include "Engine/GlobeGeometry.h"
#include "platform/Random.h"
#include "platform/SystemTime.h"
#include "tests/Project/earth/EarthTestSupport.h"
#include "tests/Project/sky/ConstellationFixture.h"
#include "tests/Project/sky/StarrySkyTestAccess.h"
#include "tests/support/EarthTestAccess.h"
#include "tests/support/WaitUntil.h"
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
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreViewport.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <string>
#include <tuple>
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

// The rows the content writes by hand: a named star of Lyra, the
// constellation, Caph of Cassiopeia, the Sun, the Moon and the planets; the Atlantic and the Pacific; the Canary
// Current, a cold current, linked to its pick band.
const char* const kHandRows = R"sql(
INSERT INTO objects (id, typeID, size, latitude, longitude, elevation, customProp) VALUES
  (100001, 24, 0, 38.8, 279.2, 0, 0), (120001, 24, 0, 36.0, 283.0, 0, 0),
  (120201, 24, 0, 0, 0, 0, 0), (120205, 25, 0, 0, 0, 0, 0), (90002, 14, 0, 30.0, -40.0, 18550, 0),
  (90001, 14, 0, 0.0, -160.0, 18550, 0), (90303, 18, 0, 31.0, -15.5, 18550, 1);
INSERT INTO objectLabels (objectID, lang, label) VALUES
  (100001, 'en', 'Vega'), (120001, 'en', 'Lyra'), (120201, 'en', 'Sun'), (120205, 'en', 'Mars'),
  (90002, 'en', 'Atlantic Ocean'), (90001, 'en', 'Pacific Ocean'), (90303, 'en', 'Canary Current');
INSERT INTO labelProps (objectID, styleKey) VALUES
  (100001, 'STAR_HD_1'), (120001, 'CON_Lyra'), (120201, 'STAR_Sun'), (120205, 'PLANET_Mars'), (90002, ''),
  (90001, ''), (90303, '');
INSERT INTO descriptions (objectID, lang, short, long) VALUES
  (100001, 'en', 'Vega, the brightest star of Lyra', ''), (120001, 'en', 'Lyra, the lyre', ''),
  (120201, 'en', 'The Sun', ''), (120205, 'en', 'Mars, the red planet', ''),
  (90002, 'en', 'Atlantic Ocean', ''), (90001, 'en', 'Pacific Ocean', ''), (90303, 'en', 'Canary Current', '');
INSERT INTO sceneObjects (id, objectName) VALUES
  (80001, 'STAR_HD_1'), (80002, 'CON_Lyra'), (80003, 'STAR_Sun'), (80004, 'PLANET_Mars'), (80005, 'HCUR_Canary');
INSERT INTO objectLinks (objectID, sceneObjectID) VALUES
  (100001, 80001), (120001, 80002), (120201, 80003), (120205, 80004), (90303, 80005);
INSERT INTO objects (id, typeID, size, latitude, longitude, elevation, customProp) VALUES
  (120202, 25, 0, 0, 0, 0, 0), (120203, 25, 0, 0, 0, 0, 0), (120204, 25, 0, 0, 0, 0, 0), (120206, 25, 0, 0, 0, 0, 0),
  (120207, 25, 0, 0, 0, 0, 0), (120208, 25, 0, 0, 0, 0, 0), (120209, 25, 0, 0, 0, 0, 0), (120210, 25, 0, 0, 0, 0, 0);
INSERT INTO objectLabels (objectID, lang, label) VALUES
  (120202, 'en', 'Moon'), (120203, 'en', 'Mercury'), (120204, 'en', 'Venus'), (120206, 'en', 'Jupiter'),
  (120207, 'en', 'Saturn'), (120208, 'en', 'Uranus'), (120209, 'en', 'Neptune'), (120210, 'en', 'Pluto');
INSERT INTO labelProps (objectID, styleKey) VALUES
  (120202, 'PLANET_Moon'), (120203, 'PLANET_Mercury'), (120204, 'PLANET_Venus'), (120206, 'PLANET_Jupiter'),
  (120207, 'PLANET_Saturn'), (120208, 'PLANET_Uranus'), (120209, 'PLANET_Neptune'), (120210, 'PLANET_Pluto');
INSERT INTO descriptions (objectID, lang, short, long) VALUES
  (120202, 'en', 'The Moon', ''), (120203, 'en', 'Mercury', ''), (120204, 'en', 'Venus', ''),
  (120206, 'en', 'Jupiter', ''), (120207, 'en', 'Saturn, the ringed planet', ''), (120208, 'en', 'Uranus', ''),
  (120209, 'en', 'Neptune', ''), (120210, 'en', 'Pluto', '');
INSERT INTO sceneObjects (id, objectName) VALUES
  (80006, 'PLANET_Moon'), (80007, 'PLANET_Mercury'), (80008, 'PLANET_Venus'), (80009, 'PLANET_Jupiter'),
  (80010, 'PLANET_Saturn'), (80011, 'PLANET_Uranus'), (80012, 'PLANET_Neptune'), (80013, 'PLANET_Pluto');
INSERT INTO objects (id, typeID, size, latitude, longitude, elevation, customProp) VALUES
  (100004, 24, 0, 59.1498, 2.2946, 0, 0);
INSERT INTO objectLabels (objectID, lang, label) VALUES (100004, 'en', 'β Cas');
INSERT INTO labelProps (objectID, styleKey) VALUES (100004, 'STAR_HD_4');
INSERT INTO descriptions (objectID, lang, short, long) VALUES (100004, 'en', 'Caph, a star of Cassiopeia', '');
INSERT INTO sceneObjects (id, objectName) VALUES (80014, 'STAR_HD_4');
INSERT INTO objectLinks (objectID, sceneObjectID) VALUES (100004, 80014);
INSERT INTO objectLinks (objectID, sceneObjectID) VALUES
  (120202, 80006), (120203, 80007), (120204, 80008), (120206, 80009), (120207, 80010), (120208, 80011),
  (120209, 80012), (120210, 80013);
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
        WriteCurrents();
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(ORBISLE_SOURCE_DIR "/content/materials",
                                                                       "FileSystem", kGroup);
        MountResources();
        MakeBalloonOverlay();
        // A window of a size a user's is: captions keep their pixel size, so
        // a small one leaves no room for them.
        m_pWindow = Ogre::Root::getSingleton().createRenderWindow("Pick", kWidth, kHeight, false);
        ASSERT_NE(m_pWindow, nullptr);
        m_pWindow->setAutoUpdated(false);
        m_pViewport = m_pWindow->addViewport(nullptr);
    }

    void TearDown() override {
        if (m_pListener && m_pWindow) m_pWindow->removeListener(m_pListener.get());
        m_Earth.reset();
        m_pListener.reset();
        if (m_pWindow) Ogre::Root::getSingleton().destroyRenderTarget(m_pWindow);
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
    // places of a city list, the rows of the pick shapes, and those written
    // by hand.
    void WriteDatabase() {
        std::vector<content::City> cities;
        const auto city = [&](const std::string& name, double latitude, double longitude, std::uint64_t people,
                              const std::string& country = "United States of America", const std::string& code = "US") {
            content::City c;
            c.names = InAllLanguages(name);
            c.countryNames = InAllLanguages(country);
            c.countryCode = code;
            c.latitude = latitude;
            c.longitude = longitude;
            c.population = people;
            cities.push_back(c);
        };
        city("Dallas", 32.78, -96.81, 1300092);
        city("Denver", 39.74, -104.99, 715522);
        // A megapolis beside a small capital.
        city("Lagos", 6.4541, 3.3947, 9000000, "Nigeria", "NG");
        city("Porto-Novo", 6.4965, 2.6036, 234168, "Benin", "BJ");
        // Capitals on either side of the date line.
        city("Apia", -13.8333, -171.7667, 40407, "Samoa", "WS");
        city("Suva", -18.1416, 178.4415, 77366, "Fiji", "FJ");
        city("Funafuti", -8.5243, 179.1942, 4492, "Tuvalu", "TV");
        const std::map<std::string, std::string> capitals = {
            {"BJ", "Porto-Novo"}, {"WS", "Apia"}, {"FJ", "Suva"}, {"TV", "Funafuti"}};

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
            entry("ocean", "Pacific", {"90001", "-60", "0", "147", "292"}, ""),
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
              ReadFile(ORBISLE_SOURCE_DIR "/content/objects/types.sql"), std::string(kHandRows),
              content::BuildPlacesSql(cities, capitals, nullptr, 0), shapes.sql}) {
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

    // Lyra of three stars, Vega the brightest and named, its outline;
    // Cassiopeia's W, Caph named; and the bodies.
    void WriteSky() {
        WriteResource("stars.bin", CatalogueBytes({{1, 279.2f, 38.8f, 0.0f},
                                                   {2, 283.0f, 33.0f, 3.0f},
                                                   {3, 284.0f, 32.0f, 3.2f},
                                                   {4, 2.2946f, 59.1498f, 2.3f},
                                                   {5, 10.1268f, 56.5373f, 2.2f},
                                                   {6, 14.1772f, 60.7167f, 2.4f},
                                                   {7, 21.4540f, 60.2353f, 2.7f},
                                                   {8, 28.5989f, 63.6701f, 3.4f}}));
        WriteResource("constellations.bin",
                      ConstellationsBytes({{"Lyra", {{0, 1, 2}}, {{0, 1}}, {{270, 25}, {295, 25}, {295, 48}, {270, 48}}},
                                           {"Cassiopeia", {{3, 4, 5, 6, 7}}, {{3, 4, 5, 6, 7}}, {{0, 46}, {30, 46}, {30, 77}, {0, 77}}}}));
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

    // The content's Canary Current, flowing south off Africa's west coast
    // over the Atlantic.
    void WriteCurrents() {
        const auto& currents = content::MajorCurrents();
        const auto canary = std::find_if(currents.begin(), currents.end(),
                                         [](const content::CurrentSpec& c) { return c.name == "Canary"; });
        ASSERT_NE(canary, currents.end());
        WriteResource("currents.SSS", content::BuildCurrentsScene({*canary}).SerializeAsString());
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
        auto earth = std::make_unique<EarthWithFonts>(SceneManager(), m_pWindow, m_pViewport, options);
        earth->LoadFonts();
        m_Earth = std::move(earth);
        m_Earth->Build();
        m_pViewport->setCamera(m_Earth->Camera());
        m_Earth->SetTheme(theme, static_cast<EarthMapType>(1));
        m_Earth->ToggleInteractiveMode();
        m_pListener = std::make_unique<CInfoPopupUpdateListener>(m_Earth->GetInfoPopup());
        m_pWindow->addListener(m_pListener.get());
        // North up on the globe, whatever view the tour left: the places lie
        // the same way on the screen in every run.
        if (theme != "Lumbrae") m_Earth->SetCameraLocked(true, false);
        Frames(10);
        EXPECT_TRUE(m_Earth->IsInteractiveMode());
        return *m_Earth;
    }

    // Frames of a tenth of a second each, or longer ones where the view only
    // has to come to rest.
    void Frames(int count, std::uint32_t milliseconds = 100) {
        const float seconds = static_cast<float>(milliseconds) / 1000.0f;
        for (int i = 0; i < count; ++i) {
            m_Milliseconds += milliseconds;
            m_Earth->frameStarted(Ogre::FrameEvent{seconds, seconds});
            m_pWindow->update(false);
        }
    }

    // Where a world point shows, in the viewport's pixels.
    Ogre::Vector2 OnScreen(const Ogre::Vector3& point) {
        const Ogre::Camera* camera = m_Earth->Camera();
        const Ogre::Vector3 view = camera->getViewMatrix() * point;
        // Behind the camera: nowhere on the screen.
        if (view.z >= 0.0f) return {-1.0f, -1.0f};
        const Ogre::Vector3 ndc = camera->getProjectionMatrix() * view;
        return {static_cast<float>(m_pViewport->getActualWidth()) * (0.5f + 0.5f * ndc.x),
                static_cast<float>(m_pViewport->getActualHeight()) * (0.5f - 0.5f * ndc.y)};
    }

    // A click there, as the click worker hands it over, and the text of
    // the balloon it opens ("" when none opens).
    std::wstring ClickAt(const Ogre::Vector2& at) {
        CInfoPopup* popup = m_Earth->GetInfoPopup();
        popup->Hide();
        // Each click here is a first click, even one at the spot of the
        // last in the same view.
        m_Earth->GetPicking().ClearClickCycle();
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

    static constexpr unsigned kWidth = 1280;
    static constexpr unsigned kHeight = 720;

    Ogre::RenderWindow* m_pWindow = nullptr;
    Ogre::Viewport* m_pViewport = nullptr;
    std::uint32_t m_Milliseconds = 1000;
    std::unique_ptr<Ogre::OverlaySystem> m_pOverlaySystem;
    std::unique_ptr<CInfoPopupUpdateListener> m_pListener;
    std::unique_ptr<earth_tests::EarthOnTestEngine> m_Earth;
};

TEST_F(EarthPickTest, AClickOnAPlaceOrItsCaptionOpensThatPlaceNotTheAreaAroundIt) {
    CEarth& earth = Start("Calvane");
    ASSERT_TRUE(Inside(earth).EarthLoaded());

    // Cities inside a continent (their captions over it), two lakes of one
    // outline, an island in an ocean (its caption over the ocean), capitals
    // on islands either side of the date line in the Pacific. The smaller
    // lake's caption gives way to the bigger one's, which it meets up close.
    for (const auto& [label, captioned] :
         {std::pair{L"Dallas", true}, std::pair{L"Denver", true}, std::pair{L"Lake Michigan", true},
          std::pair{L"Lake Huron", false}, std::pair{L"Cuba", true}, std::pair{L"Apia", true}, std::pair{L"Suva", true},
          std::pair{L"Funafuti", true}}) {
        EarthObject& place = Place(earth, label);
        const std::wstring expected = Description(place.m_nObjectID);
        const std::string name = WideToUtf8(label);
        ASSERT_FALSE(expected.empty()) << name;
        // The view turned to the place, as a user turns the globe there.
        Inside(earth).OrbitCamera()->LookAtAnimated(place.m_Position, 1.0f);
        Frames(12, 250);
        // What the scene loads beside the frames (on other threads) may come
        // late on a busy machine: the place shows once it has.
        if (captioned)
            testing_support::WaitUntil(
                [&] {
                    Frames(1, 250);
                    return CaptionCentre(place).has_value();
                },
                std::chrono::seconds(30), std::chrono::milliseconds(0));

        const Ogre::Vector2 mark = OnScreen(place.m_Position);
        ASSERT_TRUE(mark.x > 0 && mark.y > 0 && mark.x < m_pViewport->getActualWidth() &&
                    mark.y < m_pViewport->getActualHeight())
            << name << " is in view";
        EXPECT_EQ(ClickAt(mark), expected) << name << ": its point mark";
        EXPECT_EQ(ClickAt(mark + Ogre::Vector2(3, 2)), expected) << name << ": beside its point mark";

        const std::optional<Ogre::Vector2> caption = CaptionCentre(place);
        if (!captioned && !caption) continue;
        ASSERT_TRUE(caption) << name << "'s caption is shown";
        EXPECT_EQ(ClickAt(*caption), expected) << name << ": its caption";
        EXPECT_EQ(Inside(earth).SelectedObjectID(), place.m_nObjectID) << name;
    }
    // Away from every place, the area itself.
    Ogre::Vector3 plains;
    LatLongToPosition(plains, 45.0f, content::kEarthRadius, -112.0f);
    Inside(earth).OrbitCamera()->LookAtAnimated(plains, 1.0f);
    Frames(12, 250);
    EXPECT_EQ(ClickAt(OnScreen(plains)), L"North America");
}

TEST_F(EarthPickTest, ACurrentsRibbonAndItsNameOverTheOceanOpenTheCurrent) {
    CEarth& earth = Start("Calvane");
    earth.SetCurrents(true);
    Frames(2);
    ASSERT_NE(Inside(earth).Currents(), nullptr);
    const std::wstring current = Description(90303);
    ASSERT_EQ(current, L"Canary Current");

    // Its name, in the middle of the current, seen from above.
    const std::vector<Ogre::Vector3> names = Inside(earth).Currents()->GetCaptionPositions(90303);
    ASSERT_EQ(names.size(), 1u);
    Inside(earth).OrbitCamera()->LookAtAnimated(names.front(), 1.0f);
    Frames(12, 250);
    EXPECT_EQ(ClickAt(OnScreen(names.front())), current) << "its name";
    EXPECT_EQ(Inside(earth).SelectedObjectID(), 90303);

    // Its ribbon near the northern end, where the current runs south along
    // 13 W: on the path, two thirds of the way to the ribbon's edge, and
    // beyond the edge the ocean.
    const auto at = [](float latitude, float longitude) {
        Ogre::Vector3 point;
        LatLongToPosition(point, latitude, content::kEarthRadius * content::kCurrentRibbonRadius, longitude);
        return point;
    };
    Inside(earth).OrbitCamera()->LookAtAnimated(at(39.75f, -13.0f), 1.0f);
    Frames(12, 250);
    // 380 scene units to the ribbon's edge: about 1.5 degrees of longitude here.
    for (const auto& [longitude, expected, what] :
         {std::tuple{-13.0f, current, "the ribbon's middle"}, std::tuple{-12.0f, current, "near the ribbon's edge"},
          std::tuple{-14.0f, current, "near its other edge"}, std::tuple{-10.0f, std::wstring(L"Atlantic Ocean"),
                                                                          "beside the ribbon"}})
        EXPECT_EQ(ClickAt(OnScreen(at(39.75f, longitude))), expected) << what;

    // The balloon points at the spot clicked on the ribbon, not at the
    // current's place in the database (far north of the view here).
    const Ogre::Vector2 clicked = OnScreen(at(39.75f, -12.5f));
    ASSERT_EQ(ClickAt(clicked), current);
    EXPECT_LT(earth.GetInfoPopup()->GetScreenPosition(m_pViewport).distance(clicked), 4.0f);

    // Switched off, and on again in the same view: the ribbon opens the
    // current at once, not only after the next zoom.
    earth.SetCurrents(false);
    earth.UpdateScaleDependentAlpha(Inside(earth).ZoomScale().load());
    earth.SetCurrents(true);
    Frames(2);
    EXPECT_EQ(ClickAt(clicked), current) << "switched on again";
}

// A click on a current's ribbon, a drag of the globe along the ribbon, and a
// click at the very pixel of the first: the ribbon lies under it again, but at
// another spot of the globe, so that click opens the current, as a first
// click does. Clicked again without a move, the next object there (the ocean
// under the ribbon) is offered, as before.
TEST_F(EarthPickTest, AClickAfterADragIsAFirstClickThoughThePointerStandsWhereItStood) {
    CEarth& earth = Start("Calvane");
    earth.SetCurrents(true);
    Frames(2);
    ASSERT_NE(Inside(earth).Currents(), nullptr);
    const std::wstring current = Description(90303);
    ASSERT_EQ(current, L"Canary Current");

    const auto at = [](float latitude, float longitude) {
        Ogre::Vector3 point;
        LatLongToPosition(point, latitude, content::kEarthRadius * content::kCurrentRibbonRadius, longitude);
        return point;
    };
    Inside(earth).OrbitCamera()->LookAtAnimated(at(40.0f, -13.0f), 1.0f);
    Frames(12, 250);
    const Ogre::Vector2 pixel = OnScreen(at(40.0f, -13.0f));
    // Clicks as the click worker hands them over: the click cycle of the
    // last one is kept.
    const auto click = [&] {
        earth.GetInfoPopup()->Hide();
        earth.GetPicking().PickAt(static_cast<unsigned>(pixel.x), static_cast<unsigned>(pixel.y));
        std::wstring text;
        if (earth.GetInfoPopup()->IsVisible())
            for (const std::wstring& line : earth.GetInfoPopup()->GetLines()) text += (text.empty() ? L"" : L" ") + line;
        return text;
    };
    ASSERT_EQ(click(), current) << "the first click on the ribbon";

    // The drag: pressed below the ribbon's spot, moved up in steps and
    // released after a pause, as the application hands a drag over; the
    // ribbon runs south along 13 W there, so it comes under the pointer again.
    const float width = static_cast<float>(m_pViewport->getActualWidth());
    const float height = static_cast<float>(m_pViewport->getActualHeight());
    for (int step = 0; step <= 6; ++step) {
        earth.GetCameraInput().DragAtScreenPoint(pixel.x / width, (pixel.y + 150.0f - 10.0f * static_cast<float>(step)) / height);
        Frames(1);
    }
    earth.GetCameraInput().EndPan(false);
    Frames(4);

    // The globe moved under the pointer, and the ribbon still lies there.
    const Ogre::Ray ray = m_Earth->Camera()->getCameraToViewportRay(pixel.x / width, pixel.y / height);
    const auto hit = ray.intersects(Ogre::Sphere(Ogre::Vector3::ZERO, content::kEarthRadius * content::kCurrentRibbonRadius));
    ASSERT_TRUE(hit.first);
    const Ogre::Vector3 under = ray.getPoint(hit.second).normalisedCopy();
    const float latitude = Ogre::Math::ASin(under.z).valueDegrees();
    const float longitude = Ogre::Math::ATan2(under.x, -under.y).valueDegrees();
    ASSERT_LT(latitude, 38.5f) << "the drag moved the globe";
    ASSERT_GT(latitude, 37.5f) << "not beyond the straight part of the ribbon";
    ASSERT_NEAR(longitude, -13.0f, 0.6f) << "along the ribbon";

    EXPECT_EQ(click(), current) << "the first click after the drag";
    EXPECT_EQ(click(), L"Atlantic Ocean") << "the same spot clicked again offers the next object";
}

TEST_F(EarthPickTest, ABigCityKeepsItsMarkAndCaptionBesideASmallCapitalUpClose) {
    CEarth& earth = Start("Calvane");
    EarthObject& lagos = Place(earth, L"Lagos");
    EarthObject& portoNovo = Place(earth, L"Porto-Novo");
    // The closest zoom, the view on Lagos.
    earth.UpdateScaleDependentAlpha(1.0f);
    Frames(10);
    Inside(earth).OrbitCamera()->LookAtAnimated(lagos.m_Position, 1.0f);
    Frames(12, 250);

    const Ogre::Vector2 capital = OnScreen(portoNovo.m_Position);
    ASSERT_TRUE(portoNovo.m_nVisible && capital.x > 0 && capital.x < m_pViewport->getActualWidth())
        << "Porto-Novo is in view";
    // The two captions would lie over each other: the bigger city's stays.
    const std::optional<Ogre::Vector2> caption = CaptionCentre(lagos);
    ASSERT_TRUE(caption) << "Lagos's caption is shown";
    EXPECT_EQ(ClickAt(*caption), Description(lagos.m_nObjectID)) << "its caption";
    EXPECT_EQ(ClickAt(OnScreen(lagos.m_Position)), Description(lagos.m_nObjectID)) << "its point mark";
    EXPECT_FALSE(CaptionCentre(portoNovo)) << "the smaller capital's caption gives way";
}

// The application draws the interactive mode's caption over the view: a
// place's name that would run under it keeps out, and shows again once the
// area is free.
TEST_F(EarthPickTest, APlacesNameKeepsOutOfTheAreaTheApplicationDrawsOver) {
    CEarth& earth = Start("Calvane");
    EarthObject& dallas = Place(earth, L"Dallas");
    Inside(earth).OrbitCamera()->LookAtAnimated(dallas.m_Position, 1.0f);
    Frames(12, 250);
    const auto shown = [&] { return CaptionCentre(dallas).has_value(); };
    const auto showsWithin = [&](bool expected) {
        return testing_support::WaitUntil(
            [&] {
                Frames(1, 250);
                return shown() == expected;
            },
            std::chrono::seconds(30), std::chrono::milliseconds(0));
    };
    ASSERT_TRUE(showsWithin(true)) << "Dallas's name shows";
    const Ogre::Vector4 rect = dallas.m_pGroup->GetCaptions()->GetTextRect(dallas.m_TextHandle);

    // An area over the name's right end only, as the caption in the top
    // right corner lies over a name that runs under it.
    earth.SetCaptionKeepOut(Ogre::Vector4(rect.x + rect.z * 0.8f, rect.y - 10.0f, 200.0f, rect.w + 20.0f));
    EXPECT_TRUE(showsWithin(false)) << "the name under the area gives way";
    earth.SetCaptionKeepOut(Ogre::Vector4(rect.x + rect.z + 40.0f, rect.y - 10.0f, 200.0f, rect.w + 20.0f));
    EXPECT_TRUE(showsWithin(true)) << "an area beside the name leaves it";
    earth.SetCaptionKeepOut(Ogre::Vector4::ZERO);
    EXPECT_TRUE(showsWithin(true));
}

TEST_F(EarthPickTest, InTheSkyAStarAPlanetAndTheirNamesOpenTheirBalloons) {
    CEarth& earth = Start("Lumbrae");
    CStarrySky& sky = *Inside(earth).StarrySky();
    CEarthCamera* camera = Inside(earth).CameraManager()->GetCurrentCamera();
    ASSERT_NE(camera, nullptr);
    // Under the sky the interactive mode keeps the observer's camera, which
    // turns towards the direction it is given.
    const auto lookTowards = [camera](const Ogre::Vector3& body) { camera->LookAtAnimated(body, 1.0f); };

    // Turned towards Vega, then towards Mars.
    const Ogre::Vector3 vega = sky.GetObjectPosition(100001);
    lookTowards(vega);
    Frames(12, 250);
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
    lookTowards(mars->_getDerivedPosition());
    Frames(12, 250);
    EXPECT_EQ(ClickAt(OnScreen(mars->_getDerivedPosition())), L"Mars, the red planet") << "the planet";
}

// In the sky every body opens its own balloon: the disc of each, Saturn's
// ring and a body drawn as a point, and the Moon's disc, on a night when the
// Moon stands among the planets (04:30 UTC on 18 December 2026, the Moon in
// Pisces near Saturn and Neptune). The sky's bodies are drawn far larger
// than a point, but not so large that one takes the clicks around it.
TEST_F(EarthPickTest, InTheSkyEachBodysDiscRingAndPointOpenThatBody) {
    platform::FixedSystemTime night((1797568200ull + 11644473600ull) * 10000000ull);
    platform::SetSystemTimeSource(&night);
    const std::shared_ptr<void> restore(nullptr, [](void*) { platform::SetSystemTimeSource(nullptr); });
    CEarth& earth = Start("Lumbrae");
    CEarthCamera* camera = Inside(earth).CameraManager()->GetCurrentCamera();
    ASSERT_NE(camera, nullptr);

    const std::map<std::string, int> bodies = {{"Moon", 120202},    {"Mercury", 120203}, {"Venus", 120204},
                                               {"Mars", 120205},    {"Jupiter", 120206}, {"Saturn", 120207},
                                               {"Uranus", 120208},  {"Neptune", 120209}, {"Pluto", 120210}};
    Ogre::SceneNode* moon = SceneManager()->getSceneNode("PLANET_Moon");
    for (const auto& [name, id] : bodies) {
        SCOPED_TRACE(name);
        Ogre::SceneNode* node = SceneManager()->getSceneNode("PLANET_" + name);
        camera->LookAtAnimated(node->_getDerivedPosition(), 1.0f);
        Frames(12, 250);
        const std::wstring expected = Description(id);
        ASSERT_FALSE(expected.empty());
        // A point of the body in its own frame (its disc has the radius 0.5,
        // Saturn's ring runs from 0.62 to 1.14 round its equator, on the
        // local X axis, which stays across the line of sight).
        const auto at = [&](float x) { return OnScreen(node->convertLocalToWorldPosition(Ogre::Vector3(x, 0, 0))); };
        const Ogre::Vector2 centre = at(0.0f);
        ASSERT_TRUE(centre.x > 0 && centre.y > 0 && centre.x < kWidth && centre.y < kHeight) << "in view: " << centre;
        const float disc = centre.distance(at(0.5f));
        EXPECT_EQ(ClickAt(centre), expected) << "the middle of its disc (" << disc << " pixels across)";
        if (disc > 6.0f) EXPECT_EQ(ClickAt(at(0.35f)), expected) << "its disc beside the middle";
        if (name == "Saturn") EXPECT_EQ(ClickAt(at(0.9f)), expected) << "its ring";
        // A body drawn as a point is picked a few pixels beside it, as a star.
        if (disc < 3.0f) EXPECT_EQ(ClickAt(centre + Ogre::Vector2(3.0f, 2.0f)), expected) << "beside its point";
    }

    // Open sky a few times the Moon's disc away from it opens no body.
    camera->LookAtAnimated(moon->_getDerivedPosition(), 1.0f);
    Frames(12, 250);
    const Ogre::Vector2 centre = OnScreen(moon->_getDerivedPosition());
    const float disc = centre.distance(OnScreen(moon->convertLocalToWorldPosition(Ogre::Vector3(0.5f, 0, 0))));
    for (const Ogre::Vector2& aside : {Ogre::Vector2(4.0f * disc, 0.0f), Ogre::Vector2(0.0f, -4.0f * disc)}) {
        const std::wstring opened = ClickAt(centre + aside);
        for (const auto& [name, id] : bodies) EXPECT_NE(opened, Description(id)) << "open sky beside the Moon";
    }
}

// Caph (β Cas) stands a degree south of the circle of 60°N, by the grid's
// captions at right ascension 0 (seen on 18 December 2026 at 04:30 UTC): a
// name of the sky never lies over a caption of the grid, the name gives way
// as a place's does on the globe, and shows again with the grid hidden.
TEST_F(EarthPickTest, InTheSkyAStarsNameNeverLiesOverACaptionOfTheGrid) {
    platform::FixedSystemTime night((1797568200ull + 11644473600ull) * 10000000ull);
    platform::SetSystemTimeSource(&night);
    const std::shared_ptr<void> restore(nullptr, [](void*) { platform::SetSystemTimeSource(nullptr); });
    // The sky entered over 45°N 90°E: the observer stands there and the
    // grid lays its captions out for them.
    CEarth& earth = Start("Orbisle");
    Ogre::Vector3 over;
    LatLongToPosition(over, 45.0f, content::kEarthRadius, 90.0f);
    Inside(earth).OrbitCamera()->LookAtAnimated(over, 1.0f);
    Frames(12, 250);
    earth.SetTheme("Lumbrae", static_cast<EarthMapType>(1));
    Frames(10);
    CStarrySky& sky = *Inside(earth).StarrySky();
    CStarrySkyGrid* grid = Inside(earth).StarrySkyGrid().get();
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(grid->m_bVisible);
    CEarthCamera* camera = Inside(earth).CameraManager()->GetCurrentCamera();
    ASSERT_NE(camera, nullptr);
    // Turned from the view level to the north: the grid stands the same way
    // round the star in every run.
    camera->RotateToNorth(false);
    Frames(2);
    camera->LookAtAnimated(sky.GetObjectPosition(100004), 1.0f);
    Frames(12, 250);

    EarthObject* caph = nullptr;
    for (EarthObject& record : StarrySkyTestAccess(sky).StarLabels()->GetObjects())
        if (record.m_Label == L"\u03B2 Cas") caph = &record;
    ASSERT_NE(caph, nullptr);
    // The grid's captions as the screen shows them: the box of each letter.
    std::vector<Ogre::Vector4> letters;
    const Ogre::Matrix4 toScreen = m_Earth->Camera()->getProjectionMatrix() * m_Earth->Camera()->getViewMatrix() *
                                   grid->m_pText->GetParentNode()->_getFullTransform();
    for (const CStaticText3D::TextEntry& entry : grid->m_pText->GetEntries())
        for (const auto& cell : entry.cells) {
            Ogre::Vector4 box(1e30f, 1e30f, -1e30f, -1e30f);
            bool seen = true;
            for (const Ogre::Vector3& corner : cell.corners) {
                const Ogre::Vector4 clip = toScreen * Ogre::Vector4(corner.x, corner.y, corner.z, 1.0f);
                seen = seen && clip.w > 0.0f;
                const float x = kWidth * (0.5f + 0.5f * clip.x / clip.w), y = kHeight * (0.5f - 0.5f * clip.y / clip.w);
                box = Ogre::Vector4(std::min(box.x, x), std::min(box.y, y), std::max(box.z, x), std::max(box.w, y));
            }
            if (seen) letters.push_back(box);
        }
    const auto underGrid = [&](const float rect[4]) {
        return std::any_of(letters.begin(), letters.end(), [rect](const Ogre::Vector4& box) {
            return box.z > rect[0] && rect[0] + rect[2] > box.x && box.w > rect[1] && rect[1] + rect[3] > box.y;
        });
    };
    ASSERT_GT(caph->m_ScreenRect[2], 0.0f);
    ASSERT_TRUE(underGrid(caph->m_ScreenRect)) << "a caption of the grid lies where Caph's name stands, at "
                                               << caph->m_ScreenRect[0] << ", " << caph->m_ScreenRect[1];
    EXPECT_FALSE(CaptionCentre(*caph)) << "\"\u03B2 Cas\" is drawn over a caption of the grid";
    for (CEarthObjectsGroup* group : {StarrySkyTestAccess(sky).StarLabels(), StarrySkyTestAccess(sky).ConstellationLabels(),
                                      StarrySkyTestAccess(sky).BodyLabels()})
        for (const EarthObject& record : group->GetObjects())
            if (CaptionCentre(record)) EXPECT_FALSE(underGrid(record.m_ScreenRect)) << WideToUtf8(record.m_Label);

    // Without the grid the name shows where it stands.
    grid->SetVisible(false, false);
    Frames(4);
    EXPECT_TRUE(CaptionCentre(*caph)) << "Caph's name with the grid hidden";
}

}  // namespace
