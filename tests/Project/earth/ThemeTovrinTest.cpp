// The animals theme on the GL render system: a fixture globe, animals and
// reefs in three levels of detail, pole letters and pick shapes, the Earth it
// keeps or rebuilds for the night lights, its fog and the grass it meets.
#include "Project/earth/Earth.h"

#include "Engine/FrameClock.h"
#include "Engine/NodeAnimation.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/atmosphere/Sun.h"
#include "Project/camera/EarthCameraManager.h"
#include "Project/earth/EarthMap.h"
#include "Project/materials/EarthMaterialManager.h"
#include "Project/population/EarthEntitiesManager.h"
#include "Project/population/EarthGrass.h"
#include "Project/population/EarthGrassArea.h"
#include "tests/Project/earth/EarthTestSupport.h"
#include "tests/Project/earth/ThemeFogFixtures.h"
#include "tests/support/OgreFixture.h"
#include "tests/support/DayPictures.h"
#include "tests/support/SceneFixtures.h"
#include "content/tools/PopulationBuilder.h"

#include <OgreCamera.h>
#include <OgreRay.h>
#include <OgreSphere.h>
#include <OgreEntity.h>
#include <OgreViewport.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing_support::RenderTest;

constexpr auto kGeographical = static_cast<EarthMapType>(1);

class ThemeTovrinTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        DestroyFrameClock();
        CreateFrameClock([this] { return m_Milliseconds; });
        std::filesystem::copy_file(ORBISLE_SOURCE_DIR "/content/values.txt", ResourceDir() / "values.txt");
        std::filesystem::copy_file(EARTH_TEST_OBJECTS_DB, ResourceDir() / "objects.db");
    }

    void TearDown() override {
        m_Earth.reset();
        delete CObjectsDB::getSingletonPtr();
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        groups.clearResourceGroup(Ogre::RGN_DEFAULT);
        for (const char* group : {"Earth", "Orbisle", "Tovrin"})
            if (groups.resourceGroupExists(group)) groups.destroyResourceGroup(group);
        DestroyFrameClock();
        RenderTest::TearDown();
    }

    // Squares under the scene root, one entity each with the given material
    // ("" for none); a name without a material entry gets a bare node.
    struct Item {
        std::string name;
        std::string material;
        bool mesh = true;
    };
    void WriteScene(const std::string& file, const std::vector<Item>& items, ScenePack::Scene scene = {}) {
        float x = 0.0f;
        for (const Item& item : items) {
            x += 3.0f;
            ScenePack::GeomObject* object =
                scene_fixtures::AddObject(scene, item.name, "Scene Root", {{0, scene_fixtures::Transform({x, 0, 0})}});
            if (item.mesh) scene_fixtures::AddSquare(object, item.material);
        }
        WriteResource(file, scene_fixtures::Bytes(scene));
    }

    // The globe (one object more in its detailed file), the people's scene
    // and the animals: two deer in three levels, a reef, an animal's pick
    // shape, and the letters, one of them without its mesh.
    // The animals and letters show materials of their own, which leaving the
    // theme removes.
    void WriteContent(ScenePack::Scene animalMaterials = {}, const std::string& animalMaterial = "Animals_Skin") {
        scene_fixtures::AddMaterial(animalMaterials, "Animals_Skin", Ogre::ColourValue(0.55f, 0.36f, 0.2f));
        const std::vector<Item> earth = {{"Continent_Africa", ""}, {"Ocean01", ""}};
        WriteScene("earth_low.SSS", earth);
        std::vector<Item> detailed = earth;
        detailed.push_back({"Continent_Detail", ""});
        WriteScene("earth.SSS", detailed);
        WriteScene("people.SSS", {{"People_Bob", ""}});
        std::vector<Item> animals;
        for (const char* animal : {"Animals_Deer_001", "Animals_Deer_002", "Coralreef_Red_001"})
            for (int lod = 0; lod < 3; ++lod)
                animals.push_back({std::string(animal) + "_LOD" + std::to_string(lod), animalMaterial});
        animals.push_back({"HA_Deer", ""});
        WriteScene("animals_LOD.SSS", animals, animalMaterials);
        ScenePack::Scene letters;
        scene_fixtures::AddMaterial(letters, "bb_Letter");
        WriteScene("poles_letters.SSS", {{"bb_N_letter01", "bb_Letter"}, {"bb_S_letter01", "", false}}, letters);
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(ORBISLE_SOURCE_DIR "/content/materials",
                                                                       "FileSystem", kGroup);
        MountResources();
    }

    earth_tests::EarthOnTestEngine& Build() {
        CEarth::Options options{{"values.txt", "values.txt"}, {"Language", "en"}};
        m_Earth = std::make_unique<earth_tests::EarthOnTestEngine>(SceneManager(), Window(), Viewport(), options);
        m_Earth->Build();
        return *m_Earth;
    }

    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            m_Milliseconds += 100;
            m_Earth->frameStarted(Ogre::FrameEvent{0.1f, 0.1f});
        }
    }

    bool HasNode(const std::string& name) { return SceneManager()->hasSceneNode(name); }
    size_t BillboardEntries(const std::string& name) {
        size_t count = 0;
        for (const CBillBoard::Entry& entry : Inside(*m_Earth).BillBoards().m_Entries)
            count += entry.m_pNode && entry.m_pNode->getName() == name;
        return count;
    }
    size_t EntitiesNamed(const std::string& prefix) {
        size_t count = 0;
        for (const auto& [name, object] : SceneManager()->getMovableObjects("Entity"))
            count += name.rfind(prefix, 0) == 0;
        return count;
    }

    std::uint32_t m_Milliseconds = 1000;
    std::unique_ptr<earth_tests::EarthOnTestEngine> m_Earth;
};

