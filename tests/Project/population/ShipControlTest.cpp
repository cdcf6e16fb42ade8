// The ship control on a scene made by each test: the fleets and routes it
// reads from numbered nodes, how a ship takes a route and where it starts,
// when it appears and retires as the camera sees it, its wake, a selected
// ship, the hit volumes and the route lookup.
#include "ObjectsDB/ObjectsDB.h"
#include "Project/population/ShipControl.h"
#include "platform/Random.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using testing_support::OgreTest;

constexpr float kRadius = 18550.0f;

// A small loop of three corners around the direction, on the globe's surface.
std::vector<Ogre::Vector3> LoopAround(const Ogre::Vector3& centre, float size = 0.02f) {
    const Ogre::Vector3 a = centre.perpendicular();
    const Ogre::Vector3 b = centre.crossProduct(a);
    std::vector<Ogre::Vector3> points;
    for (int i = 0; i < 3; ++i) {
        const float angle = 2.0f * Ogre::Math::PI * static_cast<float>(i) / 3.0f;
        points.push_back((centre + size * (std::cos(angle) * a + std::sin(angle) * b)).normalisedCopy() * kRadius);
    }
    return points;
}

// The next draws of the generator from a seed, which stays the seed.
std::vector<int> DrawsFrom(std::uint32_t seed, int count) {
    platform::SeedRandom15(seed);
    std::vector<int> draws;
    for (int i = 0; i < count; ++i) draws.push_back(platform::Random15());
    platform::SeedRandom15(seed);
    return draws;
}

class ShipControlTest : public OgreTest {
protected:
    void SetUp() override {
        OgreTest::SetUp();
        // Texture units are copied with the wake's material: they need a
        // texture manager, which the headless root lacks.
        static Ogre::DefaultTextureManager* textures =
            Ogre::TextureManager::getSingletonPtr() ? nullptr : new Ogre::DefaultTextureManager();
        (void)textures;
        Ogre::ResourceGroupManager::getSingleton().createResourceGroup("Quessa");
        // The wake template without a vertex program: its texture unit scrolls.
        Ogre::MaterialPtr waves = Ogre::MaterialManager::getSingleton().create("Ship_Waves 01", kGroup);
        waves->getTechnique(0)->getPass(0)->createTextureUnitState();

        m_pCamera = SceneManager()->createCamera("ShipCamera");
        m_pCamera->setNearClipDistance(10.0f);
        m_pCamera->setFarClipDistance(1.0e5f);
        m_pCamera->setFOVy(Ogre::Degree(45.0f));
        m_pCameraNode = SceneManager()->getRootSceneNode()->createChildSceneNode("ShipCameraNode");
        m_pCameraNode->attachObject(m_pCamera);
        LookFrom(Ogre::Vector3(0.0f, -30000.0f, 0.0f), Ogre::Vector3::ZERO);

        m_pPicker = std::make_unique<CObjectPicker>(m_pCamera, &m_Tuning);
        m_pPicker->m_pSceneManager = SceneManager();
        platform::SeedRandom15(1);
    }
    void TearDown() override {
        m_pControl.reset();
        m_pPicker.reset();
        m_pDatabase.reset();
        OgreTest::TearDown();
        Ogre::ResourceGroupManager::getSingleton().destroyResourceGroup("Quessa");
    }

    void LookFrom(const Ogre::Vector3& from, const Ogre::Vector3& at) {
        m_pCameraNode->setPosition(from);
        m_pCameraNode->lookAt(at, Ogre::Node::TS_WORLD);
    }

