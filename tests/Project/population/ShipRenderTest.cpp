// The content builder's stand-in ships on screen with the sample content's
// materials: a ship sailing its route over a blue globe shows its paint, its
// wake foams white behind it and scrolls through its shader's constant.
#include "Engine/SceneLoader.h"
#include "ObjectsDB/ObjectsDB.h"
#include "Project/population/ShipControl.h"
#include "content/tools/ContentFiles.h"
#include "content/tools/ShipsBuilder.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderWindow.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <sqlite3.h>

#include <filesystem>
#include <memory>

namespace {

using testing_support::RenderTest;

constexpr float kRadius = 18550.0f;

class ShipRenderTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        groups.addResourceLocation(ORBISLE_SOURCE_DIR "/content/materials", "FileSystem", kGroup);
        // The database knows the cargo ships' hit volumes: they leave the scene.
        const std::filesystem::path db = ResourceDir() / "objects.db";
        std::filesystem::copy_file(SHIPS_TEST_DB, db);
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(handle,
                               "INSERT INTO objectTypes (id, typeName) VALUES (19, 'VEHICLE');"
                               "INSERT INTO objects (id, typeID) VALUES (5001, 19), (5002, 19);"
                               "INSERT INTO sceneObjects (id, objectName) VALUES (6001, 'HV_Ship'), "
                               "(6002, 'HV_Icebreaker');"
                               "INSERT INTO objectLinks (objectID, sceneObjectID) VALUES (5001, 6001), (5002, 6002);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(handle);
        MountResources();
        m_pDatabase = std::make_unique<CObjectsDB>("objects.db", "en");

        // The ship scene and its pictures, as the content builder writes them.
        const std::filesystem::path folder = ResourceDir() / "ships";
        std::filesystem::create_directories(folder);
        std::string bytes;
        ASSERT_TRUE(content::BuildShipsScene().SerializeToString(&bytes));
        content::WriteFileAtomically((folder / "ships.SSS").string(), bytes);
        content::SavePng(content::BuildShipsPaint(), (folder / content::kShipsPaintTexture).string());
        content::SavePng(content::BuildShipWaves(), (folder / content::kShipWavesTexture).string(), true);
        groups.createResourceGroup("Quessa");
        groups.addResourceLocation(folder.string(), "FileSystem", "Quessa");
        groups.initialiseResourceGroup("Quessa");
        m_Loader.SetResourceGroup("Quessa");
        m_Loader.Load("ships.SSS", SceneManager());

        // A plain blue globe under the ships.
        Ogre::MaterialPtr ocean = Ogre::MaterialManager::getSingleton().create("TestOcean", kGroup);
        Ogre::Pass* pass = ocean->getTechnique(0)->getPass(0);
        pass->setLightingEnabled(false);
        pass->createTextureUnitState()->setColourOperationEx(Ogre::LBX_SOURCE1, Ogre::LBS_MANUAL, Ogre::LBS_CURRENT,
                                                             kOcean);
        Ogre::Entity* globe = SceneManager()->createEntity(Ogre::SceneManager::PT_SPHERE);
        globe->setMaterial(ocean);
        Ogre::SceneNode* globeNode = SceneManager()->getRootSceneNode()->createChildSceneNode("TestGlobe");
        globeNode->attachObject(globe);
        globeNode->setScale(Ogre::Vector3(kRadius / 50.0f));

        SceneManager()->setAmbientLight(Ogre::ColourValue(0.5f, 0.5f, 0.5f));
        Ogre::Light* sun = SceneManager()->createLight("TestSun");
        sun->setType(Ogre::Light::LT_DIRECTIONAL);
        sun->setDiffuseColour(Ogre::ColourValue(0.6f, 0.6f, 0.6f));
        m_pSunNode = SceneManager()->getRootSceneNode()->createChildSceneNode("TestSunNode");
        m_pSunNode->attachObject(sun);

        Camera()->setNearClipDistance(10.0f);
        Camera()->setFarClipDistance(1.0e5f);
        Camera()->setFOVy(Ogre::Degree(45.0f));
        m_pPicker = std::make_unique<CObjectPicker>(Camera(), &m_Tuning);
        m_pPicker->m_pSceneManager = SceneManager();
    }
    void TearDown() override {
        m_pControl.reset();
        m_pPicker.reset();
        m_pDatabase.reset();
        RenderTest::TearDown();
        Ogre::ResourceGroupManager::getSingleton().destroyResourceGroup("Quessa");
    }