TEST_F(ThemeTovrinTest, TheAnimalsAreMergedByLevelWithTheLettersAndLeaveNothingBehind) {
    WriteContent();
    CEarth& earth = Build();
    earth.SetTheme("Tovrin", kGeographical);

    ASSERT_NE(Inside(earth).AnimalsLOD(), nullptr);
    EarthEntitiesManager& animals = *Inside(earth).AnimalsLOD();
    ASSERT_EQ(animals.m_LODEntities.size(), 3u);
    // Deer and reef share the one material: one merged mesh per level.
    for (const auto& level : animals.m_LODEntities) {
        ASSERT_EQ(level.size(), 1u);
        EXPECT_EQ(level[0]->getName().rfind("Animals_EEM_", 0), 0u) << level[0]->getName();
        EXPECT_EQ(level[0]->getRenderQueueGroup(), 98);
    }
    EXPECT_EQ(animals.m_Records.at(0).size(), 3u);
    EXPECT_EQ(EntitiesNamed("Animals_Deer"), 0u);
    EXPECT_EQ(EntitiesNamed("Coralreef_"), 0u);
    // The pick shape left the scene.
    EXPECT_FALSE(HasNode("HA_Deer"));

    // The letter without its mesh is no marker.
    EXPECT_EQ(Inside(earth).PoleMarkerNames(), std::vector<std::string>{"bb_N_letter01"});
    EXPECT_EQ(SceneManager()->getEntity("bb_N_letter01")->getRenderQueueGroup(), 53);
    EXPECT_EQ(BillboardEntries("bb_N_letter01"), 1u);
    EXPECT_EQ(BillboardEntries("bb_S_letter01"), 0u);
    ASSERT_EQ(Inside(earth).FogSettings().count("Default.Animals"), 1u);
    ASSERT_EQ(Inside(earth).FogSettings().count("Scattering.Animals"), 1u);
    Frames(3);
    RenderFrame();

    earth.SetTheme("Calvane", kGeographical);
    EXPECT_EQ(Inside(earth).AnimalsLOD(), nullptr);
    EXPECT_EQ(EntitiesNamed("Animals"), 0u);
    EXPECT_FALSE(HasNode("bb_N_letter01"));
    EXPECT_FALSE(HasNode("bb_S_letter01"));
    EXPECT_TRUE(Inside(earth).PoleMarkerNames().empty());
    EXPECT_EQ(BillboardEntries("bb_N_letter01"), 0u);
    EXPECT_TRUE(Inside(earth).TovrinPickObjects().empty());
    EXPECT_EQ(Inside(earth).FogSettings().count("Default.Animals"), 0u);
    EXPECT_EQ(Inside(earth).FogSettings().count("Scattering.Animals"), 0u);
    EXPECT_FALSE(Ogre::ResourceGroupManager::getSingleton().resourceGroupExists("Tovrin"));
    EXPECT_EQ(m_Earth->ThemeTuning(), nullptr);
    // The fog of the zoom touches nothing of the theme now.
    earth.GetFogRegistry().UpdateFog(0.0f);
    Frames(2);

    // Back again: one set of letters and one manager.
    earth.SetTheme("Tovrin", kGeographical);
    EXPECT_EQ(BillboardEntries("bb_N_letter01"), 1u);
    ASSERT_NE(Inside(earth).AnimalsLOD(), nullptr);
    EXPECT_EQ(Inside(earth).AnimalsLOD()->m_LODEntities[0].size(), 1u);
}