    // A ship node with its body, a wake child and a hit-volume child.
    Ogre::SceneNode* AddShip(const std::string& name, const Ogre::Vector3& at = Ogre::Vector3(0, 0, kRadius),
                             const std::string& hitVolume = "") {
        Ogre::SceneNode* node = SceneManager()->getRootSceneNode()->createChildSceneNode(name, at);
        CreateEntity(name, node);
        const std::string hv = hitVolume.empty() ? "HV_" + name : hitVolume;
        CreateEntity(hv, node->createChildSceneNode(hv));
        CreateEntity("ShipWaves_" + name, node->createChildSceneNode("ShipWaves_" + name));
        return node;
    }
    void AddRoute(const std::string& prefix, unsigned number, const std::vector<Ogre::Vector3>& points) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "%s%02u_%02zu", prefix.c_str(), number, i + 1);
            SceneManager()->getRootSceneNode()->createChildSceneNode(name, points[i]);
        }
    }
    CShipControl& MakeControl() {
        m_pControl = std::make_unique<CShipControl>(m_pCamera, &m_Tuning, m_pPicker.get());
        return *m_pControl;
    }
    // A database that knows "HV_Ship" as a vehicle, 5001.
    void OpenDatabase() {
        const std::filesystem::path db = ResourceDir() / "objects.db";
        std::filesystem::copy_file(SHIPS_TEST_DB, db);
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

    TuningControl m_Tuning;
    Ogre::Camera* m_pCamera = nullptr;
    Ogre::SceneNode* m_pCameraNode = nullptr;
    std::unique_ptr<CObjectPicker> m_pPicker;
    std::unique_ptr<CObjectsDB> m_pDatabase;
    std::unique_ptr<CShipControl> m_pControl;
};

TEST_F(ShipControlTest, FleetsAndRoutesComeFromNodesNumberedWithoutGaps) {
    AddShip("Ship01");
    AddShip("Ship02");
    Ogre::SceneNode* stray = AddShip("Ship04", Ogre::Vector3(1, 2, 3));
    AddShip("Icebreaker01");
    const std::vector<Ogre::Vector3> points = {{0, -2 * kRadius, 0}, {kRadius, -kRadius, 0}, {0, -kRadius, kRadius}};
    AddRoute("Ship_Route", 1, points);
    // A route 03 after the missing 02, and a marker 04 after the missing 03.
    AddRoute("Ship_Route", 3, points);
    SceneManager()->getRootSceneNode()->createChildSceneNode("Ship_Route01_05", points[0]);
    AddRoute("Icebreaker_Route", 1, {points[0]});

    CShipControl& control = MakeControl();
    ASSERT_EQ(control.m_Ships.size(), 2u);
    EXPECT_EQ(control.m_Ships.front().node->getName(), "Ship01");
    EXPECT_EQ(control.m_Ships.back().node->getName(), "Ship02");
    ASSERT_EQ(control.m_Icebreakers.size(), 1u);

    // P1, P2, P3, P1 as unit vectors; the markers are gone, the ones past a
    // gap stay.
    ASSERT_EQ(control.m_ShipRoutes.size(), 1u);
    const auto& records = control.m_ShipRoutes[0]->path.GetPoints();
    ASSERT_EQ(records.size(), 6u);  // a control record at each end
    const Ogre::Vector3 expected[] = {points[0].normalisedCopy(), points[1].normalisedCopy(),
                                      points[2].normalisedCopy(), points[0].normalisedCopy()};
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(records[i + 1].position.positionEquals(expected[i], 1e-6f)) << i;
    for (const char* marker : {"Ship_Route01_01", "Ship_Route01_02", "Ship_Route01_03", "Icebreaker_Route01_01"})
        EXPECT_FALSE(SceneManager()->hasSceneNode(marker)) << marker;
    EXPECT_TRUE(SceneManager()->hasSceneNode("Ship_Route03_01"));
    EXPECT_TRUE(SceneManager()->hasSceneNode("Ship_Route01_05"));
    // One marker: a route of length 0.
    ASSERT_EQ(control.m_IcebreakerRoutes.size(), 1u);
    EXPECT_EQ(control.m_IcebreakerRoutes[0]->path.GetLength(), 0.0f);

    // The ships start hidden in the ships' render queue; each wake shows its
    // own copy of the wake material and scrolls at its own tuning value.
    const ShipState& first = control.m_Ships.front();
    EXPECT_FALSE(SceneManager()->getEntity("Ship01")->isVisible());
    EXPECT_FALSE(SceneManager()->getEntity("ShipWaves_Ship01")->isVisible());
    EXPECT_EQ(SceneManager()->getEntity("Ship01")->getRenderQueueGroup(), 53);
    ASSERT_EQ(first.wavesEntity, SceneManager()->getEntity("ShipWaves_Ship01"));
    EXPECT_EQ(first.wavesEntity->getRenderQueueGroup(), 53);
    const Ogre::MaterialPtr& wake = first.wavesEntity->getSubEntity(0)->getMaterial();
    EXPECT_EQ(wake->getName(), "Ship_Waves_ShipWaves_Ship01_clone");
    EXPECT_EQ(wake->getGroup(), "Quessa");
    EXPECT_EQ(first.wavesSpeed, 0.0f);
    m_Tuning.SetParameter("Ships.WavesSpeed.ShipWaves_Ship01", 0.25f);
    EXPECT_EQ(first.wavesSpeed, 0.25f);
    EXPECT_EQ(control.m_Ships.back().wavesSpeed, 0.0f);

    EXPECT_EQ(control.m_Radius, 18550.0f);
    EXPECT_EQ(control.m_Speed, 0.0005f);
    m_Tuning.SetParameter("Ships.Speed", 0.002f);
    m_Tuning.SetParameter("Ships.Radius", 20000.0f);
    EXPECT_EQ(control.m_Speed, 0.002f);
    EXPECT_EQ(control.m_Radius, 20000.0f);

    // Ship04 is never moved.
    control.m_Paused = false;
    for (int i = 0; i < 20; ++i) control.Update(0.5f);
    EXPECT_EQ(stray->getPosition(), Ogre::Vector3(1, 2, 3));
    EXPECT_TRUE(SceneManager()->getEntity("Ship04")->isVisible());
    EXPECT_TRUE(control.m_Ships.front().active);
}

