// The whole scene on content made by the sample content's own builders from a
// small colourful world map: the start theme on a 1024x768 window shows a
// lit, textured globe that turns.
#include "Project/earth/Earth.h"
#include "Project/earth/GlobeDepth.h"
#include "Project/earth/EarthMap.h"

#include "Engine/SubMeshCulling.h"
#include "Engine/FrameClock.h"
#include "Engine/GlobeGeometry.h"
#include "Engine/LineRenderable.h"
#include "Engine/SunPosition.h"
#include "Project/camera/EarthAutoviewCamera.h"
#include "Project/camera/EarthCameraManager.h"
#include "ObjectsDB/ObjectsDB.h"
#include "content/tools/ContentFiles.h"
#include "content/tools/ContentImage.h"
#include "content/tools/PlanesBuilder.h"
#include "content/tools/ShipsBuilder.h"
#include "content/tools/SkyScenes.h"
#include "Project/atmosphere/Clouds.h"
#include "Project/atmosphere/Currents.h"
#include "Project/atmosphere/PathCaptions.h"
#include "Project/atmosphere/Sun.h"
#include "Project/grid/EarthGrid.h"
#include "Project/population/ShipControl.h"
#include "Project/sky/StarrySky.h"
#include "platform/Random.h"
#include "platform/SystemTime.h"
#include "platform/Window.h"
#include "Project/grid/EarthGridPart.h"
#include "Project/grid/GridParts.h"
#include "Project/places/EarthObjectsGroup.h"
#include "Project/places/EarthText.h"
#include "Project/places/StaticText3D.h"
#include "Project/ui/OverlayButton.h"
#include "desktop/Text.h"
#include "tests/Project/earth/EarthTestSupport.h"
#include "tests/Project/earth/WindowDepthBits.h"
#include "tests/Project/sky/ConstellationFixture.h"
#include "tests/Project/sky/StarCatalogueFixture.h"
#include "tests/support/OgreFixture.h"
#include "tests/support/PrivateXServer.h"  // RunProgram

#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgrePass.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreLight.h>
#include <OgreManualObject.h>
#include <OgreOverlay.h>
#include <OgreOverlayContainer.h>
#include <OgreOverlayManager.h>
#include <OgreOverlaySystem.h>
#include <OgreRenderWindow.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneNode.h>
#include <OgreViewport.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using testing_support::RenderTest;

constexpr unsigned kWidth = 1024;
constexpr unsigned kHeight = 768;

using TestEarth = earth_tests::EarthOnTestEngine;

// The scene controller with the fonts of the English program, loaded from the
// resource groups as the program's start loads them before the scene.
class EarthWithFonts : public TestEarth {
public:
    using TestEarth::TestEarth;
    void LoadFonts() {
        m_pRegularFont = std::make_unique<TextureFont>();
        m_pItalicFont = std::make_unique<TextureFont>();
        m_pRegularFont->LoadFromResource("UTF16Font.fnt", "Outline.tga");
        m_pItalicFont->LoadFromResource("UTF16Font_italic.fnt", "Outline_italic.tga");
    }
};

// Land in smoothly changing colours, an ocean band along the equator and
// polar ice: enough detail that a textured globe shows many colours.
content::Image WorldMap() {
    content::Image world(512, 256);
    for (int y = 0; y < world.height; ++y)
        for (int x = 0; x < world.width; ++x) {
            std::uint8_t* p = world.Pixel(x, y);
            const bool ocean = (y >= 110 && y < 146) || (x >= 200 && x < 240);
            p[0] = ocean ? 10 : static_cast<std::uint8_t>(60 + x * 150 / world.width);
            p[1] = ocean ? 30 : static_cast<std::uint8_t>(80 + y * 150 / world.height);
            p[2] = ocean ? 160 : static_cast<std::uint8_t>(20 + (x + y) % 40);
            p[3] = 255;
        }
    return world;
}

// Pixels that differ between two frames by more than a faint shade.
size_t ChangedPixels(const Ogre::Image& a, const Ogre::Image& b) {
    size_t changed = 0;
    for (unsigned y = 0; y < kHeight; ++y)
        for (unsigned x = 0; x < kWidth; ++x) {
            const Ogre::ColourValue p = a.getColourAt(x, y, 0), q = b.getColourAt(x, y, 0);
            changed += std::fabs(p.r - q.r) + std::fabs(p.g - q.g) + std::fabs(p.b - q.b) > 0.1f ? 1 : 0;
        }
    return changed;
}

class EarthGlobeRenderTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        DestroyFrameClock();
        CreateFrameClock([this] { return m_Milliseconds; });

        // The sample content's builders, run on the small world.
        const std::string dir = ResourceDir().string();
        content::SavePng(World(), dir + "/world.png");
        content::SavePng(content::Image(512, 256), dir + "/night.png");
        ASSERT_EQ(testing_support::RunProgram({MAKE_EARTH_TOOL, dir, "256", "maps", dir + "/world.png",
                                               dir + "/night.png"}),
                  0);
        ASSERT_EQ(testing_support::RunProgram({MAKE_SCENES_TOOL, dir}), 0);
        std::filesystem::copy_file(ORBISLE_SOURCE_DIR "/content/values.txt", ResourceDir() / "values.txt");
        std::filesystem::copy_file(EARTH_TEST_OBJECTS_DB, ResourceDir() / "objects.db");
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(ORBISLE_SOURCE_DIR "/content/materials",
                                                                       "FileSystem", kGroup);
        MountResources();

        m_pWindow = MakeWindow();
        ASSERT_NE(m_pWindow, nullptr);
        m_pWindow->setAutoUpdated(false);
        m_pViewport = m_pWindow->addViewport(nullptr);
    }

    void TearDown() override {
        m_Earth.reset();
        if (m_pWindow) Root().destroyRenderTarget(m_pWindow);
        delete CObjectsDB::getSingletonPtr();
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        if (m_SkyMounted) groups.removeResourceLocation(m_SkyFolder.Path().string(), kGroup);
        groups.clearResourceGroup(Ogre::RGN_DEFAULT);
        for (const char* group : {"Earth", "Orbisle", "Lumbrae"})
            if (groups.resourceGroupExists(group)) groups.destroyResourceGroup(group);
        DestroyFrameClock();
        RenderTest::TearDown();
    }

    // The world map the sample content's builders take.
    virtual content::Image World() const { return WorldMap(); }
    // The window the scene draws into.
    virtual Ogre::RenderWindow* MakeWindow() { return Root().createRenderWindow("Globe", kWidth, kHeight, false); }

    // The Earth scene on the sample tuning, the start theme loaded, seen
    // through its main camera; the city lights off.
    void StartTheOrbisleTheme() {
        CEarth::Options options{{"values.txt", "values.txt"}, {"ShaderWaterEnabled", "True"},
                                {"MapID", "Geographical"}, {"Language", "en"}};
        if (m_bFonts) {
            auto earth = std::make_unique<EarthWithFonts>(SceneManager(), m_pWindow, m_pViewport, options);
            earth->LoadFonts();
            m_Earth = std::move(earth);
        } else {
            m_Earth = std::make_unique<TestEarth>(SceneManager(), m_pWindow, m_pViewport, options);
        }
        m_Earth->Build();
        m_Earth->DisableNightLights();
        m_Earth->SetTheme("Orbisle", EarthMapType::Geographical);
        m_pViewport->setCamera(m_Earth->GetMainCamera());
    }

    // The sky's content beside the sample scenes: a one-star catalogue, the
    // star sprite and the bodies; the empty planets scene is replaced where
    // it lies.
    void AddSkyContent() {
        const std::string skyDir = m_SkyFolder.Path().string();
        // Sirius, and bright stars all round the sky: the catalogue draws
        // the stars round the globe, the sky boxes only the dark sky.
        std::vector<sky_test::TestStar> stars = {{48915, 101.0f, -16.0f, -1.0f, 0x00FFFFFF}};
        for (int ra = 0; ra < 360; ra += 12)
            for (int dec = -80; dec <= 80; dec += 10)
                stars.push_back({100000 + ra * 1000 + dec + 100, static_cast<float>(ra), static_cast<float>(dec), 0.5f,
                                 0x00FFFFFF});
        testing_support::WriteFile(m_SkyFolder.Path() / "stars.bin", sky_test::CatalogueBytes(stars));
        testing_support::WriteFile(m_SkyFolder.Path() / "constellations.bin", sky_test::ConstellationsBytes({}));
        content::SavePng(content::StarSprite(1), skyDir + "/Star01.png", true);
        std::vector<std::string> textures;
        for (const std::string& body : content::BodyNames()) {
            textures.push_back("Planet_" + body + ".png");
            content::SavePng(content::BodyTint(body), skyDir + "/" + textures.back());
        }
        content::SavePng(content::RingTint(), skyDir + "/Planet_rings.png", true);
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(skyDir, "FileSystem", kGroup);
        m_SkyMounted = true;
        testing_support::WriteFile(ResourceDir() / "planets.SSS",
                                   content::BuildPlanetsScene(textures, "Planet_rings.png").SerializeAsString());
    }

    // Frames of 100 ms for the given time; the last one read back.
    Ogre::Image Run(float seconds) {
        for (int i = 0; i < static_cast<int>(std::lround(seconds * 10.0f)); ++i) {
            m_Milliseconds += 100;
            m_Earth->frameStarted(Ogre::FrameEvent{0.1f, 0.1f});
            m_pWindow->update(false);
        }
        Ogre::Image image(Ogre::PF_BYTE_RGB, kWidth, kHeight);
        m_pWindow->copyContentsToMemory(image.getPixelBox(), image.getPixelBox());
        return image;
    }

    // A frame drawn without time passing: the tour stands still.
    Ogre::Image Still() {
        m_Earth->frameStarted(Ogre::FrameEvent{0.0f, 0.0f});
        m_pWindow->update(false);
        return Run(0.0f);  // reads the frame back
    }

    // The start's fade-in: two seconds of frames, then still frames until it
    // is over. It runs on the wall clock (1.5 s from the scene's build), not on
    // the test's, so a fast machine can draw the two seconds before it ends.
    void FadeIn() {
        Run(2.0f);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Inside(*m_Earth).FadeIn() && std::chrono::steady_clock::now() < deadline) Still();
        ASSERT_FALSE(Inside(*m_Earth).FadeIn()) << "the fade-in never ended";
    }

    // Still frames until two in a row are alike (the scene's fades may run
    // on the wall clock); the last one.
    Ogre::Image Settled() {
        Ogre::Image frame = Still();
        for (int i = 0; i < 30; ++i) {
            Ogre::Image next = Still();
            const bool alike = ChangedPixels(frame, next) == 0;
            frame = next;
            if (alike) break;
        }
        return frame;
    }

    // Holds the tour still and puts the eye at the given distance from the
    // centre, above the given latitude and longitude, looking down.
    void HoldTheTourAbove(float latitude, float longitude, float distance) {
        auto* tour = dynamic_cast<CEarthAutoviewCamera*>(Inside(*m_Earth).CameraManager()->GetCurrentCamera());
        ASSERT_NE(tour, nullptr);
        tour->GetOrbitClock().SetSpeed(0.0f);
        Ogre::Vector3 up;
        LatLongToPosition(up, latitude, 1.0f, longitude);
        Ogre::SceneNode* eye = m_Earth->GetMainCamera()->getParentSceneNode();
        ASSERT_NE(eye, nullptr);
        eye->setPosition(up * distance);
        eye->setOrientation(Ogre::Vector3::UNIT_Z.getRotationTo(up));
    }

    // Stops the wall clock and turns it by whole hours and by seasons until
    // the Sun stands nearest above the camera; the clock runs again, unturned,
    // at the end of the scope.
    class ScopedClockTurn {
    public:
        ScopedClockTurn(TestEarth& earth, Ogre::SceneManager* scene) : m_Saved(GetTimeOffset()) {
            platform::SetSystemTimeSource(&m_Stopped);
            const Ogre::Vector3 camera = earth.GetMainCamera()->getDerivedPosition().normalisedCopy();
            double bestOffset = m_Saved;
            float bestCosine = -2.0f;
            for (int season = 0; season < 4; ++season)
                for (int hour = 0; hour < 24; ++hour) {
                    GetTimeOffset() = m_Saved + season * 91.3 + hour / 24.0;
                    earth.frameStarted(Ogre::FrameEvent{0.0f, 0.0f});
                    const float cosine = camera.dotProduct(-scene->getLight("Sun")->getDerivedDirection());
                    if (cosine > bestCosine) {
                        bestCosine = cosine;
                        bestOffset = GetTimeOffset();
                    }
                }
            GetTimeOffset() = bestOffset;
        }
        ~ScopedClockTurn() {
            GetTimeOffset() = m_Saved;
            platform::SetSystemTimeSource(nullptr);
        }
        ScopedClockTurn(const ScopedClockTurn&) = delete;
        ScopedClockTurn& operator=(const ScopedClockTurn&) = delete;

    private:
        double m_Saved;
        platform::FixedSystemTime m_Stopped{platform::GetSystemTimeAsFileTime()};
    };

    // The wall clock stopped for the scope: the Sun stands still.
    class ScopedStoppedClock {
    public:
        ScopedStoppedClock() { platform::SetSystemTimeSource(&m_Stopped); }
        ~ScopedStoppedClock() { platform::SetSystemTimeSource(nullptr); }
        ScopedStoppedClock(const ScopedStoppedClock&) = delete;
        ScopedStoppedClock& operator=(const ScopedStoppedClock&) = delete;

    private:
        platform::FixedSystemTime m_Stopped{platform::GetSystemTimeAsFileTime()};
    };

    // Load the program's fonts before the scene's build (the content holds them).
    bool m_bFonts = false;
    std::uint32_t m_Milliseconds = 1000;
    // Sky content a test adds beside the sample scenes.
    testing_support::TempDir m_SkyFolder;
    bool m_SkyMounted = false;
    Ogre::RenderWindow* m_pWindow = nullptr;
    Ogre::Viewport* m_pViewport = nullptr;
    std::unique_ptr<TestEarth> m_Earth;
};

TEST_F(EarthGlobeRenderTest, TheStartThemeShowsALitTexturedGlobeThatTurns) {
    StartTheOrbisleTheme();
    ASSERT_TRUE(Inside(*m_Earth).EarthLoaded());

    // After the fade-in.
    FadeIn();
    const Ogre::Image first = Still();
    const Ogre::ColourValue background = m_pViewport->getBackgroundColour();
    size_t globe = 0;
    float brightness = 0.0f;
    std::set<std::uint32_t> colours;
    for (unsigned y = 0; y < kHeight; ++y)
        for (unsigned x = 0; x < kWidth; ++x) {
            const Ogre::ColourValue c = first.getColourAt(x, y, 0);
            if (std::fabs(c.r - background.r) + std::fabs(c.g - background.g) + std::fabs(c.b - background.b) < 0.06f)
                continue;
            ++globe;
            brightness += (c.r + c.g + c.b) / 3.0f;
            colours.insert(static_cast<std::uint32_t>(c.getAsRGBA()) >> 8);
        }
    EXPECT_GE(globe, kWidth * kHeight / 2) << "the globe covers half of the picture";
    EXPECT_GE(colours.size(), 500u) << "a textured globe shows many colours";
    ASSERT_GT(globe, 0u);
    EXPECT_GT(brightness / static_cast<float>(globe), 0.2f) << "the globe is lit";

    // Two seconds later the view has moved on.
    const Ogre::Image later = Run(2.0f);
    size_t changed = 0;
    for (unsigned y = 0; y < kHeight; y += 2)
        for (unsigned x = 0; x < kWidth; x += 2)
            changed += first.getColourAt(x, y, 0) != later.getColourAt(x, y, 0);
    EXPECT_GE(changed, kWidth * kHeight / 4 / 1000) << "the globe turns";

    // The globe's depth, laid before the sky, changes nothing in the picture.
    ASSERT_NE(Inside(*m_Earth).GlobeDepth().get(), nullptr);
    EXPECT_TRUE(Inside(*m_Earth).GlobeDepth()->GetSphere()->isVisible());
    const Ogre::Image withDepth = Settled();
    Inside(*m_Earth).GlobeDepth().reset();
    EXPECT_LE(ChangedPixels(withDepth, Settled()), kWidth * kHeight / 500) << "the same picture";

    // The continents come in sectors, those the camera cannot see are left
    // out, and the picture is the one all of them give.
    const CSubMeshCulling* culling = Inside(*m_Earth).SurfaceCulling().get();
    ASSERT_NE(culling, nullptr);
    EXPECT_GT(culling->GlobeRadius(), 0.99f * 18531.69f);
    for (const char* name : {"Continent_Eurasia", "Continent_Africa", "Continent_S_Am_Euro_Islands"}) {
        const Ogre::Entity* continent = SceneManager()->getEntity(name);
        EXPECT_GT(continent->getNumSubEntities(), 1u) << name;
        EXPECT_TRUE(culling->Culls(continent)) << name;
    }
    const Ogre::Image culled = Settled();
    const Ogre::Entity* eurasia = SceneManager()->getEntity("Continent_Eurasia");
    const auto hidden = std::count_if(eurasia->getSubEntities().begin(), eurasia->getSubEntities().end(),
                                      [](const Ogre::SubEntity* sector) { return !sector->isVisible(); });
    EXPECT_GT(hidden, 0) << "some of Eurasia lies out of view or behind the globe";
    Inside(*m_Earth).SurfaceCulling().reset();
    EXPECT_LE(ChangedPixels(culled, Settled()), kWidth * kHeight / 500) << "the same picture";
}