// The sample content's stand-in deer: merged into one mesh per level, and
// the nearest level drawn where a deer stands.
TEST_F(ThemeTovrinTest, TheSampleDeerAreMergedAndDrawnWhereTheyStand) {
    WriteContent();
    content::PopulationOptions options;
    options.deerPerPoint = 1;
    WriteResource("animals_LOD.SSS", scene_fixtures::Bytes(content::BuildAnimalsScene(options)));
    CEarth& earth = Build();
    earth.SetTheme("Tovrin", kGeographical);
    ASSERT_NE(Inside(earth).AnimalsLOD(), nullptr);
    EarthEntitiesManager& animals = *Inside(earth).AnimalsLOD();
    // Twenty deer, at most twenty to a merged mesh.
    for (const auto& level : animals.m_LODEntities) EXPECT_EQ(level.size(), 1u);
    ASSERT_EQ(animals.m_Records.at(0).size(), 20u);
    EXPECT_EQ(EntitiesNamed("Animals_Deer"), 0u);

    // Looking down at the first deer from a few of its lengths away.
    const Ogre::Vector3 deer = animals.m_Records[0][0].worldBounds.getCenter();
    const Ogre::Vector3 up = deer.normalisedCopy();
    Ogre::Vector3 side = up.crossProduct(Ogre::Vector3::UNIT_Y).normalisedCopy();
    Camera()->setNearClipDistance(1.0f);
    Camera()->setFarClipDistance(5000.0f);
    Camera()->setPosition(deer + up * 300.0f + side * 150.0f);
    Camera()->lookAt(deer);
    Viewport()->setCamera(Camera());
    Viewport()->setBackgroundColour(Ogre::ColourValue(0, 0, 1));
    Viewport()->setClearEveryFrame(true);
    SceneManager()->setAmbientLight(Ogre::ColourValue::White);
    animals.UpdateLOD(1.0f, Camera());
    EXPECT_TRUE(animals.m_LODEntities[0][0]->isVisible());
    Ogre::Image frame = RenderFrame();
    if (const char* picture = std::getenv("ORBISLE_TEST_PICTURE")) frame.save(picture);
    // The deer's brown covers the middle of the view.
    const Ogre::ColourValue middle = PixelAt(frame, frame.getWidth() / 2, frame.getHeight() / 2);
    EXPECT_GT(middle.r, middle.b) << middle;
}