TEST_F(ShipControlTest, UpdateDoesNothingWhilePausedOrForTinySteps) {
    Ogre::SceneNode* node = AddShip("Ship01");
    AddRoute("Ship_Route", 1, LoopAround(Ogre::Vector3::NEGATIVE_UNIT_Y));
    CShipControl& control = MakeControl();
    const std::vector<int> draws = DrawsFrom(77, 1);

    struct Case {
        bool paused;
        float dt;
    };
    for (const Case& c : {Case{true, 0.1f}, Case{false, 0.0f}, Case{false, 1.1920929e-7f}, Case{false, -1.0f}}) {
        control.m_Paused = c.paused;
        control.Update(c.dt);
        EXPECT_FALSE(control.m_Ships.front().active) << c.paused << " " << c.dt;
        EXPECT_EQ(node->getPosition(), Ogre::Vector3(0, 0, kRadius));
    }
    // No draw was taken.
    EXPECT_EQ(platform::Random15(), draws[0]);

    platform::SeedRandom15(77);
    control.Update(2.4e-7f);
    EXPECT_TRUE(control.m_Ships.front().active);
}

TEST_F(ShipControlTest, AShipStartsTwoStepsPastARandomPointOfItsRoute) {
    AddShip("Ship01");
    AddRoute("Ship_Route", 1, LoopAround(Ogre::Vector3::UNIT_X));
    CShipControl& control = MakeControl();
    m_Tuning.SetParameter("Ships.Speed", 0.01f);
    ShipRoute& route = *control.m_ShipRoutes[0];
    const float length = route.path.GetLength();
    ASSERT_GT(length, 0.0f);
    const float dt = 0.5f;

    for (const bool forward : {true, false}) {
        route.forward = forward;
        route.inUse = false;
        ShipState& ship = control.m_Ships.front();
        ship.active = false;
        ship.shown = true;
        // The first draw picks the (only) route, the second the start.
        const std::vector<int> draws = DrawsFrom(forward ? 5 : 6, 2);
        const float start = static_cast<float>(draws[1]) / 32767.0f * length;
        control.Update(dt);

        ASSERT_TRUE(ship.active);
        EXPECT_EQ(ship.route, &route);
        EXPECT_TRUE(route.inUse);
        EXPECT_EQ(ship.laps, 0);
        EXPECT_NEAR(ship.distance, start + 2.0f * dt * 0.01f, 1e-6f);
        // Placed at the first step's point: a route sailed backwards is
        // looked up from its far end.
        Ogre::Vector3 expected;
        ASSERT_TRUE(route.path.GetPoint(forward ? start + dt * 0.01f : length - (start + dt * 0.01f), expected));
        EXPECT_TRUE(ship.node->getPosition().positionEquals(expected * kRadius, 0.05f)) << forward;
        // Upright on the globe, heading along the route.
        const Ogre::Vector3 up = ship.node->getOrientation().zAxis();
        EXPECT_GT(up.dotProduct(expected.normalisedCopy()), 0.999f);
        Ogre::Vector3 before;
        ASSERT_TRUE(route.path.GetPoint(forward ? start : length - start, before));
        const Ogre::Vector3 heading = (expected - before).normalisedCopy();
        EXPECT_GT(ship.node->getOrientation().yAxis().dotProduct(heading), 0.99f) << forward;
    }
}