    // The camera straight above the point of the ship's frame, the ship's
    // bow towards the picture's top; the Sun shines from above it.
    void LookDownAt(const ShipState& ship, const Ogre::Vector3& local, float height) {
        const Ogre::Quaternion frame = ship.node->_getDerivedOrientation();
        const Ogre::Vector3 up = frame.zAxis().normalisedCopy();
        const Ogre::Vector3 forward = (frame.yAxis() - up * up.dotProduct(frame.yAxis())).normalisedCopy();
        Ogre::SceneNode* node = Camera()->getParentSceneNode();
        node->setPosition(ship.node->_getDerivedPosition() + frame * local + up * height);
        node->setOrientation(Ogre::Quaternion(forward.crossProduct(up), forward, up));
        m_pSunNode->setDirection(-up, Ogre::Node::TS_WORLD);
    }
    // The pixel where a point of the ship's frame shows.
    std::pair<int, int> PixelOf(const ShipState& ship, const Ogre::Vector3& local) {
        const Ogre::Vector3 world = ship.node->_getDerivedPosition() + ship.node->_getDerivedOrientation() * local;
        const Ogre::Vector3 ndc = Camera()->getProjectionMatrix() * (Camera()->getViewMatrix() * world);
        return {static_cast<int>((ndc.x + 1.0f) * 0.5f * Window()->getWidth()),
                static_cast<int>((1.0f - ndc.y) * 0.5f * Window()->getHeight())};
    }
    // The mean colour of the 3 x 3 pixels around a point of the ship's frame.
    Ogre::ColourValue MeanAround(const Ogre::Image& image, const ShipState& ship, const Ogre::Vector3& local) {
        const auto [x, y] = PixelOf(ship, local);
        Ogre::ColourValue sum(0, 0, 0, 0);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) sum += PixelAt(image, x + dx, y + dy);
        return sum / 9.0f;
    }

    static inline const Ogre::ColourValue kOcean = Ogre::ColourValue(0.05f, 0.15f, 0.45f);
    TuningControl m_Tuning;
    CSceneLoader m_Loader;
    Ogre::SceneNode* m_pSunNode = nullptr;
    std::unique_ptr<CObjectsDB> m_pDatabase;
    std::unique_ptr<CObjectPicker> m_pPicker;
    std::unique_ptr<CShipControl> m_pControl;
};

TEST_F(ShipRenderTest, AStandInShipShowsOnTheGlobeWithItsWake) {
    m_Tuning.SetParameter("Ships.WavesSpeed.ShipWaves_Ship01", 0.3f);
    m_pControl = std::make_unique<CShipControl>(Camera(), &m_Tuning, m_pPicker.get());
    CShipControl& control = *m_pControl;
    ASSERT_EQ(control.m_Ships.size(), 8u);
    ASSERT_EQ(control.m_Icebreakers.size(), 2u);
    EXPECT_EQ(control.m_ShipRoutes.size(), content::ShipRouteLines().size());
    EXPECT_EQ(control.m_IcebreakerRoutes.size(), content::IcebreakerRouteLines().size());
    EXPECT_EQ(control.m_Ships.front().objectId, 5001);
    EXPECT_EQ(control.m_Icebreakers.front().objectId, 5002);
    EXPECT_FALSE(SceneManager()->hasEntity("HV_Ship01"));

    // The camera looks away from the globe: every ship is revealed as it
    // takes its route.
    Camera()->getParentSceneNode()->setPosition(0, 0, 3 * kRadius);
    Camera()->getParentSceneNode()->lookAt(Ogre::Vector3(0, 0, 6 * kRadius), Ogre::Node::TS_WORLD);
    for (int i = 0; i < 3; ++i) control.Update(0.03f);
    ShipState& ship = control.m_Ships.front();
    ASSERT_TRUE(ship.active && ship.shown);
    // The ship stands still from here on, so that the picture shows where
    // it is.
    ship.selected = true;

    // From 250 units above a point behind the middle of the ship (3.25 units
    // a pixel): its aft half in the upper part of the picture, the start of
    // its wake below.
    LookDownAt(ship, Ogre::Vector3(0, -40, 0), 250.0f);
    const Ogre::Image image = RenderFrame();
    const Ogre::ColourValue sea = MeanAround(image, ship, Ogre::Vector3(80, -120, 0));
    EXPECT_TRUE(ColourNear(sea, kOcean, 0.03f));
    // A yellow container and the white superstructure aft.
    const Ogre::ColourValue container = MeanAround(image, ship, Ogre::Vector3(0, 30, 17));
    EXPECT_GT(container.r, container.b + 0.3f) << container;
    EXPECT_GT(container.g, container.b + 0.2f) << container;
    const Ogre::ColourValue bridge = MeanAround(image, ship, Ogre::Vector3(8, -62, 24));
    EXPECT_GT(bridge.r, 0.6f) << bridge;
    EXPECT_GT(bridge.b, 0.6f) << bridge;
    // Foam behind the stern, brighter than the sea beside it.
    const Ogre::ColourValue wake = MeanAround(image, ship, Ogre::Vector3(0, -120, 0));
    EXPECT_GT(wake.r, sea.r + 0.1f) << wake;
    EXPECT_GT(wake.g, sea.g + 0.1f) << wake;

    // Sailing on, the wake scrolls through its shader's constant.
    ship.selected = false;
    ship.wavesOffset = 0.0f;
    for (int i = 0; i < 3; ++i) control.Update(0.5f);
    ASSERT_TRUE(ship.active);
    EXPECT_NEAR(ship.wavesOffset, -0.45f, 1e-5f);
    Ogre::Pass* pass = ship.wavesEntity->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0);
    ASSERT_TRUE(pass->hasVertexProgram());
    const Ogre::GpuProgramParametersSharedPtr& parameters = pass->getVertexProgramParameters();
    const Ogre::GpuConstantDefinition* scroll = parameters->_findNamedConstantDefinition("texture_scroll_v");
    ASSERT_NE(scroll, nullptr);
    EXPECT_NEAR(*parameters->getFloatPointer(scroll->physicalIndex), -0.45f, 1e-5f);
}

}  // namespace