// The clouds setting puts the cloud shell of the sample content's clouds.SSS
// over the globe and takes it away again. The three pictures are taken at one
// instant, the tour held still, with the clock turned so that the Sun stands
// over the camera: wherever the tour has flown, the view is of the day side.
TEST_F(EarthGlobeRenderTest, TheCloudsSettingShowsAndHidesTheCloudLayer) {
    StartTheOrbisleTheme();
    ASSERT_TRUE(Inside(*m_Earth).EarthLoaded());
    // Opaque up to the tour's scale, whatever the sample tuning says.
    m_Earth->GetMainTuning().SetParameter("Clouds.DisappearScale", 0.5f);
    m_Earth->GetMainTuning().SetParameter("Clouds.DisappearLength", 0.5f);
    FadeIn();

    const ScopedClockTurn daylight(*m_Earth, SceneManager());
    const Ogre::Image clear = Settled();
    m_Earth->SetClouds(true, false);
    ASSERT_NE(Inside(*m_Earth).Clouds().get(), nullptr);
    const Ogre::Image cloudy = Settled();

    // The layer knows the globe that hides its far side, and the picture is
    // the one the whole shell gives.
    auto* clouds = dynamic_cast<CSimpleClouds*>(Inside(*m_Earth).Clouds().get());
    ASSERT_NE(clouds, nullptr);
    const Ogre::GpuProgramParametersSharedPtr vertex =
        clouds->GetEntity()->getSubEntity(0)->getTechnique()->getPass(0)->getVertexProgramParameters();
    const Ogre::GpuConstantDefinition* occluder = vertex->_findNamedConstantDefinition("occluder");
    ASSERT_NE(occluder, nullptr);
    const float* occluderValue = vertex->getFloatPointer(occluder->physicalIndex);
    EXPECT_GT(occluderValue[0], 0.99f * 18531.69f);
    EXPECT_EQ(occluderValue[0], m_Earth->GlobeOccluderRadius());
    EXPECT_EQ(occluderValue[1], 1.0f) << "the content's shell comes in patches";
    clouds->SetGlobeOccluder(0.0f);
    const Ogre::Image wholeShell = Settled();
    EXPECT_LE(ChangedPixels(cloudy, wholeShell), kWidth * kHeight / 500) << "the same picture";
    clouds->SetGlobeOccluder(m_Earth->GlobeOccluderRadius());

    m_Earth->SetClouds(false, false);
    EXPECT_EQ(Inside(*m_Earth).Clouds().get(), nullptr);
    const Ogre::Image clearAgain = Settled();

    EXPECT_GE(ChangedPixels(clear, cloudy), kWidth * kHeight / 20) << "clouds cover part of the globe";
    EXPECT_LE(ChangedPixels(clear, clearAgain), kWidth * kHeight / 500) << "the clouds are gone";
}

// The four maps of the content's builders: two countries, each of its own
// language family, over the small world. Each map type shows its own globe;
// the same type again shows the same one, and no texture goes missing on
// the way, in either theme letter's naming.
TEST_F(EarthGlobeRenderTest, EachMapTypeShowsItsOwnGlobe) {
    const std::string dir = ResourceDir().string();
    // Outlines as the dumps give them: points close together (no step of
    // half the globe, which would read as a step the other way round).
    const auto box = [](const std::string& name, int west, int east) {
        std::string text = ">  " + name + " Segment 0\n";
        for (int lon = west; lon < east; lon += 10) text += std::to_string(lon) + " -89\n";
        for (int lon = east; lon > west; lon -= 10) text += std::to_string(lon) + " 89\n";
        text += std::to_string(west) + " 89\n";
        return text;
    };
    content::WriteFileAtomically(dir + "/countries.txt", box("Westland", -180, -1) + box("Eastland", -1, 180));
    content::WriteFileAtomically(dir + "/families.txt",
                                 "family|West|30 60 220\nfamily|East|230 40 40\n"
                                 "country|Westland|West\ncountry|Eastland|East\n");
    ASSERT_EQ(testing_support::RunProgram({MAKE_MAPS_TOOL, dir, "256", dir + "/families.txt", "maps",
                                           dir + "/world.png", dir + "/countries.txt"}),
              0);
    for (const char* letter : {"P", "L", "N"})
        for (const char* base : {"Africa", "Eurasia", "Ocean_Poles", "Crimea"})
            ASSERT_TRUE(std::filesystem::exists(ResourceDir() / (std::string(base) + "_" + letter + ".dds")))
                << base << "_" << letter;
    // The folder again, so that its index lists the new pictures.
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.removeResourceLocation(dir, kGroup);
    groups.addResourceLocation(dir, "FileSystem", kGroup);

    StartTheOrbisleTheme();
    ASSERT_TRUE(Inside(*m_Earth).EarthLoaded());
    FadeIn();
    // Above land, the tour held still: wherever the tour happens to stand,
    // the sea, which every map shares, could fill most of the view.
    HoldTheTourAbove(45.0f, 0.0f, 29700.0f);
    const ScopedClockTurn daylight(*m_Earth, SceneManager());

    const EarthMapType types[] = {EarthMapType::Geographical, EarthMapType::Political, EarthMapType::Vegetation,
                                  EarthMapType::Languages};
    std::vector<Ogre::Image> frames;
    for (const EarthMapType type : types) {
        m_Earth->SetMapType(type);
        frames.push_back(Settled());
    }
    for (size_t a = 0; a < frames.size(); ++a)
        for (size_t b = a + 1; b < frames.size(); ++b)
            EXPECT_GE(ChangedPixels(frames[a], frames[b]), kWidth * kHeight / 10)
                << "maps " << static_cast<int>(types[a]) << " and " << static_cast<int>(types[b]);
    m_Earth->SetMapType(EarthMapType::Political);
    EXPECT_LE(ChangedPixels(frames[1], Settled()), kWidth * kHeight / 500) << "the political map again";

    // A theme with a letter of its own and one without look for their
    // variants first and take the map's own picture.
    for (const char* theme : {"Tovrin", "Lumbrae"}) {
        Inside(*m_Earth).EarthMap()->m_strThemeLetter = CEarthMap::GetThemeLetter(theme);
        for (const EarthMapType type : types) m_Earth->SetMapType(type);
    }
    for (const std::string& line : Log().Lines())
        EXPECT_FALSE(line.find("Texture") != std::string::npos && line.find("not found") != std::string::npos)
            << line;
}

// The tour seen on the sample content's tuning: wherever it flies and
// however the view has rolled, the globe covers at least half of the picture
// and its limb, with space beyond it, is in the picture.
TEST_F(EarthGlobeRenderTest, TheTourIsAViewFromOrbit) {
    StartTheOrbisleTheme();
    // Space is told by the viewport's colour: the sky boxes behind the globe
    // are hidden.
    for (const char* box : {"Space01", "Space02", "Space03", "Space_low01"})
        if (SceneManager()->hasEntity(box)) SceneManager()->getEntity(box)->setVisible(false);
    auto* tour = dynamic_cast<CEarthAutoviewCamera*>(Inside(*m_Earth).CameraManager()->GetCurrentCamera());
    ASSERT_NE(tour, nullptr);
    const Ogre::ColourValue background = m_pViewport->getBackgroundColour();

    // Headings from new directions of the orbit; instants minutes apart, in
    // which the view turns about its axis by tens of degrees.
    for (int heading = 0; heading < 3; ++heading) {
        if (heading > 0) tour->ChooseNewDirection();
        for (int instant = 0; instant < 3; ++instant) {
            SCOPED_TRACE("heading " + std::to_string(heading) + ", instant " + std::to_string(instant));
            if (instant > 0) {
                // Two minutes pass in one step, then the picture settles.
                m_Milliseconds += 120000;
                m_Earth->frameStarted(Ogre::FrameEvent{120.0f, 120.0f});
            }
            const Ogre::Image frame = Run(heading == 0 && instant == 0 ? 2.0f : 0.2f);
            size_t globe = 0, edgeBackground = 0;
            for (unsigned y = 0; y < kHeight; ++y)
                for (unsigned x = 0; x < kWidth; ++x) {
                    const Ogre::ColourValue c = frame.getColourAt(x, y, 0);
                    const bool sky = std::fabs(c.r - background.r) + std::fabs(c.g - background.g) +
                                         std::fabs(c.b - background.b) <
                                     0.06f;
                    globe += sky ? 0 : 1;
                    const bool edge = x == 0 || y == 0 || x == kWidth - 1 || y == kHeight - 1;
                    edgeBackground += sky && edge ? 1 : 0;
                }
            EXPECT_GE(globe, kWidth * kHeight / 2) << "the globe covers half of the picture";
            EXPECT_LE(globe, kWidth * kHeight * 95 / 100) << "space beyond the limb";
            EXPECT_GE(edgeBackground, 50u) << "the limb lies inside the picture, space reaches its edge";
        }
    }
}