TEST_F(ShipControlTest, RouteLookupAtTheEndsOfARoute) {
    ShipRoute route;
    const std::vector<Ogre::Vector3> corners = LoopAround(Ogre::Vector3::UNIT_Z);
    for (const Ogre::Vector3& corner : corners) route.path.AddPoint(corner.normalisedCopy(), true);
    route.path.AddPoint(corners[0].normalisedCopy(), true);
    const float length = route.path.GetLength();
    const Ogre::Vector3 first = corners[0].normalisedCopy();
    Ogre::Vector3 quarter, threeQuarters;
    ASSERT_TRUE(route.path.GetPoint(0.25f * length, quarter));
    ASSERT_TRUE(route.path.GetPoint(0.75f * length, threeQuarters));

    struct Case {
        bool forward;
        float distance;
        Ogre::Vector3 expected;
    };
    for (const Case& c : {Case{true, 0.25f * length, quarter}, Case{false, 0.25f * length, threeQuarters},
                          Case{true, 0.0f, first}, Case{true, length, first}, Case{true, 3.0f * length, first},
                          Case{false, 0.0f, first}, Case{false, length, first}}) {
        route.forward = c.forward;
        EXPECT_TRUE(ShipRoutePoint(route, c.distance).positionEquals(c.expected, 1e-5f))
            << c.forward << " " << c.distance / length;
    }

    // One marker: a route of length 0 stays at its point.
    ShipRoute still;
    still.path.AddPoint(first, true);
    still.path.AddPoint(first, true);
    for (const bool forward : {true, false}) {
        still.forward = forward;
        for (const float distance : {0.0f, 0.5f})
            EXPECT_TRUE(ShipRoutePoint(still, distance).positionEquals(first, 1e-6f)) << forward << distance;
    }
}

TEST_F(ShipControlTest, AShipInSightSailsPastItsLapAndRetiresOutOfSight) {
    AddShip("Ship01");
    // A small loop in the middle of the view.
    AddRoute("Ship_Route", 1, LoopAround(Ogre::Vector3::NEGATIVE_UNIT_Y));
    CShipControl& control = MakeControl();
    m_Tuning.SetParameter("Ships.Speed", 0.02f);
    ShipState& ship = control.m_Ships.front();
    Ogre::Entity* body = SceneManager()->getEntity("Ship01");

    control.Update(0.5f);
    ASSERT_TRUE(ship.active);
    EXPECT_FALSE(ship.shown);
    // In sight it sails on, still hidden, past the end of its lap.
    for (int i = 0; i < 40; ++i) control.Update(0.5f);
    EXPECT_TRUE(ship.active);
    EXPECT_FALSE(ship.shown);
    EXPECT_FALSE(body->isVisible());
    EXPECT_GE(ship.laps, 1);

    // At the first step out of sight it is revealed and, its lap done,
    // retired at once: hidden, its route free again.
    LookFrom(Ogre::Vector3(0.0f, -30000.0f, 0.0f), Ogre::Vector3(0.0f, -60000.0f, 0.0f));
    control.Update(0.5f);
    EXPECT_FALSE(ship.active);
    EXPECT_TRUE(ship.shown);
    EXPECT_FALSE(body->isVisible());
    EXPECT_FALSE(ship.route->inUse);

    // The next step takes the route again, unrevealed.
    control.Update(0.5f);
    EXPECT_TRUE(ship.active);
    EXPECT_FALSE(ship.shown);
    EXPECT_EQ(ship.laps, 0);
    // Out of sight it is revealed at its next step and sails its new lap
    // (from the route's start, so that the step does not end it).
    ship.distance = 0.0f;
    control.Update(0.5f);
    EXPECT_TRUE(ship.shown);
    EXPECT_TRUE(body->isVisible());
    EXPECT_TRUE(ship.active);
}