// Built with the day imagery, the deer of the loaded theme stand on its land
// with their length clear of the water: none on the sea where a coast runs
// through a land point (New Zealand's, at 171.4 E), none at a point that lies
// in open water (the Serengeti's, here), and the rest where they were.
TEST_F(ThemeTovrinTest, WithTheDayImageryEveryDeerStandsOnLand) {
    const content::Image day = test_support::DayPicture([](double latitude, double longitude) {
        const bool newZealandSea = latitude < -40.0 && longitude > 171.4;
        const bool serengetiSea = std::fabs(latitude + 2.3) < 3.0 && std::fabs(longitude - 34.8) < 3.0;
        return newZealandSea || serengetiSea;
    });
    WriteContent();
    content::PopulationOptions options;
    options.deerPerPoint = 4;
    WriteResource("animals_LOD.SSS", scene_fixtures::Bytes(content::BuildAnimalsScene(options, &day)));
    CEarth& earth = Build();
    earth.SetTheme("Tovrin", kGeographical);
    ASSERT_NE(Inside(earth).AnimalsLOD(), nullptr);

    size_t deer = 0, newZealand = 0;
    for (const auto& group : Inside(earth).AnimalsLOD()->m_Records)
        for (const auto& record : group) {
            ++deer;
            const Ogre::Vector3 at = record.worldBounds.getCenter().normalisedCopy();
            const double latitude = std::asin(at.z) * 180.0 / M_PI;
            const double longitude = std::atan2(at.x, -at.y) * 180.0 / M_PI;
            EXPECT_FALSE(test_support::IsWaterAt(day, latitude, longitude)) << latitude << ", " << longitude;
            EXPECT_LT(longitude, 170.9) << "clear of the coast at 171.4 E: " << latitude << ", " << longitude;
            EXPECT_FALSE(std::fabs(latitude + 2.3) < 1.0 && std::fabs(longitude - 34.8) < 1.0);
            if (latitude < -40.0 && longitude > 160.0) ++newZealand;
        }
    EXPECT_EQ(deer, 19u * 4u) << "the nineteen points on land keep their four deer";
    EXPECT_EQ(newZealand, 4u);
}

// Entering the theme, the automatic view starts its tour over the deer on
// which the Sun stands highest: it is in the middle of the view, on the near
// side of the globe.
TEST_F(ThemeTovrinTest, EnteringTheThemeStartsTheTourOverItsSunniestDeer) {
    WriteContent();
    content::PopulationOptions options;
    options.deerPerPoint = 1;
    WriteResource("animals_LOD.SSS", scene_fixtures::Bytes(content::BuildAnimalsScene(options)));
    CEarth& earth = Build();
    ASSERT_NE(Inside(earth).CameraManager(), nullptr);
    ASSERT_EQ(Inside(earth).CameraManager()->GetCurrentType(), EarthCameraType::AutoView);
    earth.SetTheme("Tovrin", kGeographical);
    ASSERT_NE(Inside(earth).AnimalsLOD(), nullptr);

    const Ogre::Vector3 sun = Inside(earth).Sun() ? Inside(earth).Sun()->GetDirection() : Ogre::Vector3::UNIT_Y;
    const Ogre::Vector3 place = Inside(earth).CurrentTheme()->StartPlace(sun);
    ASSERT_FALSE(place.isZeroLength());
    size_t deer = 0;
    for (const auto& group : Inside(earth).AnimalsLOD()->m_Records)
        for (const auto& record : group) {
            ++deer;
            EXPECT_LE(record.worldBounds.getCenter().normalisedCopy().dotProduct(sun),
                      place.normalisedCopy().dotProduct(sun) + 1e-6f);
        }
    EXPECT_EQ(deer, 20u);

    Ogre::Camera* camera = m_Earth->Camera();
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->isVisible(place));
    const Ogre::Vector3 eye = camera->getDerivedPosition();
    const Ogre::Vector3 towards = (place - eye).normalisedCopy();
    EXPECT_LT(towards.angleBetween(camera->getDerivedDirection()).valueDegrees(), 15.0f) << "near the middle";
    const Ogre::Ray sight(eye, towards);
    const std::pair<bool, Ogre::Real> globe = sight.intersects(Ogre::Sphere(Ogre::Vector3::ZERO, 0.99f * place.length()));
    EXPECT_FALSE(globe.first && globe.second < (place - eye).length()) << "on the near side";
}

struct NightLightCase {
    const char* name;
    bool nightLights;
};

class ThemeTovrinNightLightsTest : public ThemeTovrinTest, public ::testing::WithParamInterface<NightLightCase> {};

