// The sky of the Earth scene on the GL render system, with the sample
// content's sky materials, a one-star catalogue, sky boxes made from flat
// pictures and stand-in planets: what the scene makes of it, where it puts
// the observer for a camera, and what each frame hands on to it.
#include "Engine/FrameClock.h"
#include "Engine/GlobeGeometry.h"
#include "Engine/PowerManager.h"
#include "Engine/SceneLoader.h"
#include "Project/sky/StarrySky.h"
#include "Project/sky/SolarSystemObjects.h"
#include "Project/sky/StarrySkyGrid.h"
#include "content/tools/ContentImage.h"
#include "content/tools/SkyScenes.h"
#include "platform/Random.h"
#include "tests/Project/earth/EarthTestSupport.h"
#include "tests/Project/sky/StarCatalogueFixture.h"
#include "tests/Project/sky/StarrySkyTestAccess.h"
#include "tests/support/OgreFixture.h"

#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <memory>
#include <string>

namespace {

using earth_tests::TestEarth;
using sky_test::CatalogueBytes;
using testing_support::RenderTest;

// The names double as keys: "PLANET_" plus the name is the scene entity, and the bare name is what
// FindBody takes. The Moon is left out because the sky must not hide it, so it gets its own entity
// and its own check.
const char* const kPlanets[] = {"Mercury", "Venus", "Mars", "Jupiter", "Saturn", "Uranus", "Neptune", "Pluto"};

// Fills every pixel with the same opaque colour, red and green at 0. Only the blue level differs
// between callers: 90 for the full sky box scene and 60 for the low one.
content::Image Flat(std::uint8_t blue) {
    content::Image image(6, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            std::uint8_t* p = image.Pixel(x, y);
            p[0] = p[1] = 0;
            p[2] = blue;
            p[3] = 255;
        }
    return image;
}

class EarthSkyTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // The power manager is made only when none exists, and TearDown leaves it standing for the
        // next test. The frame clock is made afresh here and destroyed each time.
        if (!GetPowerManager()) CreatePowerManager();
        // The time source stands still at 0, so a test sets the step of a frame itself through
        // SetFrameDelta and the result does not depend on the machine's speed.
        CreateFrameClock([] { return 0u; });
        platform::SeedRandom15(3);
        m_Earth = std::make_unique<TestEarth>();
        m_Earth->UseSceneManager(SceneManager());
        m_Earth->UseCamera(Camera());
    }
    void TearDown() override {
        // The scene works on the fixture's scene manager and camera, so it has to go before
        // RenderTest::TearDown. Left to the member's own destructor, it would outlive both them
        // and the frame clock.
        m_Earth.reset();
        DestroyFrameClock();
        RenderTest::TearDown();
    }

    // The sky's content: the catalogue, the star sprite, the sky boxes'
    // scenes loaded, the sky materials and one entity per body.
    void MakeSkyContent() {
        WriteResource("stars.bin", CatalogueBytes({{48915, 101.0f, -16.0f, -1.0f, 0x00FFFFFF}}));
        content::SavePng(content::StarSprite(1), (ResourceDir() / "Star01.png").string(), true);
        // Each scene file goes to disk together with the images it was built with. The loader
        // below then finds both scenes by name in the mounted group.
        for (auto [file, scene] : {std::pair{std::string("space.SSS"), content::BuildSpaceScene(Flat(90), "TestSpace")},
                                   std::pair{std::string("space_low.SSS"),
                                             content::BuildLowSpaceScene(Flat(60), "TestSpace")}}) {
            for (const auto& [name, image] : scene.images) content::SavePng(image, (ResourceDir() / name).string());
            WriteResource(file, scene.scene.SerializeAsString());
        }
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(ORBISLE_SOURCE_DIR "/content/materials",
                                                                       "FileSystem", kGroup);
        MountResources();
        CSceneLoader loader;
        loader.SetResourceGroup(kGroup);
        loader.Load("space.SSS", SceneManager());
        loader.Load("space_low.SSS", SceneManager());
        Ogre::SceneNode* root = SceneManager()->getRootSceneNode();
        CreateEntity("PLANET_Moon", root->createChildSceneNode());
        for (const char* planet : kPlanets) CreateEntity(std::string("PLANET_") + planet, root->createChildSceneNode());
    }

    // A vertex program constant of the first pass of an entity's material.
    static float Constant(Ogre::Entity* entity, const char* name) {
        // Reads the value stored in the material's parameters, which is what the last update wrote
        // there. The definition gives the constant's place in the float buffer, and only its first
        // float is returned, so this suits scalars.
        const Ogre::GpuProgramParametersSharedPtr parameters =
            entity->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0)->getVertexProgramParameters();
        return *parameters->getFloatPointer(parameters->getConstantDefinition(name).physicalIndex);
    }

    std::unique_ptr<TestEarth> m_Earth;
};