TEST_F(ShipControlTest, TheWakeScrollsByItsSpeedAndStaysWithinOne) {
    AddShip("Ship01");
    // In sight: the ship never retires.
    AddRoute("Ship_Route", 1, LoopAround(Ogre::Vector3::NEGATIVE_UNIT_Y));
    CShipControl& control = MakeControl();
    m_Tuning.SetParameter("Ships.WavesSpeed.ShipWaves_Ship01", 0.5f);
    ShipState& ship = control.m_Ships.front();
    control.Update(1.0f);
    ASSERT_TRUE(ship.active);
    EXPECT_EQ(ship.wavesOffset, 0.0f);  // placing does not scroll

    // Without a vertex program the wake's texture unit scrolls.
    Ogre::TextureUnitState* unit =
        ship.wavesEntity->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0)->getTextureUnitState(0);
    ship.wavesOffset = 0.2f;
    for (const float expected : {-0.3f, -0.8f, -0.3f, -0.8f}) {
        control.Update(1.0f);
        EXPECT_NEAR(ship.wavesOffset, expected, 1e-5f);
        EXPECT_NEAR(unit->getTextureVScroll(), expected, 1e-5f);
        EXPECT_EQ(unit->getTextureUScroll(), 0.0f);
    }
}

TEST_F(ShipControlTest, ASelectedShipStandsStillAndResumesWhereItStopped) {
    AddShip("Ship01");
    AddRoute("Ship_Route", 1, LoopAround(Ogre::Vector3::NEGATIVE_UNIT_Y));
    CShipControl& control = MakeControl();
    m_Tuning.SetParameter("Ships.WavesSpeed.ShipWaves_Ship01", 0.3f);
    m_Tuning.SetParameter("Ships.Speed", 0.01f);
    ShipState& ship = control.m_Ships.front();
    for (int i = 0; i < 3; ++i) control.Update(0.5f);
    ASSERT_TRUE(ship.active);

    ship.selected = true;
    const Ogre::Vector3 position = ship.node->getPosition();
    const Ogre::Quaternion orientation = ship.node->getOrientation();
    const float distance = ship.distance;
    const float offset = ship.wavesOffset;
    const int laps = ship.laps;
    // Long enough to finish several laps.
    for (int i = 0; i < 50; ++i) control.Update(1.0f);
    EXPECT_EQ(ship.node->getPosition(), position);
    EXPECT_EQ(ship.node->getOrientation(), orientation);
    EXPECT_EQ(ship.distance, distance);
    EXPECT_EQ(ship.wavesOffset, offset);
    EXPECT_EQ(ship.laps, laps);
    EXPECT_TRUE(ship.active);

    ship.selected = false;
    control.Update(0.5f);
    float expected = distance + 0.5f * 0.01f;
    if (expected >= ship.route->path.GetLength()) expected -= ship.route->path.GetLength();
    EXPECT_NEAR(ship.distance, expected, 1e-6f);
    EXPECT_NE(ship.node->getPosition(), position);
    EXPECT_NE(ship.wavesOffset, offset);
}

TEST_F(ShipControlTest, AnIdleShipTriesTenTimesForAFreeRoute) {
    AddShip("Ship01");
    for (unsigned g = 1; g <= 3; ++g) AddRoute("Ship_Route", g, LoopAround(Ogre::Vector3::UNIT_X, 0.01f * g));
    CShipControl& control = MakeControl();
    control.m_ShipRoutes[0]->inUse = true;
    control.m_ShipRoutes[1]->inUse = true;
    ShipState& ship = control.m_Ships.front();

    // Seeds whose first ten draws do, and do not, hit the free route (2 of 3).
    std::uint32_t hitSeed = 0, missSeed = 0;
    for (std::uint32_t seed = 1; seed < 100000 && (!hitSeed || !missSeed); ++seed) {
        const std::vector<int> draws = DrawsFrom(seed, 10);
        int firstFree = -1;
        for (int i = 0; i < 10 && firstFree < 0; ++i)
            if (draws[i] % 3 == 2) firstFree = i;
        if (firstFree >= 3 && !hitSeed) hitSeed = seed;
        if (firstFree < 0 && !missSeed) missSeed = seed;
    }
    ASSERT_TRUE(hitSeed && missSeed);

    // All ten miss: the ship stays idle without a route, ten draws later.
    const std::vector<int> missDraws = DrawsFrom(missSeed, 11);
    ship.route = control.m_ShipRoutes[0];
    control.Update(0.5f);
    EXPECT_FALSE(ship.active);
    EXPECT_EQ(ship.route, nullptr);
    EXPECT_EQ(platform::Random15(), missDraws[10]);

    // A later draw finds the free route.
    DrawsFrom(hitSeed, 0);
    control.Update(0.5f);
    EXPECT_TRUE(ship.active);
    EXPECT_EQ(ship.route, control.m_ShipRoutes[2]);
    EXPECT_TRUE(control.m_ShipRoutes[2]->inUse);
}