TEST_P(ThemeTovrinNightLightsTest, TheThemeKeepsTheEarthItWasEnteredWithAndLeavesTheFlagAsItFoundIt) {
    const NightLightCase& c = GetParam();
    WriteContent();
    CEarth& earth = Build();
    ASSERT_NE(Inside(earth).MaterialManager(), nullptr);
    earth.SetTheme("Calvane", kGeographical);
    if (!c.nightLights) earth.DisableNightLights();
    EXPECT_EQ(HasNode("Continent_Detail"), c.nightLights);
    Ogre::SceneNode* before = SceneManager()->getSceneNode("Continent_Africa");

    earth.SetTheme("Tovrin", kGeographical);
    EXPECT_FALSE(Inside(earth).MaterialManager()->m_bNightLights);
    EXPECT_TRUE(Inside(earth).EarthLoaded());
    // With night lights the Earth is built again, still the detailed one but
    // without their materials; without them it stays as it was.
    EXPECT_EQ(SceneManager()->getSceneNode("Continent_Africa") != before, c.nightLights);
    EXPECT_EQ(HasNode("Continent_Detail"), c.nightLights);
    EXPECT_EQ(earth.UseFullDetailEarth(), c.nightLights);
    // Night lights switched off inside the theme do not change its Earth.
    earth.DisableNightLights();
    EXPECT_EQ(earth.UseFullDetailEarth(), c.nightLights);

    // Leaving for a theme without content shows whether the Earth went.
    earth.SetTheme("Nowhere", kGeographical);
    EXPECT_EQ(Inside(earth).MaterialManager()->m_bNightLights, c.nightLights);
    EXPECT_EQ(Inside(earth).EarthLoaded(), !c.nightLights);
    earth.SetTheme("Calvane", kGeographical);
    EXPECT_EQ(HasNode("Continent_Detail"), c.nightLights);
}

INSTANTIATE_TEST_SUITE_P(Entered, ThemeTovrinNightLightsTest,
                         ::testing::Values(NightLightCase{"WithNightLights", true},
                                           NightLightCase{"WithoutNightLights", false}),
                         [](const ::testing::TestParamInfo<NightLightCase>& info) { return info.param.name; });

TEST_F(ThemeTovrinTest, AnAnimalTextureNamesItsMapEntityOnce) {
    // Two materials whose first textures share one base name.
    for (const char* file : {"Animals_X_GA.png", "Animals_X_lights.png"}) {
        Ogre::Image image;
        image.create(Ogre::PF_BYTE_RGBA, 4, 4);
        image.save((ResourceDir() / file).string());
    }
    ScenePack::Scene materials;
    scene_fixtures::AddMap(scene_fixtures::AddMaterial(materials, "Animals_X_Body"), "Diffuse", {"Animals_X_GA.dds"});
    scene_fixtures::AddMap(scene_fixtures::AddMaterial(materials, "Animals_X_Glow"), "Diffuse",
                           {"Animals_X_lights.png"});
    WriteContent(materials, "Animals_X_Body");
    CEarth& earth = Build();
    earth.SetTheme("Tovrin", kGeographical);

    EXPECT_EQ(Inside(earth).TovrinMapEntityNames(), std::vector<std::string>{"Animals_X"});
    const std::vector<std::string>& mapNames = Inside(earth).EarthMap()->m_EntityNames;
    EXPECT_EQ(std::count(mapNames.begin(), mapNames.end(), "Animals_X"), 1);

    earth.SetTheme("Calvane", kGeographical);
    EXPECT_TRUE(Inside(earth).TovrinMapEntityNames().empty());
    EXPECT_EQ(std::count(Inside(earth).EarthMap()->m_EntityNames.begin(), Inside(earth).EarthMap()->m_EntityNames.end(),
                         "Animals_X"),
              0);
}