TEST_F(EarthSkyTest, TheSceneMakesTheSkyWithThePlanetsHiddenAndItsSettingsDeclared) {
    MakeSkyContent();
    m_Earth->CreateStarrySky();

    CStarrySky* sky = m_Earth->Sky();
    ASSERT_NE(sky, nullptr);
    EXPECT_NE(sky->GetSkyNode(), nullptr);
    EXPECT_EQ(sky->GetSkyBoxes().size(), 3u);
    for (const char* planet : kPlanets)
        EXPECT_FALSE(SceneManager()->getEntity(std::string("PLANET_") + planet)->getVisible()) << planet;
    EXPECT_TRUE(SceneManager()->getEntity("PLANET_Moon")->getVisible()) << "the Moon is no planet: it stays";

    ASSERT_TRUE(m_Earth->Tuning().HasParameter("StarrySky.Test.Enabled"));
    // The -1 passed along differs from the expected 0, so it cannot be mistaken for the declared
    // value.
    EXPECT_FLOAT_EQ(m_Earth->Tuning().GetParameter("StarrySky.Test.Enabled", -1.0f).m_Value, 0.0f);
    EXPECT_FLOAT_EQ(m_Earth->SimpleAtmosphereAlpha(), 0.7f);
    // The new value must come through without a frame in between: the getter follows the tuning
    // parameter, from 0.7 to 0.25 here, and keeps no older copy.
    m_Earth->Tuning().SetParameter("StarrySky.SimpleAtmosphereAlpha", 0.25f);
    EXPECT_FLOAT_EQ(m_Earth->SimpleAtmosphereAlpha(), 0.25f);
}

TEST_F(EarthSkyTest, ABodyTheSkysContentLacksIsLeftOutAndTheSkyStands) {
    // A damaged "planets.SSS" takes only its bodies with it.
    MakeSkyContent();
    // The entity goes before the sky is made, so the sky never finds it. The body itself stays in
    // the solar system with a null entity, which code that walks the bodies has to expect.
    SceneManager()->destroyEntity("PLANET_Venus");
    m_Earth->CreateStarrySky();
    ASSERT_NE(m_Earth->Sky(), nullptr);
    const CPlanet* venus = m_Earth->Sky()->GetSolarSystem().FindBody("Venus");
    ASSERT_NE(venus, nullptr);
    EXPECT_EQ(venus->m_pEntity, nullptr);
    EXPECT_NE(m_Earth->Sky()->GetSolarSystem().FindBody("Mars")->m_pEntity, nullptr);
    m_Earth->UpdateStarrySky(0.5f);  // a frame places the others
}

TEST_F(EarthSkyTest, TheObserverStandsUnderTheCameraWithAnEastwardLongitude) {
    MakeSkyContent();
    m_Earth->CreateStarrySky();
    ASSERT_NE(m_Earth->Sky(), nullptr);

    struct Case {
        float latitude, longitude;
        double observerLatitude, observerLongitude;
    };
    // Input longitudes are signed, while the observer's run from 0 up to 360 eastward: -90 becomes
    // -90 + 360 = 270, and -120 becomes 240. Latitudes keep their sign.
    const Case cases[] = {
        {0.0f, -90.0f, 0.0, 270.0},  // west of Greenwich
        {0.0f, 0.0f, 0.0, 0.0},
        {0.0f, 180.0f, 0.0, 180.0},
        {30.0f, 45.0f, 30.0, 45.0},
        {-50.0f, -120.0f, -50.0, 240.0},
        {90.0f, 0.0f, 90.0, 0.0},
        {-90.0f, 0.0f, -90.0, 0.0},
    };
    for (const Case& c : cases) {
        Ogre::Vector3 position;
        // The distance stands between the two angles in the argument list, so latitude and
        // longitude are not neighbours here.
        LatLongToPosition(position, c.latitude, 30000.0f, c.longitude);
        Camera()->getParentSceneNode()->setPosition(position);
        m_Earth->UpdateStarrySky(0.0f);
        EXPECT_NEAR(m_Earth->Sky()->GetObserverLatitude(), c.observerLatitude, 1e-3) << c.latitude << ", " << c.longitude;
        // All meridians meet at a pole, so no particular longitude can be expected there; only the
        // range below is checked.
        if (c.latitude > -90.0f && c.latitude < 90.0f)
            EXPECT_NEAR(m_Earth->Sky()->GetObserverLongitude(), c.observerLongitude, 1e-3)
                << c.latitude << ", " << c.longitude;
        EXPECT_GE(m_Earth->Sky()->GetObserverLongitude(), 0.0);
        // The upper bound is exclusive: a full turn has to come out as 0, not 360.
        EXPECT_LT(m_Earth->Sky()->GetObserverLongitude(), 360.0);
    }
}