// The Moon hides the Sun's rays where it stands before the Sun, with the
// size it is drawn at. The sky of the sample content's sky builder (a
// one-star catalogue, the Moon and planets); the tour held still and the
// camera turned to the Sun from above the day side. The rays are told by
// the pixels they add: the picture with them against the same picture with
// their entities hidden.
TEST_F(EarthGlobeRenderTest, TheMoonBeforeTheSunHidesItsRays) {
    AddSkyContent();

    const ScopedStoppedClock stopped;
    StartTheOrbisleTheme();
    ASSERT_NE(Inside(*m_Earth).StarrySky(), nullptr);
    CMoon& moon = Inside(*m_Earth).StarrySky()->GetSolarSystem().GetMoon();
    ASSERT_NE(moon.m_pNode, nullptr);
    ASSERT_NE(Inside(*m_Earth).Sun(), nullptr);
    CSun& sun = *Inside(*m_Earth).Sun();
    ASSERT_FALSE(sun.GetRays().m_Rays.empty());
    FadeIn();

    // Above the sub-solar point, looking at the Sun: the globe behind.
    auto* tour = dynamic_cast<CEarthAutoviewCamera*>(Inside(*m_Earth).CameraManager()->GetCurrentCamera());
    ASSERT_NE(tour, nullptr);
    tour->GetOrbitClock().SetSpeed(0.0f);
    const Ogre::Vector3 towardsSun = sun.GetSunPosition().normalisedCopy();
    Ogre::SceneNode* eye = m_Earth->GetMainCamera()->getParentSceneNode();
    ASSERT_NE(eye, nullptr);
    eye->setPosition(towardsSun * 29700.0f);
    eye->setOrientation(Ogre::Vector3::UNIT_Z.getRotationTo(-towardsSun));
    // A camera that sees as far as the Sun, which stands beyond the tour's
    // far clip distance.
    m_Earth->GetMainCamera()->setFarClipDistance(4.0e8f);

    // A Moon drawn half again as wide as the ring of the rays' tips, on the
    // Sun or beside it; placed again after each frame's sky step.
    const float distance = sun.GetSunPosition().length();
    const float angularRadius = sun.GetDiscRadius() / distance;
    ASSERT_GT(angularRadius, 0.0f);
    const float moonScale = 2.0f * 1.5f * angularRadius * distance;
    auto frame = [&](float seconds, const Ogre::Vector3& moonAt) {
        m_Milliseconds += static_cast<std::uint32_t>(std::lround(seconds * 1000.0f));
        m_Earth->frameStarted(Ogre::FrameEvent{seconds, seconds});
        moon.m_pNode->setPosition(moonAt);
        moon.m_pNode->setScale(Ogre::Vector3(moonScale));
        m_pWindow->update(false);
        Ogre::Image image(Ogre::PF_BYTE_RGB, kWidth, kHeight);
        m_pWindow->copyContentsToMemory(image.getPixelBox(), image.getPixelBox());
        return image;
    };
    // What the rays add to a still picture.
    auto rayPixels = [&](const Ogre::Vector3& moonAt) {
        for (int i = 0; i < 20; ++i) frame(0.1f, moonAt);
        frame(0.0f, moonAt);
        const Ogre::Image with = frame(0.0f, moonAt);
        for (const auto& ray : sun.GetRays().m_Rays) ray->m_pEntity->setVisible(false);
        const Ogre::Image without = frame(0.0f, moonAt);
        for (const auto& ray : sun.GetRays().m_Rays) ray->m_pEntity->setVisible(true);
        return ChangedPixels(with, without);
    };

    const Ogre::Vector3 across = towardsSun.perpendicular();
    const Ogre::Vector3 beside =
        (Ogre::Quaternion(Ogre::Radian(8.0f * angularRadius), across) * towardsSun) * distance;
    const size_t seen = rayPixels(beside);
    EXPECT_GE(seen, 50u) << "the rays show beside the Moon";
    EXPECT_EQ(rayPixels(sun.GetSunPosition()), 0u) << "the Moon on the Sun hides every ray";
    EXPECT_GE(rayPixels(beside), 50u) << "and they come back";
}

// The sky theme and back on the sample content, as a screen saver with the
// high-quality sky and the grid, place names and currents switched off shows
// them: the globe comes back in the deep-space sky with its stars, the tour
// flies on from where the sky was seen, and the switched-off layers stay off.
// The sky is told by the pixels it adds: the picture against the same one
// with its boxes and stars hidden.
TEST_F(EarthGlobeRenderTest, AfterTheSkyThemeTheTourFliesOnInTheStarrySkyWithTheLayersAsSet) {
    AddSkyContent();
    const ScopedStoppedClock stopped;
    StartTheOrbisleTheme();
    CStarrySky* sky = Inside(*m_Earth).StarrySky().get();
    ASSERT_NE(sky, nullptr);
    sky->SetLowQuality(false);
    sky->UpdateVisibility();
    m_Earth->SetEarthGrid(false, false);
    m_Earth->SetGeoNames(false);
    m_Earth->SetCurrents(false);
    FadeIn();

    // Looking straight away from the globe, the tour held still for the
    // measure: how much of the sky the globe hides depends on where the tour
    // stands and where it looks.
    const auto skyPixels = [&]() -> size_t {
        auto* tour = dynamic_cast<CEarthAutoviewCamera*>(Inside(*m_Earth).CameraManager()->GetCurrentCamera());
        Ogre::SceneNode* eye = m_Earth->GetMainCamera()->getParentSceneNode();
        if (!tour || !eye) {
            ADD_FAILURE() << "no tour to look out from";
            return 0;
        }
        const float speed = tour->GetOrbitClock().GetSpeed();
        tour->GetOrbitClock().SetSpeed(0.0f);
        const Ogre::Vector3 position = eye->getPosition();
        const Ogre::Quaternion orientation = eye->getOrientation();
        eye->setOrientation(Ogre::Vector3::UNIT_Z.getRotationTo(-position.normalisedCopy()));

        const Ogre::Image with = Settled();
        std::vector<Ogre::MovableObject*> hidden;
        std::vector<Ogre::Entity*> parts(sky->GetSkyBoxes());
        parts.push_back(sky->GetLowSkyBox());
        parts.push_back(sky->GetEarthModeStars());
        for (Ogre::Entity* part : parts)
            if (part && part->getVisible()) {
                part->setVisible(false);
                hidden.push_back(part);
            }
        const Ogre::Image without = Settled();
        for (Ogre::MovableObject* part : hidden) part->setVisible(true);
        eye->setPosition(position);
        eye->setOrientation(orientation);
        tour->GetOrbitClock().SetSpeed(speed);
        return ChangedPixels(with, without);
    };
    const size_t before = skyPixels();
    EXPECT_GE(before, 100u) << "stars around the globe";

    m_Earth->SetTheme("Lumbrae", EarthMapType::Geographical);
    ASSERT_EQ(Inside(*m_Earth).CameraManager()->GetCurrentType(), EarthCameraType::StarrySky);
    Run(1.0f);
    // The deep-space sky behind the constellations (its boxes hold no stars:
    // seen away from the Milky Way they are as dark as the background).
    for (Ogre::Entity* box : sky->GetSkyBoxes()) EXPECT_TRUE(box->isVisible()) << box->getName();
    m_Earth->SetTheme("Orbisle", EarthMapType::Geographical);

    // The tour flies on.
    ASSERT_EQ(Inside(*m_Earth).CameraManager()->GetCurrentType(), EarthCameraType::AutoView);
    Run(2.0f);
    const Ogre::Vector3 eye = m_Earth->GetMainCamera()->getDerivedPosition();
    Run(2.0f);
    EXPECT_GT(eye.distance(m_Earth->GetMainCamera()->getDerivedPosition()), 10.0f) << "the view moves";

    // The stars around the globe again.
    const size_t after = skyPixels();
    EXPECT_GE(after, before / 2) << before << " before the sky theme";

    // The layers as set: no grid in the picture (showing it changes the
    // picture), no names, no currents.
    EXPECT_FALSE(m_Earth->IsEarthGridShown());
    EXPECT_FALSE(m_Earth->ArePlaceNamesOn());
    EXPECT_FALSE(m_Earth->AreCurrentsShown());
    const Ogre::Image withoutGrid = Settled();
    Inside(*m_Earth).EarthGrid()->SetVisible(true, false);
    EXPECT_GE(ChangedPixels(withoutGrid, Settled()), 500u) << "the grid would show";
}

