// Merged groups on screen: the same pixels as their sources, and the level of
// detail changing with the camera's distance.
#include "Engine/GlobeGeometry.h"
#include "Engine/SceneLoader.h"
#include "Project/population/EarthEntitiesManager.h"
#include "content/tools/ContentImage.h"
#include "content/tools/PopulationBuilder.h"
#include "tests/Project/population/MergeFixtures.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreViewport.h>

#include <memory>

namespace {

using merge_fixtures::MakeColourMaterial;
using merge_fixtures::MakeEntity;
using merge_fixtures::MeshOptions;
using testing_support::RenderTest;

// Far enough from the origin that nothing stands behind the globe.
constexpr float kHeight = 20000.0f;

// Like the merge tests, holds one manager over the fixture's scene, but judges it by the pixels of
// rendered frames. The camera stands on the z axis above kHeight, and each change of view goes
// through the node, then UpdateLOD, then RenderFrame.
class EntitiesRenderTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        MakeColourMaterial("Render_Red", Ogre::ColourValue::Red);
        MakeColourMaterial("Render_Green", Ogre::ColourValue::Green);
        MakeColourMaterial("Render_Blue", Ogre::ColourValue::Blue);
        // No ambient light: the red and green read back in the first two tests have to come from
        // the materials themselves.
        SceneManager()->setAmbientLight(Ogre::ColourValue::Black);
        Camera()->setFarClipDistance(1000.0f);
        LookFrom(10.0f);
    }
    void TearDown() override {
        // The manager takes its merged entities out of the scene, so it has to go while the scene
        // still exists.
        m_pManager.reset();
        RenderTest::TearDown();
    }

    // Puts the camera the given distance in front of the plane z = kHeight, facing it along -Z.
    // The node is updated at once because UpdateLOD reads the camera before a frame is rendered.
    void LookFrom(float distance) {
        Camera()->getParentSceneNode()->setPosition(0, 0, kHeight + distance);
        Camera()->getParentSceneNode()->_update(true, false);
    }

    Ogre::ColourValue Centre(const Ogre::Image& image) {
        return PixelAt(image, image.getWidth() / 2, image.getHeight() / 2);
    }

    TuningControl m_Tuning;
    std::unique_ptr<EarthEntitiesManager> m_pManager;
};

TEST_F(EntitiesRenderTest, MergedGroupDrawsTheSamePixelsAsItsSources) {
    m_pManager = std::make_unique<EarthEntitiesManager>(SceneManager(), &m_Tuning, "Buildings", 2);
    const char* materials[] = {"Render_Red", "Render_Green", "Render_Blue"};
    std::vector<Ogre::Entity*> sources;
    // A grid of three by three, 4 apart. The material follows i % 3, so each column is one colour
    // and becomes one merged group; box 4 is the green one in the centre. The roll of 10 degrees
    // per box makes a lost rotation visible in the pixels.
    for (int i = 0; i < 9; ++i) {
        MeshOptions options;
        options.size = 2.5f;
        Ogre::Entity* entity =
            MakeEntity(SceneManager(), "Build_Box_" + std::to_string(i) + "_LOD0", materials[i % 3],
                       Ogre::Vector3(static_cast<float>(i % 3 - 1) * 4.0f, static_cast<float>(i / 3 - 1) * 4.0f, kHeight));
        entity->getParentSceneNode()->roll(Ogre::Degree(static_cast<float>(i) * 10.0f));
        sources.push_back(entity);
    }
    // Taken before the merge, since CreateGeometry destroys the sources.
    const Ogre::Image before = RenderFrame();
    // Makes sure there is a picture to compare: two empty frames would also be equal.
    ASSERT_TRUE(ColourNear(Centre(before), Ogre::ColourValue::Green));

    for (Ogre::Entity* entity : sources) m_pManager->AddEntity(entity);
    m_pManager->SetRenderQueueGroup(53);
    m_pManager->CreateGeometry("Build_EEM_");
    ASSERT_EQ(m_pManager->m_LODEntities[0].size(), 3u);
    // The merged groups get their visible indices here, so this has to come before the frame is
    // rendered.
    m_pManager->UpdateLOD(0, Camera());
    const Ogre::Image after = RenderFrame();

    size_t differing = 0;
    for (size_t y = 0; y < before.getHeight(); ++y)
        for (size_t x = 0; x < before.getWidth(); ++x)
            if (!ColourNear(PixelAt(before, x, y), PixelAt(after, x, y), 0.01f)) ++differing;
    EXPECT_EQ(differing, 0u);

    // Turned away from all of them, nothing is drawn.
    Camera()->getParentSceneNode()->yaw(Ogre::Degree(180));
    // Without this the camera would still be culling with its old direction.
    Camera()->getParentSceneNode()->_update(true, false);
    m_pManager->UpdateLOD(0, Camera());
    for (Ogre::Entity* merged : m_pManager->m_LODEntities[0]) EXPECT_FALSE(merged->isVisible());
}