TEST_F(EarthSkyTest, EachFrameTurnsTheSkyGridsHorizonToTheCamerasZenith) {
    MakeSkyContent();
    m_Earth->CreateStarrySky();
    ASSERT_NE(m_Earth->Sky(), nullptr);
    // The test puts the grid into the scene's own slot, hung from the sky node, so that
    // UpdateStarrySky reaches it.
    Inside(*m_Earth).StarrySkyGrid() = std::make_unique<CStarrySkyGrid>(SceneManager(), nullptr, m_Earth->Sky()->GetSkyNode());
    Ogre::SceneNode* node = Inside(*m_Earth).StarrySkyGrid()->m_pHorizonNode;
    ASSERT_NE(node, nullptr);
    // The first position needs a half turn, since the node's -Z must end up on +Z. The second lies
    // off every axis: its length is about 20640, so the expected direction is roughly (0.969,
    // -0.242, 0.048).
    for (const Ogre::Vector3& position : {Ogre::Vector3(0, 0, 30000), Ogre::Vector3(20000, -5000, 1000)}) {
        Camera()->getParentSceneNode()->setPosition(position);
        m_Earth->UpdateStarrySky(0.0f);
        EXPECT_LT((node->getOrientation() * Ogre::Vector3::NEGATIVE_UNIT_Z).distance(position.normalisedCopy()), 1e-5f)
            << position;
    }
}

TEST_F(EarthSkyTest, EachFrameStepsTheSkyByTheFrameTimeAndShowsTheFieldOfTheTheme) {
    MakeSkyContent();
    m_Earth->CreateStarrySky();
    CStarrySky* sky = m_Earth->Sky();
    ASSERT_NE(sky, nullptr);
    // High quality, as the settings make it: the Earth-mode star field.
    StarrySkyTestAccess(*sky).LowQuality() = false;
    sky->UpdateVisibility();
    Ogre::Entity* field = StarrySkyTestAccess(*sky).EarthModeStars();
    ASSERT_NE(field, nullptr);
    RenderFrame();  // the scene's viewport becomes current

    // A frame with a zero step gives the starting phase, against which the next frame's advance is
    // measured.
    GetFrameClock()->SetFrameDelta(0.0f);
    ASSERT_TRUE(m_Earth->Frame());
    const float phase = Constant(field, "time1");
    EXPECT_FLOAT_EQ(Constant(field, "alpha"), 1.0f) << "the globe's themes show the Earth-mode stars";

    GetFrameClock()->SetFrameDelta(0.25f);
    Inside(*m_Earth).ZoomScale() = -0.5f;
    ASSERT_TRUE(m_Earth->Frame());
    // The phase grows by step times twinkle speed, so a quarter second adds a quarter of the
    // speed.
    EXPECT_FLOAT_EQ(Constant(field, "time1"), phase + 0.25f * StarrySkyTestAccess(*sky).TwinkleSpeed());
    EXPECT_FLOAT_EQ(sky->GetCameraScale(), -0.5f) << "the zoom scale of the frame";

    // The theme is changed on the living sky, and the next frame alone must bring the field's
    // alpha from 1 to 0.
    m_Earth->UseThemeName("Lumbrae");
    ASSERT_TRUE(m_Earth->Frame());
    EXPECT_FLOAT_EQ(Constant(field, "alpha"), 0.0f) << "the sky seen from the ground has its own stars";
}

}  // namespace