// The landmark theme with the object types on: the stand-in ships of the
// sample content sail and show in the picture. The tour held still, the
// camera above a ship; the ships are told by the pixels they make, the
// picture against the same one with the object types off.
TEST_F(EarthGlobeRenderTest, TheShipsShowInTheLandmarkThemeWithTheObjectTypesOn) {
    const std::string shipDir = m_SkyFolder.Path().string();
    std::string ships;
    ASSERT_TRUE(content::BuildShipsScene().SerializeToString(&ships));
    testing_support::WriteFile(m_SkyFolder.Path() / "ships.SSS", ships);
    content::SavePng(content::BuildShipsPaint(), shipDir + "/" + content::kShipsPaintTexture);
    content::SavePng(content::BuildShipWaves(), shipDir + "/" + content::kShipWavesTexture, true);
    // The theme's planes fly between the sample content's zones.
    std::string planes;
    ASSERT_TRUE(content::BuildPlanesScene().SerializeToString(&planes));
    testing_support::WriteFile(m_SkyFolder.Path() / "planes.SSS", planes);
    content::SavePng(content::BuildPlanesLivery(), shipDir + "/" + content::kPlanesLiveryTexture);
    content::SavePng(content::BuildPlanesContrail(), shipDir + "/" + content::kPlanesContrailTexture, true);
    std::filesystem::copy_file(ORBISLE_SOURCE_DIR "/content/population/PlaneZones.txt",
                               m_SkyFolder.Path() / "PlaneZones.txt");
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(shipDir, "FileSystem", kGroup);
    m_SkyMounted = true;

    const ScopedStoppedClock stopped;
    StartTheOrbisleTheme();
    FadeIn();
    m_Earth->SetTheme("Quessa", EarthMapType::Geographical);
    ASSERT_NE(Inside(*m_Earth).ShipControl(), nullptr);
    ASSERT_FALSE(Inside(*m_Earth).ShipControl()->m_Ships.empty());
    Inside(*m_Earth).ShipsVisible() = true;
    m_Earth->UpdateVisibleObjectTypes();
    Run(1.0f);

    // A ship the control shows.
    const ShipState* shown = nullptr;
    for (const ShipState& ship : Inside(*m_Earth).ShipControl()->m_Ships)
        if (ship.shown && ship.node && !shown) shown = &ship;
    ASSERT_NE(shown, nullptr) << "the ships sail and show";
    EXPECT_FALSE(Inside(*m_Earth).ShipControl()->m_Paused);

    // Above it, looking down at it, the tour held still.
    auto* tour = dynamic_cast<CEarthAutoviewCamera*>(Inside(*m_Earth).CameraManager()->GetCurrentCamera());
    ASSERT_NE(tour, nullptr);
    tour->GetOrbitClock().SetSpeed(0.0f);
    const Ogre::Vector3 at = shown->node->_getDerivedPosition();
    Ogre::SceneNode* eye = m_Earth->GetMainCamera()->getParentSceneNode();
    ASSERT_NE(eye, nullptr);
    eye->setPosition(at + at.normalisedCopy() * 7000.0f);
    eye->setOrientation(Ogre::Vector3::UNIT_Z.getRotationTo(at.normalisedCopy()));

    const Ogre::Image withShips = Still();
    EXPECT_TRUE(shown->shown) << "the ship in view stays shown";
    // The object types off: the same picture without the ships.
    Inside(*m_Earth).ShipsVisible() = false;
    m_Earth->UpdateVisibleObjectTypes();
    const Ogre::Image withoutShips = Still();
    EXPECT_GE(ChangedPixels(withShips, withoutShips), 20u) << "the ship is in the picture";
}

// Pixels within `radius` of a point of the picture, those that differ between
// two pictures by more than a faint shade, and those of them at least
// `inner` from the point.
struct DiscChange {
    size_t area = 0, changed = 0, changedOutside = 0;
};
DiscChange ChangedInDisc(const Ogre::Image& a, const Ogre::Image& b, const Ogre::Vector2& centre, float radius,
                         float inner) {
    DiscChange change;
    for (unsigned y = 0; y < kHeight; ++y)
        for (unsigned x = 0; x < kWidth; ++x) {
            const float d = (Ogre::Vector2(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f) - centre).length();
            if (d > radius) continue;
            ++change.area;
            const Ogre::ColourValue p = a.getColourAt(x, y, 0), q = b.getColourAt(x, y, 0);
            if (std::fabs(p.r - q.r) + std::fabs(p.g - q.g) + std::fabs(p.b - q.b) <= 0.05f) continue;
            ++change.changed;
            change.changedOutside += d >= inner ? 1 : 0;
        }
    return change;
}

// Where a point of the scene falls in the picture.
Ogre::Vector2 OnPicture(const Ogre::Camera& camera, const Ogre::Vector3& point) {
    const Ogre::Vector4 clip =
        camera.getProjectionMatrix() * camera.getViewMatrix() * Ogre::Vector4(point.x, point.y, point.z, 1.0f);
    return {(clip.x / clip.w * 0.5f + 0.5f) * kWidth, (0.5f - clip.y / clip.w * 0.5f) * kHeight};
}

// Looking down on either pole with the grid on: the meridians run to the pole
// over the globe's surface, which stays there when the grid is hidden (at
// night the poles' caps once hid the lines as a black blot).
TEST_F(EarthGlobeRenderTest, TheMeridiansMeetAtThePolesOverTheGlobesSurface) {
    const ScopedStoppedClock stopped;
    StartTheOrbisleTheme();
    FadeIn();
    ASSERT_TRUE(m_Earth->IsEarthGridShown());
    CEarthGrid* grid = Inside(*m_Earth).EarthGrid().get();
    ASSERT_NE(grid, nullptr);
    const auto showLines = [grid](bool shown) {
        for (CEarthGridPart* part : grid->GetParts())
            for (const auto& [name, group] : part->GetLineGroups())
                if (group.renderable) group.renderable->setVisible(shown);
    };
    constexpr float kRadius = 18531.69f;
    for (const float latitude : {90.0f, -90.0f}) {
        SCOPED_TRACE(latitude > 0.0f ? "the North Pole" : "the South Pole");
        HoldTheTourAbove(latitude, 0.0f, 1.6f * kRadius);
        // The pole letters stand over the pole, turned to the eye.
        for (const char* letter : {"bb_N_letter01", "bb_S_letter01"})
            if (SceneManager()->hasSceneNode(letter)) SceneManager()->getSceneNode(letter)->setVisible(false);
        const Ogre::Image withGrid = Settled();
        showLines(false);
        const Ogre::Image withoutLines = Settled();
        m_Earth->SetEarthGrid(false, false);
        for (const char* letter : {"bb_N_letter01", "bb_S_letter01"})
            if (SceneManager()->hasSceneNode(letter)) SceneManager()->getSceneNode(letter)->setVisible(false);
        const Ogre::Image hidden = Settled();
        m_Earth->SetEarthGrid(true, false);
        showLines(true);

        // The disc within a degree and a half of the pole.
        const Ogre::Camera& camera = *m_Earth->GetMainCamera();
        Ogre::Vector3 pole, rim;
        LatLongToPosition(pole, latitude, kRadius, 0.0f);
        LatLongToPosition(rim, latitude > 0.0f ? 88.5f : -88.5f, kRadius, 0.0f);
        const Ogre::Vector2 centre = OnPicture(camera, pole);
        const float radius = (OnPicture(camera, rim) - centre).length();
        ASSERT_GT(radius, 20.0f);
        const DiscChange lines = ChangedInDisc(withGrid, withoutLines, centre, radius, 0.4f * radius);
        // Two dozen meridians, each across the ring from 0.4 to 1 of the radius.
        EXPECT_GE(lines.changedOutside, static_cast<size_t>(12.0f * 0.6f * radius))
            << "meridian pixels near the pole, of " << lines.area;
        const DiscChange surface = ChangedInDisc(withoutLines, hidden, centre, radius, 0.0f);
        EXPECT_LE(surface.changed, surface.area / 50) << "the surface round the pole goes with the grid";
    }
}