TEST_F(EntitiesRenderTest, DetailChangesWithTheCameraDistance) {
    m_pManager = std::make_unique<EarthEntitiesManager>(SceneManager(), &m_Tuning, "Animals", 2);
    // The key starts with the name given to the manager, "Animals". From here on level 1 begins
    // beyond 50 units.
    m_Tuning.SetParameter("Animals.LOD.1.Distance", 50.0f);
    // Has to be set before CreateGeometry, or level 1 would not be built.
    m_pManager->m_UseLODs = true;
    MeshOptions options;
    options.size = 40.0f;
    // LOD 1 shows green where LOD 0 shows red: the colour tells the level.
    MakeEntity(SceneManager(), "Animals_Deer_001_LOD1", "Render_Green", Ogre::Vector3(0, 0, kHeight), options);
    m_pManager->AddEntity(
        MakeEntity(SceneManager(), "Animals_Deer_001_LOD0", "Render_Red", Ogre::Vector3(0, 0, kHeight), options));
    m_pManager->SetRenderQueueGroup(98);
    m_pManager->CreateGeometry("Animals_EEM_");
    // The lower level is drawn with the group's material, from its own geometry.
    ASSERT_EQ(m_pManager->m_LODEntities[1].size(), 1u);
    // The merge gives the lower level the group's red material in spite of its green source, so it
    // is painted green by hand to make the level visible.
    m_pManager->m_LODEntities[1][0]->setMaterialName("Render_Green");

    struct Case {
        float distance;
        Ogre::ColourValue colour;
    };
    // 10 is within the threshold of 50, 80 is beyond it and 20 is within again, so the switch is
    // tested in both directions.
    for (const Case& c : {Case{10, Ogre::ColourValue::Red}, Case{80, Ogre::ColourValue::Green},
                          Case{20, Ogre::ColourValue::Red}}) {
        LookFrom(c.distance);
        m_pManager->UpdateLOD(0, Camera());
        EXPECT_TRUE(ColourNear(Centre(RenderFrame()), c.colour)) << "at distance " << c.distance;
    }
    // A zoomed-in camera scale brings the finer level back.
    LookFrom(80);
    // The scale shortens the distance that counts: 80 x 0.5 = 40, below 50, so level 0 and its red
    // come back with the camera unmoved.
    m_pManager->UpdateLOD(0.5f, Camera());
    EXPECT_TRUE(ColourNear(Centre(RenderFrame()), Ogre::ColourValue::Red));
}

TEST_F(EntitiesRenderTest, StandInBuildingsShowWhereTheyArePlaced) {
    content::PopulationOptions options;
    options.buildingsPerCity = 6;
    std::string bytes;
    ASSERT_TRUE(content::BuildBuildingsScene(options).SerializeToString(&bytes));
    WriteResource("buildings_LOD.SSS", bytes);
    MountResources();
    CSceneLoader loader;
    loader.SetResourceGroup(kGroup);
    loader.Load("buildings_LOD.SSS", SceneManager());
    m_pManager = std::make_unique<EarthEntitiesManager>(SceneManager(), &m_Tuning, "Buildings", 2);
    // Only the LOD0 entities are added; the merge looks up the other levels by name. The walk has
    // to end before CreateGeometry, which destroys the sources together with their nodes.
    for (const auto& [name, node] : loader.m_LoadedNodes)
        for (Ogre::MovableObject* object : node->getAttachedObjects())
            if (object->getName().find("_LOD0") != std::string::npos) m_pManager->AddEntity(object);
    m_pManager->SetRenderQueueGroup(53);
    m_pManager->m_UseLODs = true;
    m_pManager->CreateGeometry("Build_EEM_");
    SceneManager()->setAmbientLight(Ogre::ColourValue::White);
    Camera()->setNearClipDistance(10.0f);
    Camera()->setFarClipDistance(100000.0f);
    Camera()->setFOVy(Ogre::Degree(60));

    // Lit pixels looking down at a city and from the same height over the ocean.
    auto litPixelsAbove = [&](float latitude, float longitude) {
        Ogre::Vector3 eye, target;
        // Eye and target share latitude and longitude and differ only in radius, 19750 against
        // 18550, so the view is straight down from 1200 above.
        LatLongToPosition(eye, latitude, 18550.0f + 1200.0f, longitude);
        LatLongToPosition(target, latitude, 18550.0f, longitude);
        Ogre::SceneNode* node = Camera()->getParentSceneNode();
        node->setPosition(eye);
        node->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
        node->lookAt(target, Ogre::Node::TS_WORLD);
        node->_update(true, false);
        // Repeated for each eye position, as the groups otherwise keep the indices chosen for the
        // last one.
        m_pManager->UpdateLOD(0, Camera());
        const Ogre::Image frame = RenderFrame();
        size_t lit = 0;
        for (size_t y = 0; y < frame.getHeight(); ++y)
            for (size_t x = 0; x < frame.getWidth(); ++x)
                if (!ColourNear(PixelAt(frame, x, y), Ogre::ColourValue::Black, 0.05f)) ++lit;
        return lit;
    };
    const content::GeoPoint& london = content::PopulationCities().front();
    EXPECT_GT(litPixelsAbove(static_cast<float>(london.latitude), static_cast<float>(london.longitude)), 20u);
    // The same height and view away from the cities must give no lit pixel at all, which shows
    // that the count above comes from the buildings and not from the setup.
    EXPECT_EQ(litPixelsAbove(0.0f, -150.0f), 0u);
}