TEST_F(ShipControlTest, AFleetWithoutRoutesStaysIdle) {
    AddShip("Ship01");
    AddShip("Icebreaker01");
    AddRoute("Ship_Route", 1, LoopAround(Ogre::Vector3::UNIT_X));
    CShipControl& control = MakeControl();
    EXPECT_TRUE(control.m_IcebreakerRoutes.empty());
    for (int i = 0; i < 5; ++i) control.Update(0.5f);
    EXPECT_TRUE(control.m_Ships.front().active);
    EXPECT_FALSE(control.m_Icebreakers.front().active);
    EXPECT_EQ(control.m_Icebreakers.front().route, nullptr);
}

TEST_F(ShipControlTest, HitVolumesMatchTheirOwnNameOnly) {
    OpenDatabase();
    // Hit volumes whose names hold pattern characters, and entities that
    // those names would catch as patterns ("HV_Ship04" is a name the
    // database knows).
    AddShip("Ship01");
    AddShip("Ship02", Ogre::Vector3(0, 0, kRadius), "HV_Ship (old)01");
    AddShip("Ship03", Ogre::Vector3(0, 0, kRadius), "HV_Ship.4");
    AddShip("Ship04", Ogre::Vector3(0, 0, kRadius), "HV_Ship (old01");
    for (const char* bystander : {"HV_Ship04", "HV_Ship old01"}) CreateEntity(bystander);
    CShipControl& control = MakeControl();

    struct Case {
        const char* ship;
        const char* hitVolume;
        int objectId;
    };
    auto ship = control.m_Ships.begin();
    for (const Case& c : {Case{"Ship01", "HV_Ship01", 5001}, Case{"Ship02", "HV_Ship (old)01", 0},
                          Case{"Ship03", "HV_Ship.4", 0}, Case{"Ship04", "HV_Ship (old01", 0}}) {
        ASSERT_NE(ship, control.m_Ships.end());
        EXPECT_EQ(ship->node->getName(), c.ship);
        EXPECT_EQ(ship->objectId, c.objectId) << c.ship;
        // The node stays; a hit volume known to the database leaves its
        // entity to the picker, the others keep theirs.
        EXPECT_TRUE(SceneManager()->hasSceneNode(c.hitVolume)) << c.hitVolume;
        EXPECT_EQ(SceneManager()->hasEntity(c.hitVolume), c.objectId == 0) << c.hitVolume;
        ++ship;
    }
    for (const char* bystander : {"HV_Ship04", "HV_Ship old01"})
        EXPECT_TRUE(SceneManager()->hasEntity(bystander)) << bystander;

    // The pick object follows the ship's hit-volume node; the control takes
    // it out of the picker when it goes.
    ASSERT_EQ(control.m_PickObjects.size(), 1u);
    EXPECT_EQ(m_pPicker->GetObjects().size(), 1u);
    auto* geometry = dynamic_cast<CObjectPicker::CGeomObject*>(control.m_PickObjects[0].get());
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->GetNode(), SceneManager()->getSceneNode("HV_Ship01"));
    m_pPicker->CycleList().push_back({5001, 19, 0.0f, Ogre::Vector3::ZERO, 0, control.m_PickObjects[0]});
    m_pControl.reset();
    EXPECT_TRUE(m_pPicker->GetObjects().empty());
    EXPECT_TRUE(m_pPicker->CycleList().empty());
}

}  // namespace