// A pole letter that would lie over a shown on-screen control is left out of
// the picture, and drawn again once the control hides: the "S" below the
// globe does not sit over the compass.
TEST_F(EarthGlobeRenderTest, APoleLetterIsNotDrawnOverAShownControl) {
    auto overlays = std::make_unique<Ogre::OverlaySystem>();
    SceneManager()->addRenderQueueListener(overlays.get());
    // The scene goes before the overlays it was told of.
    const std::shared_ptr<void> cleanUp(nullptr, [&](void*) {
        m_Earth.reset();
        SceneManager()->removeRenderQueueListener(overlays.get());
    });
    const ScopedStoppedClock stopped;
    StartTheOrbisleTheme();
    FadeIn();
    ASSERT_TRUE(SceneManager()->hasEntity("bb_S_letter01"));
    Ogre::Entity* letter = SceneManager()->getEntity("bb_S_letter01");
    Ogre::SceneNode* letterNode = letter->getParentSceneNode();
    ASSERT_NE(letterNode, nullptr);

    // The equator under the eye, north up: the letter stands below the
    // globe's South Pole.
    HoldTheTourAbove(0.0f, 0.0f, 3.2f * 18531.69f);
    Settled();
    const Ogre::Camera& camera = *m_Earth->GetMainCamera();
    Ogre::Vector2 low(kWidth, kHeight), high(0.0f, 0.0f);
    for (const Ogre::Vector3& corner : letter->getWorldBoundingBox(true).getAllCorners()) {
        const Ogre::Vector2 p = OnPicture(camera, corner);
        low.makeFloor(p);
        high.makeCeil(p);
    }
    ASSERT_TRUE(low.x > 0.0f && low.y > 0.0f && high.x < kWidth && high.y < kHeight) << "the letter is in view: " << low << " " << high;
    const Ogre::Vector2 middle = (low + high) * 0.5f;

    // A control of 60 pixels square over the letter's middle.
    Ogre::OverlayManager& manager = Ogre::OverlayManager::getSingleton();
    Ogre::Overlay* overlay = manager.create("PoleLetterControl");
    auto* panel = static_cast<Ogre::OverlayContainer*>(manager.createOverlayElement("Panel", "PoleLetterControl/Panel"));
    panel->setMetricsMode(Ogre::GMM_PIXELS);
    panel->setDimensions(60.0f, 60.0f);
    panel->setMaterialName("BaseWhite");
    overlay->add2D(panel);
    COverlayButton control("PoleLetterControl");
    control.m_AnchorX = middle.x / kWidth;
    control.m_AnchorY = middle.y / kHeight;
    control.Place(kWidth, kHeight);
    m_Earth->SetOnScreenControls({&control});

    // The letter's pixels in a picture: those that change when its node
    // hides (the pole's star beside it stays). The control counts as shown
    // but is not drawn, so that it cannot cover the letter itself.
    m_pViewport->setOverlaysEnabled(false);
    const auto letterPixels = [&] {
        const Ogre::Image drawn = Settled();
        letterNode->setVisible(false);
        const Ogre::Image without = Settled();
        letterNode->setVisible(true);
        return ChangedInDisc(drawn, without, middle, (high - low).length(), 0.0f).changed;
    };
    control.Hide();
    EXPECT_GT(letterPixels(), 20u) << "the letter before the control shows";
    control.Show();
    EXPECT_EQ(letterPixels(), 0u) << "the letter under the shown control";
    control.Hide();
    EXPECT_GT(letterPixels(), 20u) << "the letter with the control hidden";

    m_Earth->SetOnScreenControls({});
}

