// The ships in the scene controller: their step of the frame, which follows
// the power manager and the ships setting and keeps a retired ship hidden,
// and a click on a ship, which stops it and shows its information at it.
#include "ObjectsDB/ObjectsDB.h"
#include "Project/population/ShipControl.h"
#include "platform/Random.h"
#include "tests/Project/earth/EarthTestSupport.h"

#include <OgreEntity.h>

#include <sqlite3.h>

#include <filesystem>

namespace earth_tests {
namespace {

constexpr float kRadius = 18550.0f;
constexpr int kShipObject = 5001;
constexpr int kVehicleType = 19;

class EarthShipsTest : public EarthFrameTest {
protected:
    void SetUp() override {
        EarthFrameTest::SetUp();
        BuildCameras();
        m_Earth->InitTuning();
        OpenDatabase();
        // The ships' own camera looks into empty space: no ship is in sight.
        m_pShipCamera = SceneManager()->createCamera("ShipCamera");
        m_pShipCamera->setNearClipDistance(10.0f);
        m_pShipCamera->setFarClipDistance(1.0e5f);
        Ogre::SceneNode* node = SceneManager()->getRootSceneNode()->createChildSceneNode("ShipCameraNode");
        node->attachObject(m_pShipCamera);
        node->setPosition(0, 0, 3 * kRadius);
        node->lookAt(Ogre::Vector3(0, 0, 6 * kRadius), Ogre::Node::TS_WORLD);
        Inside(*m_Earth).Picker() = std::make_unique<CObjectPicker>(m_pShipCamera, &m_Earth->Tuning());
        Inside(*m_Earth).Picker()->m_pSceneManager = SceneManager();
        platform::SeedRandom15(3);
        GetPowerManager()->SetRunning(true);
    }
    void TearDown() override {
        GetPowerManager()->SetRunning(true);
        Inside(*m_Earth).ShipControl().reset();
        Inside(*m_Earth).Picker().reset();
        m_Earth.reset();
        m_pDatabase.reset();
        EarthFrameTest::TearDown();
    }