// The stand-ins drawn with the program's own materials, which multiply the
// picture of a material by the light: seen from above under plain white
// light, a house shows its tiled roof and a deer its hide, in the colours of
// their paint pictures, not the black of a material without a picture.
TEST_F(EntitiesRenderTest, StandInsShowTheColoursOfTheirPaintWithTheProgramsMaterials) {
    // No manager takes part in this test: the loaded entities are drawn directly, so the colours
    // depend on the materials and textures alone.
    content::PopulationOptions options;
    options.buildingsPerCity = 2;
    options.deerPerPoint = 1;
    std::string buildings, animals;
    ASSERT_TRUE(content::BuildBuildingsScene(options).SerializeToString(&buildings));
    ASSERT_TRUE(content::BuildAnimalsScene(options).SerializeToString(&animals));
    WriteResource("buildings_LOD.SSS", buildings);
    WriteResource("animals_LOD.SSS", animals);
    const content::Image buildingsPaint = content::BuildingsPaint(), deerPaint = content::DeerPaint();
    content::SavePng(buildingsPaint, (ResourceDir() / content::kBuildingsPaintTexture).string());
    content::SavePng(deerPaint, (ResourceDir() / content::kDeerPaintTexture).string());
    // OGRE parses a group's material scripts when the group is initialised, so this location has
    // to be known by then.
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(ORBISLE_SOURCE_DIR "/content/materials",
                                                                   "FileSystem", kGroup);
    MountResources();
    CSceneLoader loader;
    loader.SetResourceGroup(kGroup);
    loader.Load("buildings_LOD.SSS", SceneManager());
    loader.Load("animals_LOD.SSS", SceneManager());
    SceneManager()->setAmbientLight(Ogre::ColourValue::White);
    // Blue, so that a view that misses its object is not mistaken for an object drawn black.
    Viewport()->setBackgroundColour(Ogre::ColourValue(0, 0, 1));
    Camera()->setNearClipDistance(10.0f);
    Camera()->setFarClipDistance(100000.0f);
    Camera()->setFOVy(Ogre::Degree(30));

    // A paint colour as the picture holds it, the cell of the colour's index.
    const auto paint = [](const content::Image& picture, int cell) {
        // Cells are 8 pixels wide and are read at their middle, away from the neighbours' colours:
        // cell 0 at (4, 4), cell 3 at (28, 4). The last cell's index is the picture's width / 8 -
        // 1.
        const std::uint8_t* p = picture.Pixel(cell * 8 + 4, 4);
        return Ogre::ColourValue(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f);
    };
    struct Case {
        const char* entity;
        float height;  // of the eye over the object's foot
        Ogre::ColourValue colour;
    };
    // The roof's tiles and the deer's hide are the last and the first cells.
    const Case cases[] = {
        {"Build_House_001_LOD0", 700.0f, paint(buildingsPaint, buildingsPaint.width / 8 - 1)},
        {"Animals_Deer_001_LOD0", 500.0f, paint(deerPaint, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entity);
        ASSERT_TRUE(SceneManager()->hasEntity(c.entity));
        const Ogre::Vector3 foot = SceneManager()->getEntity(c.entity)->getParentSceneNode()->_getDerivedPosition();
        Ogre::SceneNode* node = Camera()->getParentSceneNode();
        // The globe's centre is the origin, so the normalised foot position is the local "up" and
        // the eye stands straight above the object.
        node->setPosition(foot + foot.normalisedCopy() * c.height);
        // A camera looks along its own -Z. Turning +Z to the outward direction therefore makes it
        // look down at the foot, which puts the object in the centre pixel.
        node->setOrientation(Ogre::Vector3::UNIT_Z.getRotationTo(foot.normalisedCopy()));
        node->_update(true, false);
        EXPECT_TRUE(ColourNear(Centre(RenderFrame()), c.colour, 0.06f));
    }
}

}  // namespace