TEST_F(ThemeTovrinTest, AnimalFogReachesShadersAndPassesAndAnEmptyRangeStaysFinite) {
    for (const auto& [name, text] : theme_fog::FogMaterialFiles("animals.material", "AnimalShader", "AnimalFixed"))
        WriteResource(name, text);
    WriteContent();
    CEarth& earth = Build();
    earth.SetTheme("Tovrin", kGeographical);
    ASSERT_NE(Inside(earth).AnimalsLOD(), nullptr);
    // The first level shows the shader, the second a pass without one.
    Ogre::Entity* shaded = Inside(earth).AnimalsLOD()->m_LODEntities[0][0];
    shaded->setMaterialName("AnimalShader", OgreTest::kGroup);
    Inside(earth).AnimalsLOD()->m_LODEntities[1][0]->setMaterialName("AnimalFixed", OgreTest::kGroup);

    const Ogre::ColourValue colour(0.2f, 0.3f, 0.4f);
    // Missing fog keys read 0: start and end are equal.
    for (const EarthFogSettings fog : {EarthFogSettings{colour, 0.0f, 0.0f}, EarthFogSettings{colour, 100.0f, 300.0f}}) {
        SCOPED_TRACE(::testing::Message() << fog.start << " to " << fog.end);
        Inside(earth).Theme<TovrinTheme>().ApplyAnimalFog(fog);
        theme_fog::ExpectLinearFog(shaded->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0),
                                   Ogre::MaterialManager::getSingleton()
                                       .getByName("AnimalFixed", OgreTest::kGroup)
                                       ->getTechnique(0)
                                       ->getPass(0),
                                   fog);
    }
    // The shader draws with the finite constant.
    Inside(earth).Theme<TovrinTheme>().ApplyAnimalFog({colour, 0.0f, 0.0f});
    RenderFrame();
}

// The grass cells are named like the nodes the animals' unloader destroys; a
// grass still alive there must not keep cells that are gone. Leaving the start
// theme already deletes its grass; grass made while the animals are shown goes
// before their content.
TEST_F(ThemeTovrinTest, GrassIsGoneBeforeTheAnimalsContentIsDestroyed) {
    WriteContent();
    CEarth& earth = Build();
    earth.SetTheme("Orbisle", kGeographical);
    Ogre::MaterialManager::getSingleton()
        .create("Grass", Ogre::RGN_DEFAULT)
        ->getTechnique(0)
        ->getPass(0)
        ->setAlphaRejectSettings(Ogre::CMPF_GREATER, 128);
    // One cached area of one triangle.
    std::string record;
    auto u32 = [&](std::uint32_t v) { record.append(reinterpret_cast<const char*>(&v), 4); };
    for (const char* text : {"Fade", "", ""}) {
        u32(static_cast<std::uint32_t>(std::strlen(text)));
        record += text;
    }
    u32(1);
    u32(3);
    u32(3);
    u32(4);
    for (int v = 0; v < 3; ++v)
        for (float f : {100.0f + v, 0.0f, 7000.0f, 0.0f, 0.0f, 0.0f, 0.0f}) record.append(reinterpret_cast<const char*>(&f), 4);
    for (std::uint32_t i : {0u, 1u, 2u}) u32(i);
    const auto makeGrass = [&] {
        GrassCacheCursor cursor{reinterpret_cast<const std::uint8_t*>(record.data()),
                                reinterpret_cast<const std::uint8_t*>(record.data()) + record.size()};
        Inside(earth).Grass() = std::make_unique<CEarthGrass>(nullptr, SceneManager());
        Inside(earth).Grass()->m_Areas.push_back(new CEarthGrassArea(nullptr, SceneManager(), cursor));
        ASSERT_FALSE(Inside(earth).Grass()->m_Areas[0]->IsRefused());
        ASSERT_GT(EntitiesNamed("Grass"), 0u);
    };
    makeGrass();

    earth.SetTheme("Tovrin", kGeographical);
    EXPECT_EQ(Inside(earth).Grass(), nullptr);
    EXPECT_EQ(EntitiesNamed("Grass"), 0u);
    makeGrass();
    Frames(2);
    earth.SetTheme("Calvane", kGeographical);
    EXPECT_EQ(Inside(earth).Grass(), nullptr);
    EXPECT_EQ(EntitiesNamed("Grass"), 0u);
    Frames(2);
    earth.SetTheme("Orbisle", kGeographical);
    Frames(2);
    RenderFrame();
    Ogre::MaterialManager::getSingleton().remove("Grass", Ogre::RGN_DEFAULT);
}

}  // namespace