    void OpenDatabase() {
        const std::filesystem::path db = ResourceDir() / "objects.db";
        std::filesystem::copy_file(EARTH_TEST_OBJECTS_DB, db);
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(handle,
                               "INSERT INTO objectTypes (id, typeName) VALUES (19, 'VEHICLE');"
                               "INSERT INTO objects (id, typeID) VALUES (5001, 19);"
                               "INSERT INTO sceneObjects (id, objectName) VALUES (6001, 'HV_Ship');"
                               "INSERT INTO objectLinks (objectID, sceneObjectID) VALUES (5001, 6001);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(handle);
        MountResources();
        m_pDatabase = std::make_unique<CObjectsDB>("objects.db", "en");
    }

    // A ship whose first child, the hit volume, stands above its deck.
    void AddShip(const std::string& name, const Ogre::Vector3& at) {
        Ogre::SceneNode* node = SceneManager()->getRootSceneNode()->createChildSceneNode(name, at);
        CreateEntity(name, node);
        CreateEntity("HV_" + name, node->createChildSceneNode("HV_" + name, Ogre::Vector3(0, 0, 30)));
    }
    // A small loop around the direction.
    void AddRoute(unsigned number, const Ogre::Vector3& centre) {
        const Ogre::Vector3 a = centre.perpendicular();
        const Ogre::Vector3 b = centre.crossProduct(a);
        for (int i = 0; i < 3; ++i) {
            const float angle = 2.0f * Ogre::Math::PI * static_cast<float>(i) / 3.0f;
            char name[32];
            std::snprintf(name, sizeof name, "Ship_Route%02u_%02d", number, i + 1);
            SceneManager()->getRootSceneNode()->createChildSceneNode(
                name, (centre + 0.02f * (std::cos(angle) * a + std::sin(angle) * b)).normalisedCopy() * kRadius);
        }
    }
    CShipControl& MakeControl() {
        Inside(*m_Earth).ShipControl() =
            std::make_unique<CShipControl>(m_pShipCamera, &m_Earth->Tuning(), Inside(*m_Earth).Picker().get());
        return *Inside(*m_Earth).ShipControl();
    }
    void Frame(float step) {
        m_Time += step;
        SetClock(m_Time, step);
        m_Earth->Frame();
    }
    bool Shown(const std::string& ship) { return SceneManager()->getEntity(ship)->isVisible(); }

    Ogre::Camera* m_pShipCamera = nullptr;
    std::unique_ptr<CObjectsDB> m_pDatabase;
    float m_Time = 1.0f;
};

TEST_F(EarthShipsTest, TheFrameSailsAndShowsShipsWhileTheSceneRuns) {
    AddShip("Ship01", Ogre::Vector3(0, 0, kRadius));
    AddRoute(1, Ogre::Vector3::UNIT_X);
    CShipControl& control = MakeControl();
    ShipState& ship = control.m_Ships.front();
    Inside(*m_Earth).ShipsVisible() = true;

    // The first frame takes a route, the second reveals the ship out of sight.
    Frame(0.5f);
    ASSERT_TRUE(ship.active);
    EXPECT_FALSE(Shown("Ship01"));
    Frame(0.5f);
    EXPECT_TRUE(ship.shown);
    EXPECT_TRUE(Shown("Ship01"));
    EXPECT_FALSE(control.m_Paused);

    // A step of at most the single-precision epsilon moves nothing.
    Ogre::Vector3 position = ship.node->getPosition();
    Frame(1.0e-7f);
    EXPECT_EQ(ship.node->getPosition(), position);

    // While the scene's animation stands still nothing moves, shows or hides,
    // whatever the ships setting says.
    GetPowerManager()->SetRunning(false);
    for (const bool visible : {true, false}) {
        Inside(*m_Earth).ShipsVisible() = visible;
        Frame(0.5f);
        EXPECT_EQ(ship.node->getPosition(), position);
        EXPECT_TRUE(Shown("Ship01"));
        EXPECT_FALSE(control.m_Paused);
    }
    GetPowerManager()->SetRunning(true);

    // The ships setting off hides every ship and pauses the control; on
    // again, the ship shows and sails on.
    Inside(*m_Earth).ShipsVisible() = false;
    Frame(0.5f);
    EXPECT_FALSE(Shown("Ship01"));
    EXPECT_TRUE(control.m_Paused);
    EXPECT_EQ(ship.node->getPosition(), position);
    control.Update(0.5f);
    EXPECT_EQ(ship.node->getPosition(), position);
    Inside(*m_Earth).ShipsVisible() = true;
    Frame(0.5f);
    EXPECT_TRUE(Shown("Ship01"));
    EXPECT_FALSE(control.m_Paused);
    EXPECT_NE(ship.node->getPosition(), position);
}

TEST_F(EarthShipsTest, ARetiredShipStaysHiddenUntilItIsRevealedAgain) {
    AddShip("Ship01", Ogre::Vector3(0, 0, kRadius));
    AddRoute(1, Ogre::Vector3::UNIT_X);
    CShipControl& control = MakeControl();
    ShipState& ship = control.m_Ships.front();
    Inside(*m_Earth).ShipsVisible() = true;
    Frame(0.5f);
    Frame(0.5f);
    ASSERT_TRUE(ship.shown);

    // Its lap done out of sight, the ship retires; its shown flag stays set
    // until it takes a route, but it is not drawn meanwhile.
    ship.laps = 1;
    Frame(0.5f);
    EXPECT_FALSE(ship.active);
    EXPECT_TRUE(ship.shown);
    EXPECT_FALSE(Shown("Ship01"));
    // The next frame places it on a route again, unrevealed: it is not drawn
    // at its new place before the frame after.
    Frame(0.5f);
    EXPECT_TRUE(ship.active);
    EXPECT_FALSE(ship.shown);
    EXPECT_FALSE(Shown("Ship01"));
    Frame(0.5f);
    EXPECT_TRUE(Shown("Ship01"));
}

TEST_F(EarthShipsTest, AClickOnAShipStopsItAndShowsItsInformationAtIt) {
    AddShip("Ship01", Ogre::Vector3(0, 0, kRadius));
    AddShip("Ship02", Ogre::Vector3(0, 0, kRadius));
    AddRoute(1, Ogre::Vector3::UNIT_X);
    AddRoute(2, Ogre::Vector3::UNIT_Y);
    CShipControl& control = MakeControl();
    ASSERT_EQ(control.m_PickObjects.size(), 2u);
    ShipState& first = control.m_Ships.front();
    ShipState& second = control.m_Ships.back();
    ASSERT_EQ(first.objectId, kShipObject);
    ASSERT_EQ(second.objectId, kShipObject);
    Inside(*m_Earth).ShipsVisible() = true;
    Frame(0.5f);
    Frame(0.5f);
    ASSERT_TRUE(first.active && second.active);

    // The second ship's hit volume is clicked.
    std::shared_ptr<CObjectPicker::CObject> hitVolume;
    for (const auto& object : control.m_PickObjects)
        if (static_cast<CObjectPicker::CGeomObject*>(object.get())->GetNode()->getParent() == second.node)
            hitVolume = object;
    ASSERT_TRUE(hitVolume);
    const Ogre::Vector3 point = second.node->_getDerivedPosition();
    m_Earth->GetPicking().SelectPickedObject({{kShipObject, kVehicleType, 0.0f, point, 0, hitVolume}});
    EXPECT_EQ(Inside(*m_Earth).SelectedObjectID(), kShipObject);
    // Both ships of the object stop; the information shows at the clicked
    // one's first child, under its node's name.
    EXPECT_TRUE(first.selected);
    EXPECT_TRUE(second.selected);
    EXPECT_TRUE(Inside(*m_Earth).SelectedAnchor().position.positionEquals(
        second.node->getChild("HV_Ship02")->_getDerivedPosition(), 1e-3f));
    EXPECT_EQ(Inside(*m_Earth).SelectedAnchor().nodeName, "Ship02");

    const Ogre::Vector3 stopped = second.node->getPosition();
    const float distance = second.distance;
    Frame(0.5f);
    EXPECT_EQ(second.node->getPosition(), stopped);
    EXPECT_EQ(second.distance, distance);

    // Without the pick object the first ship of the object is shown; an
    // object no ship stands for is shown nowhere.
    const ScenePicking::PickAnchor byObject =
        m_Earth->GetPicking().DescribeShip({kShipObject, kVehicleType, 0.0f, point, 0, nullptr});
    EXPECT_EQ(byObject.nodeName, "Ship01");
    const ScenePicking::PickAnchor none = m_Earth->GetPicking().DescribeObject({4242, kVehicleType, 0.0f, point, 0, nullptr});
    EXPECT_EQ(none.nodeName, "");
    EXPECT_EQ(none.position, Ogre::Vector3::ZERO);

    // A click on nothing lets the ships go.
    m_Earth->GetPicking().SelectPickedObject({});
    EXPECT_FALSE(first.selected);
    EXPECT_FALSE(second.selected);
    Frame(0.5f);
    EXPECT_NE(second.distance, distance);
}

}  // namespace
}  // namespace earth_tests