// A pole letter reads when its pole is seen from straight above (or below),
// as it does from the side: the letter turns about the axis toward the eye,
// and an upright one would show the eye only its edge.
TEST_F(EarthGlobeRenderTest, APoleLetterShowsWhenItsPoleIsSeenFromStraightAbove) {
    const ScopedStoppedClock stopped;
    StartTheOrbisleTheme();
    FadeIn();
    ASSERT_TRUE(m_Earth->IsEarthGridShown()) << "the grid shows the pole letters";
    for (const auto& [latitude, name] : {std::pair{90.0f, "bb_N_letter01"}, std::pair{-90.0f, "bb_S_letter01"}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(SceneManager()->hasEntity(name));
        Ogre::SceneNode* node = SceneManager()->getEntity(name)->getParentSceneNode();
        ASSERT_NE(node, nullptr);
        for (const float distance : {1.6f, 3.2f}) {
            HoldTheTourAbove(latitude, 0.0f, distance * 18531.69f);
            const Ogre::Image drawn = Settled();
            node->setVisible(false);
            const Ogre::Image without = Settled();
            node->setVisible(true);
            const Ogre::Vector2 centre = OnPicture(*m_Earth->GetMainCamera(), node->_getDerivedPosition());
            // The letter spans 1200 scene units: its pixels at this distance.
            const float across = (OnPicture(*m_Earth->GetMainCamera(),
                                            node->_getDerivedPosition() + Ogre::Vector3(600.0f, 0.0f, 0.0f)) -
                                  centre)
                                     .length();
            const DiscChange letter = ChangedInDisc(drawn, without, centre, 1.5f * across, 0.0f);
            // Its strokes fill about a third of its square; half of that at
            // the least, seen at a slant.
            EXPECT_GT(letter.changed, static_cast<size_t>(0.5f * 0.33f * 0.5f * 4.0f * across * across))
                << "seen from " << distance << " radii: " << letter.changed << " pixels of " << letter.area;
        }
    }
}

// ---- captions in the program's own window -----------------------------------

// The program draws into windows of its platform layer, which chooses their
// visual and so their depth buffer; OGRE takes each as an external window. A
// window OGRE makes itself, as the other tests' windows, may get another
// depth buffer (24 bits under Xvfb, where the platform layer's visual has
// 32), on which a depth bias counted in steps of the buffer lifts the
// captions far more. These tests draw through a window made the program's
// way, with the fonts of the content, on a world whose southern subtropics
// are sea.
class EarthCaptionsInProgramWindowTest : public EarthGlobeRenderTest {
protected:
    void SetUp() override {
        // The content's fonts, as its build renders them, beside the scenes.
        const std::string dir = ResourceDir().string();
        const std::string latin = "0x20-0x7E,0xA0-0x17F";
        ASSERT_EQ(testing_support::RunProgram({MAKE_FONT_TOOL, "--font", DEJAVU_SANS, "--size", "16", "--ranges", latin,
                                               "--fnt", dir + "/UTF16Font.fnt", "--outline", dir + "/Outline.tga"}),
                  0);
        ASSERT_EQ(testing_support::RunProgram({MAKE_FONT_TOOL, "--font", DEJAVU_SANS_OBLIQUE, "--size", "16",
                                               "--ranges", latin, "--fnt", dir + "/UTF16Font_italic.fnt",
                                               "--outline", dir + "/Outline_italic.tga"}),
                  0);
        m_bFonts = true;
        EarthGlobeRenderTest::SetUp();
    }

    void TearDown() override {
        EarthGlobeRenderTest::TearDown();
        if (m_hWindow) platform::DestroyWindow(m_hWindow);
    }

    // The sample world with sea from 10 to 40 degrees south all round.
    content::Image World() const override {
        content::Image world = WorldMap();
        for (int y = world.height * 100 / 180; y < world.height * 130 / 180; ++y)
            for (int x = 0; x < world.width; ++x) {
                std::uint8_t* p = world.Pixel(x, y);
                p[0] = 10, p[1] = 30, p[2] = 160, p[3] = 255;
            }
        return world;
    }

    // A window of the platform layer as the program makes its main one, and
    // the render window on it with the program's parameters.
    Ogre::RenderWindow* MakeWindow() override {
        platform::RegisterWindowClass("Globe Window", &platform::DefWindowProc);
        m_hWindow = platform::CreateWindowEx(0, "Globe Window", L"Globe", platform::WS_POPUP | platform::WS_VISIBLE,
                                             0, 0, kWidth, kHeight, 0);
        if (!m_hWindow) return nullptr;
        Ogre::NameValuePairList params;
        params["externalWindowHandle"] = std::to_string(m_hWindow);
        params["FSAA"] = "0";
        params["vsync"] = "True";
        params["vsyncInterval"] = "2";
        return Root().createRenderWindow("Globe", kWidth, kHeight, false, &params);
    }

    // The glyph quads of a caption in the window's pixels, in layout order.
    std::vector<std::array<Ogre::Vector2, 4>> GlyphQuads(const CStaticText3D& text, const TextHandle& handle) const {
        const Ogre::Matrix4 world =
            text.GetParentNode() ? text.GetParentNode()->_getFullTransform() : Ogre::Matrix4::IDENTITY;
        const Ogre::Camera* camera = m_Earth->GetMainCamera();
        const Ogre::Matrix4 toClip = camera->getProjectionMatrix() * camera->getViewMatrix() * world;
        std::vector<std::array<Ogre::Vector2, 4>> quads;
        const std::vector<CStaticText3D::TextVertex>& vertices = text.GetBatchVertices(handle.batch);
        for (size_t i = 0; i + 3 < vertices.size(); i += 4) {
            if (static_cast<int>(vertices[i].slot) != handle.index) continue;
            std::array<Ogre::Vector2, 4> quad;
            for (size_t j = 0; j < 4; ++j) {
                const Ogre::Vector4 clip = toClip * Ogre::Vector4(vertices[i + j].x, vertices[i + j].y,
                                                                  vertices[i + j].z, 1.0f);
                quad[j] = Ogre::Vector2((clip.x / clip.w * 0.5f + 0.5f) * kWidth,
                                        (0.5f - clip.y / clip.w * 0.5f) * kHeight);
            }
            quads.push_back(quad);
        }
        return quads;
    }

    // Whether a pixel's centre lies inside a convex quad of either winding.
    static bool Covers(const std::array<Ogre::Vector2, 4>& quad, unsigned x, unsigned y) {
        const Ogre::Vector2 p(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
        int positive = 0, negative = 0;
        for (size_t j = 0; j < 4; ++j) {
            const Ogre::Vector2 edge = quad[(j + 1) % 4] - quad[j];
            const float side = edge.crossProduct(p - quad[j]);
            positive += side > 0.0f ? 1 : 0;
            negative += side < 0.0f ? 1 : 0;
        }
        return positive == 0 || negative == 0;
    }

    // Sets the depth test of every pass of the text's batch materials.
    static void SetDepthFunction(CStaticText3D& text, Ogre::CompareFunction function) {
        for (Ogre::Entity* entity : text.m_BatchEntities) {
            if (!entity) continue;
            for (size_t i = 0; i < entity->getNumSubEntities(); ++i)
                for (Ogre::Technique* technique : entity->getSubEntity(i)->getMaterial()->getTechniques())
                    for (Ogre::Pass* pass : technique->getPasses()) pass->setDepthFunction(function);
        }
    }

    static bool Differ(const Ogre::Image& a, const Ogre::Image& b, unsigned x, unsigned y) {
        const Ogre::ColourValue p = a.getColourAt(x, y, 0), q = b.getColourAt(x, y, 0);
        return std::fabs(p.r - q.r) + std::fabs(p.g - q.g) + std::fabs(p.b - q.b) > 0.02f;
    }

    platform::HWND m_hWindow = 0;
};

// The Tropic of Capricorn's captions over the sea, each seen from the tour's
// orbit: every glyph of them is drawn whole, none cut by the ocean's facets.
// A glyph's pixels are those that its caption changes in the picture (the
// picture against one with the caption's depth test always failing); the
// globe's depth must leave all but a few of them (the picture against one
// with the test always passing).
TEST_F(EarthCaptionsInProgramWindowTest, TheTropicsCaptionsOverTheSeaAreDrawnWholeFromTheTour) {
    const ScopedStoppedClock stopped;
    // The tour's pose comes from the random numbers: those the earlier tests
    // of the process left depend on how many frames their fade-ins took on
    // the wall clock. From a seed of its own the tour looks the same way on
    // every machine.
    platform::SeedRandom15(1);
    StartTheOrbisleTheme();
    ASSERT_TRUE(m_Earth->IsEarthGridShown());
    // The Sun's lens flares follow the view a few frames late, on the wall
    // clock: once the tour has turned, they may cross the caption in one
    // picture and not in the one before.
    m_Earth->SetLensFlares(false);
    FadeIn();

    // The window draws with the depth buffer of the platform layer's visual.
    Still();
    const int depthBits = earth_tests::CurrentDepthBits();
    EXPECT_EQ(depthBits, earth_tests::VisualDepthBits(m_hWindow));
    SCOPED_TRACE("a depth buffer of " + std::to_string(depthBits) + " bits");

    CEarthGridTropic* tropics = nullptr;
    for (CEarthGridPart* part : Inside(*m_Earth).EarthGrid()->GetParts())
        if (auto* tropic = dynamic_cast<CEarthGridTropic*>(part)) tropics = tropic;
    ASSERT_NE(tropics, nullptr);
    // The southern circle's captions come first.
    ASSERT_GE(tropics->GetCaptions().size(), tropics->GetCaptionsPerCircle());
    const std::wstring label = tropics->GetSouthLabel();
    ASSERT_FALSE(label.empty());
    auto* tour = dynamic_cast<CEarthAutoviewCamera*>(Inside(*m_Earth).CameraManager()->GetCurrentCamera());
    ASSERT_NE(tour, nullptr);

    for (unsigned i = 0; i < tropics->GetCaptionsPerCircle(); ++i) {
        const CEarthGridPart::GridCaption& caption = tropics->GetCaptions()[i];
        SCOPED_TRACE("the caption at longitude " + std::to_string(tropics->GetSouthLongitudes().at(i)));

        // The tour turned about the globe's centre to look down on it.
        tour->StartOver(tropics->GetNode()->_getFullTransform() * caption.anchor);
        const Ogre::Image drawn = Settled();
        SetDepthFunction(*caption.text, Ogre::CMPF_ALWAYS_FAIL);
        const Ogre::Image without = Still();
        SetDepthFunction(*caption.text, Ogre::CMPF_ALWAYS_PASS);
        const Ogre::Image whole = Still();
        SetDepthFunction(*caption.text, Ogre::CMPF_LESS_EQUAL);

        // The grid draws it: no other caption takes its place and the view
        // does not fade it out.
        EXPECT_FALSE(caption.leftOut);
        EXPECT_GT(caption.alpha, 0.5f);

        // One quad a character, spaces too, all in the picture.
        const std::vector<std::array<Ogre::Vector2, 4>> quads = GlyphQuads(*caption.text, caption.handle);
        ASSERT_EQ(quads.size(), label.size());
        for (const auto& quad : quads)
            for (const Ogre::Vector2& corner : quad)
                ASSERT_TRUE(corner.x >= 0.0f && corner.x < kWidth && corner.y >= 0.0f && corner.y < kHeight)
                    << "a glyph's corner at " << corner.x << ", " << corner.y << " lies outside the picture";
        std::string seen;  // the label with its cut glyphs starred
        size_t glyphs = 0, drawnWhole = 0;
        for (size_t g = 0; g < quads.size(); ++g) {
            const std::array<Ogre::Vector2, 4>& quad = quads[g];
            if (label[g] == L' ') {
                seen += ' ';
                continue;
            }
            float left = kWidth, right = 0.0f, top = kHeight, bottom = 0.0f;
            for (const Ogre::Vector2& corner : quad) {
                left = std::min(left, corner.x), right = std::max(right, corner.x);
                top = std::min(top, corner.y), bottom = std::max(bottom, corner.y);
            }
            size_t ink = 0, lost = 0;
            for (unsigned y = static_cast<unsigned>(std::max(top, 0.0f));
                 y < static_cast<unsigned>(std::min(bottom + 1.0f, static_cast<float>(kHeight))); ++y)
                for (unsigned x = static_cast<unsigned>(std::max(left, 0.0f));
                     x < static_cast<unsigned>(std::min(right + 1.0f, static_cast<float>(kWidth))); ++x) {
                    if (!Covers(quad, x, y) || !Differ(whole, without, x, y)) continue;
                    ++ink;
                    lost += Differ(whole, drawn, x, y) ? 1 : 0;
                }
            ++glyphs;
            const bool isWhole = ink >= 5 && lost * 10 <= ink;
            drawnWhole += isWhole ? 1 : 0;
            seen += isWhole && label[g] < 0x80 ? static_cast<char>(label[g]) : '*';
        }
        EXPECT_EQ(drawnWhole, glyphs) << "glyphs drawn whole of \"" << seen << "\" (cut ones starred)";
    }
}

}  // namespace

namespace {

// Whether two convex quads of the screen overlap by more than a touch: each
// is shrunk by `inset` of its size towards its middle, then no edge of
// either may separate them.
bool QuadsOverlap(std::array<Ogre::Vector2, 4> a, std::array<Ogre::Vector2, 4> b, float inset) {
    for (auto* quad : {&a, &b}) {
        const Ogre::Vector2 middle = ((*quad)[0] + (*quad)[1] + (*quad)[2] + (*quad)[3]) * 0.25f;
        for (Ogre::Vector2& corner : *quad) corner = middle + (corner - middle) * (1.0f - 2.0f * inset);
    }
    for (const auto* quad : {&a, &b})
        for (size_t i = 0; i < 4; ++i) {
            const Ogre::Vector2 edge = (*quad)[(i + 1) % 4] - (*quad)[i];
            const Ogre::Vector2 normal(-edge.y, edge.x);
            if (normal.isZeroLength()) continue;
            float aMin = 1e30f, aMax = -1e30f, bMin = 1e30f, bMax = -1e30f;
            for (size_t j = 0; j < 4; ++j) {
                aMin = std::min(aMin, normal.dotProduct(a[j])), aMax = std::max(aMax, normal.dotProduct(a[j]));
                bMin = std::min(bMin, normal.dotProduct(b[j])), bMax = std::max(bMax, normal.dotProduct(b[j]));
            }
            if (aMax <= bMin || bMax <= aMin) return false;
        }
    return true;
}

// The sample places with crowds of cities added where captions meet: the
// cities of Hispaniola, and a lattice of long-named towns round the grid's
// crossings at 0 and 180 degrees, over the Americas and over Australia.
class EarthCaptionLayoutTest : public EarthCaptionsInProgramWindowTest {
protected:
    static constexpr std::pair<float, float> kViews[] = {{18.9f, -70.3f}, {0.0f, 0.0f},   {-30.0f, 0.0f},
                                                         {0.0f, 180.0f},  {-30.0f, 180.0f}, {0.0f, -90.0f},
                                                         {-25.0f, 134.0f}};

    void SetUp() override {
        EarthCaptionsInProgramWindowTest::SetUp();
        if (HasFatalFailure()) return;
        std::string sql = "BEGIN;";
        int id = 5000;
        const auto add = [&](const std::string& name, float latitude, float longitude, int population) {
            const std::string n = std::to_string(++id);
            sql += "INSERT INTO objects (id, typeID, size, latitude, longitude, elevation, customProp) VALUES (" + n +
                   ", 1, " + std::to_string(population) + ", " + std::to_string(latitude) + ", " +
                   std::to_string(longitude) + ", 18550, 0);";
            sql += "INSERT INTO labelProps (objectID, styleKey, captionHidden, captionLeft, alternateFade) VALUES (" +
                   n + ", '', 0, 0, 0);";
            sql += "INSERT INTO objectLabels (objectID, lang, label) VALUES (" + n + ", 'en', '" + name + "');";
            sql += "INSERT INTO descriptions (objectID, lang, short, long) VALUES (" + n + ", 'en', '" + name +
                   "', '');";
        };
        add("Santo Domingo", 18.4861f, -69.9312f, 2908607);
        add("Santiago de los Caballeros", 19.4517f, -70.6970f, 1074684);
        add("San Cristobal", 18.4167f, -70.1000f, 1232000);
        add("La Romana", 18.4273f, -68.9728f, 1140000);
        add("San Pedro de Macoris", 18.4539f, -69.3086f, 1195000);
        add("Port-au-Prince", 18.5944f, -72.3074f, 2618894);
        int town = 0;
        for (const auto& [latitude, longitude] : kViews)
            for (int i = -2; i <= 2; ++i)
                for (int j = -2; j <= 2; ++j) {
                    ++town;
                    add("Long Named Town " + std::to_string(town), latitude + 1.7f * static_cast<float>(i),
                        longitude + 2.3f * static_cast<float>(j), 1000000 + 37000 * ((town * 7) % 23));
                }
        sql += "COMMIT;";
        ASSERT_EQ(testing_support::RunProgram({"sqlite3", (ResourceDir() / "objects.db").string(), sql}), 0);
    }

    struct Drawn {
        std::string name;
        std::vector<std::array<Ogre::Vector2, 4>> quads;
        bool place = false;
    };

    // Every caption drawn in the last frame: the grid's glyph cells and the
    // place names' boxes, in the window's pixels.
    std::vector<Drawn> DrawnCaptions() const {
        std::vector<Drawn> drawn;
        const Ogre::Camera* camera = m_Earth->GetMainCamera();
        const Ogre::Matrix4 view = camera->getProjectionMatrix() * camera->getViewMatrix();
        const Ogre::Vector3 eye = camera->getDerivedPosition();
        const auto add = [&](CStaticText3D* text, const TextHandle& handle) {
            const Ogre::SceneNode* node = text->GetParentNode();
            const Ogre::Matrix4 world = node ? node->_getFullTransform() : Ogre::Matrix4::IDENTITY;
            const Ogre::Matrix4 m = view * world;
            CStaticText3D::TextEntry& entry = text->FindEntry(handle);
            if (entry.cells.empty()) return;
            // Beyond the horizon the globe hides it.
            const Ogre::Vector3 middle = world * entry.cells[entry.cells.size() / 2].corners[0];
            if (!(middle.dotProduct(eye - middle) > 0.0f)) return;
            Drawn d{WideToUtf8(entry.text), {}, false};
            for (const auto& cell : entry.cells) {
                std::array<Ogre::Vector2, 4> quad;
                for (size_t k = 0; k < 4; ++k) {
                    const Ogre::Vector4 clip =
                        m * Ogre::Vector4(cell.corners[k].x, cell.corners[k].y, cell.corners[k].z, 1.0f);
                    quad[k] = Ogre::Vector2((clip.x / clip.w * 0.5f + 0.5f) * kWidth,
                                            (0.5f - clip.y / clip.w * 0.5f) * kHeight);
                }
                d.quads.push_back(quad);
            }
            drawn.push_back(std::move(d));
        };
        for (const CEarthGridPart* part : Inside(*m_Earth).EarthGrid()->GetParts())
            for (const CEarthGridPart::GridCaption& caption : part->GetCaptions())
                if (caption.text && caption.text->visible && !caption.leftOut && caption.alpha > 0.05f)
                    add(caption.text, caption.handle);
        // The names along paths while their group shows.
        for (const SplineObjectGroup& group : Inside(*m_Earth).SplineObjectGroups())
            if (group.m_pCaptions && group.m_pCaptions->visible)
                for (const auto& [key, caption] : group.m_pCaptions->GetCaptions())
                    if (caption.text && caption.text->visible) add(caption.text, caption.handle);
        if (const auto& currents = Inside(*m_Earth).Currents(); currents && currents->AreCaptionsVisible())
            for (const auto& [key, caption] : currents->GetCaptions())
                if (caption.text && caption.text->visible) add(caption.text, caption.handle);
        // The place names as their batches drew them in the last frame.
        for (const CEarthObjectsGroup& group : Inside(*m_Earth).ObjectGroups()) {
            const CEarthText* captions = group.GetCaptions();
            if (!captions) continue;
            for (const EarthObject& object : group.GetObjects()) {
                // The sample's own places stand on a globe of radius 100, deep
                // inside this one: only those on its surface are looked at.
                if (object.m_Position.length() < 1000.0f) continue;
                const TextHandle& handle = object.m_TextHandle;
                const auto& batches = captions->GetBatches();
                if (handle.batch < 0 || static_cast<size_t>(handle.batch) >= batches.size() || handle.index < 0 ||
                    static_cast<size_t>(handle.index) >= batches[handle.batch].lastParameters.size() ||
                    !(batches[handle.batch].lastParameters[handle.index].w > 0.05f))
                    continue;
                const Ogre::Vector4 r = captions->GetTextRect(object.m_TextHandle);
                drawn.push_back({WideToUtf8(object.m_Label),
                                 {{Ogre::Vector2(r.x, r.y), Ogre::Vector2(r.x + r.z, r.y),
                                   Ogre::Vector2(r.x + r.z, r.y + r.w), Ogre::Vector2(r.x, r.y + r.w)}},
                                 true});
            }
        }
        return drawn;
    }

    // The pairs of drawn captions that lie over each other.
    std::vector<std::string> Overlaps() const {
        const std::vector<Drawn> drawn = DrawnCaptions();
        std::vector<std::string> found;
        for (size_t i = 0; i < drawn.size(); ++i)
            for (size_t j = i + 1; j < drawn.size(); ++j) {
                bool over = false;
                for (const auto& p : drawn[i].quads) {
                    for (const auto& q : drawn[j].quads)
                        if (QuadsOverlap(p, q, 0.1f)) {
                            over = true;
                            break;
                        }
                    if (over) break;
                }
                if (over) found.push_back("\"" + drawn[i].name + "\" over \"" + drawn[j].name + "\"");
            }
        return found;
    }

    // Frames with the covering test asked for, as a moving camera asks for
    // it, until the captions have settled and faded in.
    void SettleCaptions() {
        for (int i = 0; i < 6; ++i) {
            Inside(*m_Earth).CaptionsDirty() = true;
            Run(0.2f);
        }
    }
};

// Grid on and place names on, held still over crowded places and the grid's
// crossings: no caption is drawn over another, whichever of the grid's names
// and numbers, the names along paths, the place names and their crowds meet.
TEST_F(EarthCaptionLayoutTest, NoCaptionIsDrawnOverAnotherAboveCrowdsAndTheGridsCrossings) {
    const ScopedStoppedClock stopped;
    StartTheOrbisleTheme();
    ASSERT_TRUE(m_Earth->IsEarthGridShown());
    m_Earth->SetGeoNames(true);
    FadeIn();

    size_t places = 0, grid = 0;
    for (const auto& [latitude, longitude] : kViews)
        for (const float distance : {24000.0f}) {
            HoldTheTourAbove(latitude, longitude, distance);
            SettleCaptions();
            const std::vector<Drawn> drawn = DrawnCaptions();
            for (const Drawn& d : drawn) (d.place ? places : grid) += 1;
            for (const std::string& overlap : Overlaps())
                ADD_FAILURE() << "above " << latitude << ", " << longitude << " from " << distance << ": " << overlap;
        }
    // The views show captions of both kinds.
    EXPECT_GT(places, 50u);
    EXPECT_GT(grid, 50u);
}

}  // namespace
