// One plane on the stand-in scene: what it finds at construction, how it
// starts, turns, banks and flies, fades at the horizon, blinks at night,
// stands still while held, retires, answers picks and clones itself.
#include "ObjectsDB/ObjectsDB.h"
#include "tests/Project/population/PlaneGroupTestAccess.h"
#include "platform/Random.h"
#include "tests/Project/population/PlaneFixture.h"
#include "tests/support/OgreFixture.h"

#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <set>

namespace {

using namespace plane_fixtures;
using testing_support::OgreTest;

// Adds a material with a single texture unit at index 0, the one UnitOf reads. It has no shader
// programs, so a plane that copies it has its settings made on the fixed-function pass.
void MakeMaterial(const std::string& name, const std::string& group) {
    auto& materials = Ogre::MaterialManager::getSingleton();
    // Creating a material under a name its group already holds throws in Ogre, so a repeated call
    // for the same name and group returns here.
    if (materials.resourceExists(name, group)) return;
    Ogre::MaterialPtr material = materials.create(name, group);
    material->getTechnique(0)->getPass(0)->createTextureUnitState()->setName("Diffuse");
}

// Follows the entity's current material down to its first unit. Each plane's body and lights get
// materials of their own, so what a test reads here belongs to that one entity.
Ogre::TextureUnitState* UnitOf(Ogre::Entity* entity) {
    return entity->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0)->getTextureUnitState(0);
}

// Every case gets a fresh scene, plane group, clock and tuning. What the planes share statically,
// the dispatcher and the camera position, is set back in SetUp so that no case depends on the one
// before it.
class PlaneTest : public OgreTest {
protected:
    void SetUp() override {
        OgreTest::SetUp();
        // Texture units are copied with the materials: they need a texture
        // manager, which the headless root lacks.
        static Ogre::DefaultTextureManager* textures =
            Ogre::TextureManager::getSingletonPtr() ? nullptr : new Ogre::DefaultTextureManager();
        (void)textures;
        // The group must exist before a material can be put into it. TearDown destroys it again,
        // because creating a resource group under a name already in use throws.
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        groups.createResourceGroup("Planes");
        // The scene loader's template and the planes' materials, without
        // shaders: the fixed-function forms of the settings show here.
        MakeMaterial("Diffuse", Ogre::RGN_DEFAULT);
        MakeMaterial("Planes", "Planes");
        MakeMaterial("Planes_RedLight", "Planes");
        MakeMaterial("Planes_WhiteLight", "Planes");
        // The Sun's node has to exist before the first plane is constructed, since a plane looks
        // it up then and keeps the pointer. It stands on the negative y side, the same side as the
        // camera.
        SceneManager()->getRootSceneNode()->createChildSceneNode("bb2_Sun01", Ogre::Vector3(0, -1e6f, 0));
        const std::filesystem::path folder = ResourceDir() / "planes";
        std::filesystem::create_directories(folder);
        // Loads two planes of each model, numbered 01 and 02. The first free number for a Jet is
        // therefore 03, which the clone test relies on.
        LoadPlanesScene(m_Loader, SceneManager(), folder.string(), 2, false);
        SampleFlight(m_Group);
        CDispatcher::ResetForTests();
        // The camera position is static in CPlane and would carry over from an earlier case. Three
        // globe radii out on negative y, it faces the side where PlaceInView puts a plane.
        CPlane::SetCameraPosition(Ogre::Vector3(0, -3 * kEarthRadius, 0));
    }
    // The planes go first because they hold raw pointers to nodes and entities of the scene that
    // OgreTest::TearDown takes down. The resource group goes last, once the scene that used its
    // materials is gone.
    void TearDown() override {
        m_Planes.clear();
        CDispatcher::ResetForTests();
        OgreTest::TearDown();
        Ogre::ResourceGroupManager::getSingleton().destroyResourceGroup("Planes");
    }

    // Constructs a plane without linking or starting it, so it is inactive and its body hidden.
    // The vector owns it by pointer, so the returned reference stays valid when later planes make
    // the vector grow.
    CPlane& MakePlane(const std::string& name) {
        m_Planes.push_back(std::make_unique<CPlane>(BodyOf(SceneManager(), name), &m_Group));
        return *m_Planes.back();
    }
    // Parameters are linked before the start so that the start already picks its livery from the
    // linked texture count.
    CPlane& StartedPlane(const std::string& name) {
        CPlane& plane = MakePlane(name);
        plane.LinkParameters(&m_Tuning);
        plane.Start();
        return plane;
    }
    // Puts a flying plane where the camera sees it: over the camera's side of
    // the globe, heading north.
    void PlaceInView(CPlane& plane, float latitude = 0.0f) {
        Ogre::Vector3 position;
        LatLongToPosition(position, latitude, plane.m_Radius, 0.0f);
        // North is the z axis with its part along up removed, which leaves a direction level with
        // the ground. At a pole nothing would be left to normalise, so the latitude must stay
        // short of 90 degrees.
        const Ogre::Vector3 up = position.normalisedCopy();
        Ogre::Vector3 north = Ogre::Vector3::UNIT_Z - up * up.z;
        north.normalise();
        plane.m_pNode->setPosition(position);
        // The axes are x to the left wing, y up and z forward. With up (0, -1, 0) and north (0, 0,
        // 1), the cross product gives x as (-1, 0, 0), which is west for a plane heading north.
        plane.m_pNode->setOrientation(Ogre::Quaternion(up.crossProduct(north), up, north));
    }

    ManualClock m_Clock;
    ScriptedRandom m_Random;
    TuningControl m_Tuning;
    CSceneLoader m_Loader;
    CPlaneGroup m_Group{"Jet"};
    // Declared last and so destroyed first: the planes point to m_Group and are linked to
    // m_Tuning, which must both outlive them.
    std::vector<std::unique_ptr<CPlane>> m_Planes;
};

TEST_F(PlaneTest, ConstructionFindsTheSceneContentOfThePlane) {
    CPlane& plane = MakePlane("Plane_Jet_01");
    EXPECT_EQ(plane.m_Name, "Plane_Jet");
    EXPECT_EQ(plane.m_pNode, SceneManager()->getSceneNode("Plane_Jet_01"));
    EXPECT_EQ(plane.GetNode(), plane.m_pNode);
    EXPECT_FALSE(plane.m_bActive);
    EXPECT_FALSE(BodyOf(SceneManager(), "Plane_Jet_01")->isVisible());

    // Its own copy of "Planes", carrying the model's texture unit.
    Ogre::Entity* body = BodyOf(SceneManager(), "Plane_Jet_01");
    // The material is named after the node with "_material" added. A copy for each plane matters
    // because livery scroll and horizon fade are written into the material, and a shared one would
    // change every plane at once.
    EXPECT_EQ(body->getSubEntity(0)->getMaterialName(), "Plane_Jet_01_material");
    EXPECT_EQ(body->getSubEntity(0)->getMaterial()->getGroup(), "Planes");

    ASSERT_EQ(plane.m_Dummies.size(), 2u);
    EXPECT_EQ(plane.m_Dummies[0]->getName(), "Dummy_Jet_01_L");
    EXPECT_EQ(plane.m_Dummies[1]->getName(), "Dummy_Jet_01_R");
    ASSERT_EQ(plane.m_RedLights.size(), 1u);
    ASSERT_EQ(plane.m_WhiteLights.size(), 1u);
    EXPECT_EQ(plane.m_RedLights[0]->getName(), "bbRedLight_Jet_01");
    EXPECT_EQ(plane.m_WhiteLights[0]->getName(), "bbWhiteLight_Jet_01");
    // m_Lights holds the red and the white lights together, here one of each, so that code which
    // treats them alike can walk a single list.
    EXPECT_EQ(plane.m_Lights.size(), 2u);
    EXPECT_EQ(plane.m_pSunNode, SceneManager()->getSceneNode("bb2_Sun01"));

    // Each light gets a material of its own, at the next free number.
    CPlane& second = MakePlane("Plane_Jet_02");
    const std::string first = plane.m_RedLights[0]->getSubEntity(0)->getMaterialName();
    const std::string next = second.m_RedLights[0]->getSubEntity(0)->getMaterialName();
    EXPECT_EQ(first.rfind("Planes_RedLight_", 0), 0u) << first;
    // Compares the two names with each other rather than with a fixed number, because the number a
    // light gets depends on which materials already exist.
    EXPECT_EQ(next, NextNumberedName(first));
    // These times shape the blink cycle: in each 3 seconds red is on from 0 to 0.7 and white from
    // 1.2 to 1.9. The case table of the blink test is worked out from them.
    EXPECT_EQ(plane.m_PhaseTime, 3.0f);
    EXPECT_EQ(plane.m_RedOnTime, 0.7f);
    EXPECT_EQ(plane.m_WhiteOffsetTime, 1.2f);
    EXPECT_EQ(plane.m_WhiteOnTime, 0.7f);
}

TEST_F(PlaneTest, NamesAndTheObjectsTheyStandFor) {
    // A copy of the sample database that knows the model "Plane_Jet".
    const std::filesystem::path db = ResourceDir() / "objects.db";
    // The rows below are inserted into this copy, so the sample database itself stays as it is for
    // other tests.
    std::filesystem::copy_file(PLANES_TEST_DB, db);
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    // The rows form a chain: the scene object's name equals the plane's name without its number,
    // the link leads from it to object 2001, and that object has type 20. This is where the
    // expected ids and idToType come from.
    ASSERT_EQ(sqlite3_exec(handle,
                           "INSERT INTO objectTypes (id, typeName) VALUES (20, 'PLANE');"
                           "INSERT INTO objects (id, typeID) VALUES (2001, 20);"
                           "INSERT INTO sceneObjects (id, objectName) VALUES (3001, 'Plane_Jet');"
                           "INSERT INTO objectLinks (objectID, sceneObjectID) VALUES (2001, 3001);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(handle);
    MountResources();
    CObjectsDB objects("objects.db", "en");

    struct Case {
        const char* node;
        const char* name;
        const char* key;
        bool known;
    };
    // The number is cut from the node's name, and a name without one is kept whole. A hyphen stays
    // in m_Name but becomes an underscore in the parameter key, as Plane_A-1 shows. A model the
    // database does not know still gets its parameter and simply has no ids.
    for (const Case& c : {Case{"Plane_Jet_12", "Plane_Jet", "Airplane.Plane_Jet.TextureCount", true},
                          Case{"Plane_B747_07", "Plane_B747", "Airplane.Plane_B747.TextureCount", false},
                          Case{"Plane_A-1_05", "Plane_A-1", "Airplane.Plane_A_1.TextureCount", false},
                          Case{"Plane_Jet", "Plane_Jet", "Airplane.Plane_Jet.TextureCount", true}}) {
        // The node names avoid 01 and 02 for the Jet, since the loaded scene already uses them and
        // Ogre refuses a second node of the same name.
        Ogre::SceneNode* node = SceneManager()->getRootSceneNode()->createChildSceneNode(c.node);
        CPlane& plane = *m_Planes.emplace_back(std::make_unique<CPlane>(CreateEntity(c.node, node), &m_Group));
        plane.LinkParameters(&m_Tuning);
        EXPECT_EQ(plane.m_Name, c.name);
        EXPECT_TRUE(m_Tuning.HasParameter(c.key)) << c.key;
        EXPECT_EQ(plane.m_TextureCount, 1) << c.key;
        if (c.known) {
            EXPECT_EQ(plane.ids, (std::unordered_set<int>{2001})) << c.node;
            EXPECT_EQ(plane.idToType[2001], 20) << c.node;
        } else {
            EXPECT_TRUE(plane.ids.empty()) << c.node;
        }
    }
    // The database is a local that ends with this body, before TearDown runs, so the planes are
    // destroyed here while it is still open.
    m_Planes.clear();
}

// Only a name ending in exactly two digits with a stem before them is counted up, with or without
// an underscore. One digit, three digits, or nothing but "_09" gets a new "_01" instead. Light_99
// may grow to Light_100, but by the rule for three digits that name would then be followed by
// Light_100_01.
TEST(PlaneNamesTest, NumberedNames) {
    struct Case {
        const char* name;
        const char* next;
    };
    for (const Case& c : {Case{"Light_07", "Light_08"}, Case{"Light_99", "Light_100"}, Case{"X", "X_01"},
                          Case{"A_09", "A_10"}, Case{"_09", "_09_01"}, Case{"Light7", "Light7_01"},
                          Case{"Light_123", "Light_123_01"}, Case{"Lamp07", "Lamp08"}})
        EXPECT_EQ(NextNumberedName(c.name), c.next) << c.name;
}

TEST_F(PlaneTest, FreeNodeNamesAndClones) {
    EXPECT_EQ(FreeSceneNodeName("Plane_Jet", SceneManager()), "Plane_Jet_03");
    EXPECT_EQ(FreeSceneNodeName("Plane_Glider", SceneManager()), "Plane_Glider_01");

    CPlane& plane = MakePlane("Plane_Jet_01");
    // The vector takes ownership of the clone. The reference taken next remains valid when the
    // clone of the clone is added, since only the pointers move.
    m_Planes.emplace_back(plane.Clone());
    CPlane& clone = *m_Planes.back();
    EXPECT_EQ(clone.m_pNode->getName(), "Plane_Jet_03");
    EXPECT_EQ(clone.m_pNode->getParent(), plane.m_pNode->getParent());
    EXPECT_EQ(clone.m_Name, "Plane_Jet");
    EXPECT_EQ(clone.m_pGroup, &m_Group);
    EXPECT_FALSE(clone.m_bActive);
    ASSERT_EQ(clone.m_Dummies.size(), 2u);
    // Child nodes are named differently from the plane's own node. The plane drops its number and
    // takes the next free one, while a child keeps its whole name and gains a suffix, so
    // bbRedLight_Jet_01 leads to bbRedLight_Jet_01_01 and not to 02.
    EXPECT_EQ(clone.m_Dummies[0]->getName(), "Dummy_Jet_01_L_01");
    EXPECT_TRUE(clone.m_Dummies[0]->getPosition().positionEquals(plane.m_Dummies[0]->getPosition()));
    ASSERT_EQ(clone.m_RedLights.size(), 1u);
    EXPECT_EQ(clone.m_RedLights[0]->getName(), "bbRedLight_Jet_01_01");
    EXPECT_EQ(clone.m_RedLights[0]->getParentSceneNode()->getName(), "bbRedLight_Jet_01_01");
    // The mesh is shared between the two planes, but the material is not: each light's alpha is
    // set in its material, so the original and the clone have to fade separately.
    EXPECT_EQ(clone.m_RedLights[0]->getMesh(), plane.m_RedLights[0]->getMesh());
    EXPECT_NE(clone.m_RedLights[0]->getSubEntity(0)->getMaterialName(),
              plane.m_RedLights[0]->getSubEntity(0)->getMaterialName());
    EXPECT_EQ(BodyOf(SceneManager(), "Plane_Jet_03")->getSubEntity(0)->getMaterialName(), "Plane_Jet_03_material");

    // A clone of a clone takes the next free names again.
    m_Planes.emplace_back(clone.Clone());
    EXPECT_EQ(m_Planes.back()->m_pNode->getName(), "Plane_Jet_04");
    EXPECT_EQ(m_Planes.back()->m_Dummies[0]->getName(), "Dummy_Jet_01_L_01_01");
}

// Many starts with an even random source: every livery row shows, the
// height, speed, flight time and heading spread over their ranges, and each
// plane starts level and out of sight.
TEST_F(PlaneTest, StartsSpreadOverTheGroupsRangesOutOfSight) {
    // Twelve rows against 300 starts gives about 25 starts for each livery, so a row that never
    // shows points to the choice and not to chance.
    m_Tuning.SetParameter("Airplane.Plane_Jet.TextureCount", 12.0f);
    CPlane& plane = MakePlane("Plane_Jet_01");
    plane.LinkParameters(&m_Tuning);
    ASSERT_EQ(plane.m_TextureCount, 12);
    // The fixed seed repeats the same draws on every run with a given standard library, which
    // keeps the spread checks below from passing one time and failing the next.
    std::mt19937 generator(7);
    std::uniform_int_distribution<int> even(0, platform::kRandomMax);
    SetPlaneRandomSource([&] { return even(generator); });

    struct Spread {
        // The limits start reversed so that the first value sets both. lowest() is needed because
        // min() of a float is the smallest positive normal number, not the most negative one.
        float low = std::numeric_limits<float>::max(), high = std::numeric_limits<float>::lowest();
        void Add(float value) {
            low = std::min(low, value);
            high = std::max(high, value);
        }
    } radius, speed, flightTime;
    std::set<long> liveries;
    int headings[4] = {};
    int westOfTheCamera = 0;
    constexpr int kStarts = 300;
    // The group's tuning gives speeds in degrees, while the plane keeps its angular speed in
    // radians, so the limits are converted before they are compared.
    const float slowest = Ogre::Degree(m_Group.GetTuning().speedLow).valueRadians();
    const float fastest = Ogre::Degree(m_Group.GetTuning().speedHigh).valueRadians();
    for (int start = 0; start < kStarts; ++start) {
        plane.Start();
        ASSERT_TRUE(plane.m_bActive);
        // Rows are a twelfth of the texture apart, so multiplying the scroll by 12 gives the row:
        // a scroll of 0.25 is row 3.
        const float row = UnitOf(BodyOf(SceneManager(), "Plane_Jet_01"))->getTextureVScroll() * 12.0f;
        EXPECT_NEAR(row, std::round(row), 1e-3f) << "a whole livery row";
        liveries.insert(std::lround(row));

        const Ogre::Vector3 position = plane.m_pNode->getPosition();
        ASSERT_GE(plane.m_Radius, m_Group.GetTuning().radiusLow);
        ASSERT_LE(plane.m_Radius, m_Group.GetTuning().radiusHigh);
        EXPECT_NEAR(position.length(), plane.m_Radius, 0.1f);
        EXPECT_LT(plane.GetVisibility(position), 0.01f) << "starts out of sight";
        const Ogre::Vector3 up = position.normalisedCopy();
        const Ogre::Vector3 heading = plane.m_pNode->getOrientation() * Ogre::Vector3::UNIT_Z;
        EXPECT_NEAR(heading.dotProduct(up), 0.0f, 1e-4f) << "level flight";
        ASSERT_GE(plane.m_AngularSpeed, slowest - 1e-6f);
        ASSERT_LE(plane.m_AngularSpeed, fastest + 1e-6f);
        ASSERT_GE(plane.m_FlightTime, m_Group.GetTuning().minFlightTime);
        ASSERT_LE(plane.m_FlightTime, m_Group.GetTuning().maxFlightTime);
        // The ground speed for the trails is the slowest angular speed's.
        EXPECT_NEAR(plane.m_LinearSpeed, slowest * plane.m_Radius, 0.01f * slowest * plane.m_Radius);
        radius.Add(plane.m_Radius);
        speed.Add(plane.m_AngularSpeed);
        flightTime.Add(plane.m_FlightTime);
        if (position.x < 0.0f) ++westOfTheCamera;
        // Close to a pole the level part of the z axis becomes short, about 0.14 at this limit,
        // and then vanishes, so a compass bearing would mean little. Those starts are left out of
        // the heading count.
        if (std::fabs(up.z) < 0.99f) {
            const Ogre::Vector3 north = (Ogre::Vector3::UNIT_Z - up * up.z).normalisedCopy();
            const Ogre::Vector3 east = north.crossProduct(up);
            const float bearing = std::atan2(heading.dotProduct(east), heading.dotProduct(north));
            // The bearing runs from -pi to pi, so adding pi and dividing by half pi gives 0 to 4.
            // Heading west is 1, north 2 and east 3. A bearing of exactly pi would give 4, which
            // the clamp brings back into the last quarter.
            ++headings[std::clamp(static_cast<int>((bearing + Ogre::Math::PI) / Ogre::Math::HALF_PI), 0, 3)];
        }
        // Shown, but its lights stay off while they are switched off.
        EXPECT_TRUE(BodyOf(SceneManager(), "Plane_Jet_01")->isVisible());
        EXPECT_FALSE(plane.m_RedLights[0]->isVisible());
    }
    EXPECT_EQ(liveries.size(), 12u) << "every livery row";
    EXPECT_EQ(*liveries.begin(), 0);
    EXPECT_EQ(*liveries.rbegin(), 11);
    // The thresholds leave room for chance: 300 draws need to cover only 80 percent of a range, a
    // quarter of the compass needs more than 30 headings where an even share is about 75, and each
    // side of the camera needs more than 60 starts.
    EXPECT_GT(radius.high - radius.low, 0.8f * (m_Group.GetTuning().radiusHigh - m_Group.GetTuning().radiusLow));
    EXPECT_GT(speed.high - speed.low, 0.8f * (fastest - slowest));
    EXPECT_GT(flightTime.high - flightTime.low, 0.8f * (m_Group.GetTuning().maxFlightTime - m_Group.GetTuning().minFlightTime));
    for (int quarter = 0; quarter < 4; ++quarter)
        EXPECT_GT(headings[quarter], kStarts / 10) << "headings towards quarter " << quarter << " of the compass";
    EXPECT_GT(westOfTheCamera, kStarts / 5) << "start points on both sides";
    EXPECT_LT(westOfTheCamera, kStarts * 4 / 5) << "start points on both sides";

    // A texture count below 1 counts as 1: the first livery only.
    m_Tuning.SetParameter("Airplane.Plane_Jet.TextureCount", 0.0f);
    for (int start = 0; start < 20; ++start) {
        plane.Start();
        EXPECT_FLOAT_EQ(UnitOf(BodyOf(SceneManager(), "Plane_Jet_01"))->getTextureVScroll(), 0.0f);
    }

    // When no try finds a hidden point, the point straight behind the globe.
    CPlane::SetCameraPosition(Ogre::Vector3(0, 0, 1e9f));
    // The fade depends on a cosine, which cannot exceed 1, so a base of 5 lies beyond any point on
    // the globe and each random try is rejected. The fallback lies opposite the camera: for a
    // camera on positive z that is (0, 0, -radius).
    Inside(m_Group).Tuning().alphaDecreaseBase = 5.0f;  // everything is in sight
    EXPECT_TRUE(plane.FindHiddenStartPoint().positionEquals(Ogre::Vector3(0, 0, -plane.m_Radius), 0.01f));
    // The source installed above refers to the local generator, so it is taken out before that
    // generator goes out of scope.
    SetPlaneRandomSource({});
}

TEST_F(PlaneTest, VisibilityFadesJustBeyondTheHorizon) {
    CPlane& plane = MakePlane("Plane_Jet_01");
    // A point seen from the camera at an angle whose cosine to the point's up
    // is k: fully seen up to -0.133, gone from 0.2.
    struct Case {
        float k;
        float visibility;
    };
    const Ogre::Vector3 point(0, 0, 19000.0f);
    // The expected values follow 3 * (0.2 - k), limited to 0 and 1: k = 0 gives 0.6, k = 0.1 gives
    // 0.3, and k = -0.134 gives 1.002, which is cut to 1. A k of -1 is a camera straight above the
    // point.
    for (const Case& c : {Case{-1.0f, 1.0f}, Case{-0.134f, 1.0f}, Case{0.0f, 0.6f}, Case{0.1f, 0.3f},
                          Case{0.2f, 0.0f}, Case{0.6f, 0.0f}}) {
        // The vector has length 1 for every k, and its product with the point's up, (0, 0, 1), is
        // k itself, so each case meets its cosine exactly.
        const Ogre::Vector3 view(std::sqrt(1.0f - c.k * c.k), 0.0f, c.k);  // from the camera to the point
        CPlane::SetCameraPosition(point - view * 5000.0f);
        EXPECT_NEAR(plane.GetVisibility(point), c.visibility, 1e-3f) << "cosine " << c.k;
    }
}

TEST_F(PlaneTest, ATurnTakesItsTimeAndBanksMostHalfWay) {
    // At 10 degrees a second the 40 degree turn should last 4 seconds, which is 80 frames of 0.05
    // seconds. The loop allows 120, so a turn that never ends fails the time check instead of
    // hanging the test.
    Inside(m_Group).Tuning().angleSpeed = 10.0f;
    Inside(m_Group).Tuning().rollAngle = 10.0f;
    CPlane& plane = StartedPlane("Plane_Jet_01");
    PlaceInView(plane);
    const Ogre::Vector3 heading = plane.m_pNode->getOrientation() * Ogre::Vector3::UNIT_Z;
    plane.m_TurnTotal = plane.m_TurnLeft = 40.0f;
    float mostBank = 0.0f, mostBankTime = 0.0f, turnTime = 0.0f;
    for (int frame = 1; frame <= 120 && turnTime == 0.0f; ++frame) {
        m_Clock.Frame(0.05f);
        plane.Fly();
        const float bank = BankOf(plane.m_pNode);
        // Compares sizes but stores the signed value, because the sign is needed later to tell a
        // left bank from a right one.
        if (std::fabs(bank) > std::fabs(mostBank)) {
            mostBank = bank;
            mostBankTime = frame * 0.05f;
        }
        if (plane.m_TurnLeft == 0.0f) turnTime = frame * 0.05f;
    }
    EXPECT_NEAR(turnTime, 4.0f, 0.051f);
    EXPECT_NEAR(mostBankTime, 2.0f, 0.051f);
    // The greatest bank scales with the turn's share of a full circle: 40 / 360 of the 10 degree
    // roll angle is about 1.11 degrees.
    EXPECT_NEAR(std::fabs(mostBank), 40.0f / 360.0f * 10.0f, 0.01f);
    EXPECT_LT(mostBank, 0.0f) << "a left turn banks left: the up axis leans to the left wing";
    EXPECT_NEAR(BankOf(plane.m_pNode), 0.0f, 0.05f) << "level again at the end";
    // The heading turned 40 degrees counter-clockwise seen from above (the
    // last step may overshoot by one step).
    const Ogre::Vector3 up = plane.m_pNode->getPosition().normalisedCopy();
    const Ogre::Vector3 now = plane.m_pNode->getOrientation() * Ogre::Vector3::UNIT_Z;
    // The plane has flown on during the turn, so its old heading is no longer level here.
    // Projecting it onto the present horizon leaves only the turn about the up axis to be
    // measured.
    const Ogre::Vector3 before = (heading - up * heading.dotProduct(up)).normalisedCopy();
    // The cross product along up gives the sine and the dot product the cosine, so atan2 yields a
    // signed angle, positive when counter-clockwise from above. The 0.6 degree tolerance covers
    // one step of 10 * 0.05 = 0.5 degrees.
    const float turned = Ogre::Radian(std::atan2(before.crossProduct(now).dotProduct(up), before.dotProduct(now))).valueDegrees();
    EXPECT_NEAR(turned, 40.0f, 0.6f);
}

TEST_F(PlaneTest, FlightFollowsAGreatCircleAndFadesTheBody) {
    CPlane& plane = StartedPlane("Plane_Jet_01");
    PlaceInView(plane);
    const Ogre::Vector3 start = plane.m_pNode->getPosition();
    for (int frame = 0; frame < 20; ++frame) {
        m_Clock.Frame(0.1f);
        plane.Fly();
    }
    const Ogre::Vector3 end = plane.m_pNode->getPosition();
    EXPECT_NEAR(end.length(), plane.m_Radius, 0.1f);
    // Twenty frames of 0.1 seconds make 2 seconds, so the arc between the two points, seen from
    // the globe's centre, must be twice the angular speed.
    EXPECT_NEAR(start.angleBetween(end).valueRadians(), 2.0f * plane.m_AngularSpeed, 1e-4f);
    EXPECT_GT(end.z, start.z) << "northwards, as it headed";
    EXPECT_NEAR(m_Group.GetTuning().planeScale, plane.m_pNode->getScale().x, 1e-6f);
    // The body's pass blends and takes the horizon fade as unit 0's alpha.
    Ogre::Entity* body = BodyOf(SceneManager(), "Plane_Jet_01");
    Ogre::Pass* pass = body->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0);
    EXPECT_EQ(pass->getSourceBlendFactor(), Ogre::SBF_SOURCE_ALPHA);
    EXPECT_EQ(pass->getDestBlendFactor(), Ogre::SBF_ONE_MINUS_SOURCE_ALPHA);
    const Ogre::LayerBlendModeEx& alpha = UnitOf(body)->getAlphaBlendMode();
    EXPECT_EQ(alpha.operation, Ogre::LBX_MODULATE);
    // alphaArg2 takes part in the blend only when a source is LBS_MANUAL, so the fade value
    // checked below would have no effect without this.
    EXPECT_EQ(alpha.source2, Ogre::LBS_MANUAL);
    EXPECT_FLOAT_EQ(alpha.alphaArg2, plane.GetVisibility(end));
}

TEST_F(PlaneTest, LightsShowAtNightAndBlinkInTheirWindows) {
    m_Tuning.SetParameter("Atmosphere.NightLight.BorderlineStart", 0.1f);
    m_Tuning.SetParameter("Atmosphere.NightLight.BorderlineWidth", 0.2f);
    // The blink cycle counts from the plane's construction, so the clock is set before MakePlane
    // and the times in the table are then times within the cycle.
    m_Clock.SetTime(0.0f);
    CPlane& plane = MakePlane("Plane_Jet_01");
    plane.LinkParameters(&m_Tuning);
    plane.m_bFlashLights = true;
    plane.m_pNode->setPosition(0, 0, 19000.0f);
    Ogre::SceneNode* sun = SceneManager()->getSceneNode("bb2_Sun01");
    // The Sun at an angle whose cosine to the plane's up is c: night is
    // 1 - (c - 0.1) / 0.2.
    auto sunAt = [&](float c) { sun->setPosition(Ogre::Vector3(std::sqrt(1.0f - c * c), 0.0f, c) * 1e6f); };

    struct Case {
        float cosine;
        float time;
        bool red;
        bool white;
    };
    // Times past 3 wrap around: 3.5 is 0.5 into the cycle and shows red, 4.3 is 1.3 and shows
    // white. The last row falls in the red window at 0.3 but has a night value of only 1 - 0.1994
    // / 0.2 = 0.003, too little to show.
    const Case cases[] = {
        {-0.5f, 0.0f, true, false},   {-0.5f, 0.65f, true, false},  {-0.5f, 0.75f, false, false},
        {-0.5f, 1.15f, false, false}, {-0.5f, 1.25f, false, true},  {-0.5f, 1.85f, false, true},
        {-0.5f, 1.95f, false, false}, {-0.5f, 3.5f, true, false},   {-0.5f, 4.3f, false, true},
        {0.5f, 3.3f, false, false},   {0.5f, 4.5f, false, false},   {0.2994f, 6.3f, false, false},
    };
    for (const Case& c : cases) {
        sunAt(c.cosine);
        m_Clock.SetTime(c.time);  // the blink clock started at time 0
        plane.UpdateFlashLights();
        EXPECT_EQ(plane.m_RedLights[0]->isVisible(), c.red) << "cosine " << c.cosine << " at " << c.time;
        EXPECT_EQ(plane.m_WhiteLights[0]->isVisible(), c.white) << "cosine " << c.cosine << " at " << c.time;
    }
    // Night 0.003 shows nothing; a little more shows the lights at that alpha.
    EXPECT_FALSE(plane.m_Lights[0]->isVisible());
    // A cosine of 0.29 gives a night value of 1 - 0.19 / 0.2 = 0.05, and 6.1 is 0.1 into the
    // cycle, so the red light shows with an alpha of 0.05.
    sunAt(0.29f);
    m_Clock.SetTime(6.1f);
    plane.UpdateFlashLights();
    EXPECT_TRUE(plane.m_RedLights[0]->isVisible());
    EXPECT_NEAR(UnitOf(plane.m_RedLights[0])->getAlphaBlendMode().alphaArg2, 0.05f, 1e-4f);
    EXPECT_EQ(UnitOf(plane.m_RedLights[0])->getAlphaBlendMode().source2, Ogre::LBS_MANUAL);

    // Switched off, the lights are left alone.
    plane.m_bFlashLights = false;
    // At this cosine it is full day and an update would hide the light. That it stays visible
    // shows the method left it untouched.
    sunAt(0.9f);
    plane.UpdateFlashLights();
    EXPECT_TRUE(plane.m_RedLights[0]->isVisible());
}

// Without the Sun's node (a sun scene that failed to load) a plane is made
// all the same; its lights stay off, and the missing node is logged once.
TEST_F(PlaneTest, WithoutTheSunNodeThePlaneFliesWithItsLightsOff) {
    // The node is removed before any plane is constructed, because a plane looks for it only then;
    // removed later, it would leave the planes with a dangling pointer.
    SceneManager()->destroySceneNode("bb2_Sun01");
    Log().Clear();
    CPlane& plane = MakePlane("Plane_Jet_01");
    CPlane& second = MakePlane("Plane_Jet_02");
    EXPECT_EQ(plane.m_pSunNode, nullptr);
    EXPECT_EQ(second.m_pSunNode, nullptr);
    EXPECT_EQ(Log().Count("no scene node bb2_Sun01"), 1);

    plane.LinkParameters(&m_Tuning);
    plane.m_bFlashLights = true;
    plane.m_pNode->setPosition(0, 0, 19000.0f);
    // The lights are switched on by hand so that finding them off afterwards proves
    // UpdateFlashLights hid them, and not that they had been off from the start.
    plane.m_RedLights[0]->setVisible(true);
    plane.m_WhiteLights[0]->setVisible(true);
    plane.UpdateFlashLights();
    for (Ogre::Entity* light : plane.m_Lights) EXPECT_FALSE(light->isVisible()) << light->getName();
}

TEST_F(PlaneTest, AHeldPlaneStandsStillAndStillFlies) {
    m_Tuning.SetParameter("Atmosphere.NightLight.BorderlineStart", 0.1f);
    m_Tuning.SetParameter("Atmosphere.NightLight.BorderlineWidth", 0.2f);
    CPlane& plane = StartedPlane("Plane_Jet_01");
    plane.m_bFlashLights = true;
    PlaceInView(plane);
    m_Clock.Frame(0.1f);
    plane.Fly();
    const Ogre::Vector3 position = plane.m_pNode->getPosition();
    const Ogre::Quaternion orientation = plane.m_pNode->getOrientation();
    const bool red = plane.m_RedLights[0]->isVisible();
    plane.m_bHeld = true;
    // One second passes while the plane is held. Position and orientation must not change, yet the
    // plane remains active, so holding is a pause and not a retirement.
    for (int frame = 0; frame < 10; ++frame) {
        m_Clock.Frame(0.1f);
        plane.Fly();
    }
    EXPECT_TRUE(plane.m_pNode->getPosition().positionEquals(position));
    EXPECT_TRUE(plane.m_pNode->getOrientation().equals(orientation, Ogre::Radian(1e-6f)));
    EXPECT_EQ(plane.m_RedLights[0]->isVisible(), red) << "the lights freeze too";
    EXPECT_TRUE(plane.m_bActive);
    plane.m_bHeld = false;
    m_Clock.Frame(0.1f);
    plane.Fly();
    EXPECT_FALSE(plane.m_pNode->getPosition().positionEquals(position));
}

TEST_F(PlaneTest, RetiringDropsTheRouteAndTheTrails) {
    CDispatcher& dispatcher = CDispatcher::Create();
    // A single zone is enough for Start to lay a route. The dispatcher is created and filled
    // before the plane starts, since the route is made during the start.
    dispatcher.ReadTargetZones({{"Z:", "North"}, {"0", "60", "2"}, {"0"}});
    CPlane& plane = StartedPlane("Plane_Jet_01");
    ASSERT_EQ(dispatcher.m_Routes.count(&plane), 1u);
    // Two empty entries stand in for trails the plane would have laid; the test only needs
    // something there that retiring has to remove.
    plane.m_Trails.resize(2);

    // Seen: it keeps flying and notes the time.
    PlaceInView(plane);
    m_Clock.Frame(2.5f);
    plane.UpdateVisibility(false);
    EXPECT_TRUE(plane.m_bActive);
    EXPECT_FLOAT_EQ(plane.m_LastVisibleTime, 2.5f);
    EXPECT_EQ(dispatcher.m_Routes.count(&plane), 1u);

    // Out of sight: retired.
    CPlane::SetCameraPosition(-CPlane::GetCameraPosition());
    plane.UpdateVisibility(false);
    EXPECT_FALSE(plane.m_bActive);
    EXPECT_TRUE(plane.m_Trails.empty());
    EXPECT_EQ(dispatcher.m_Routes.count(&plane), 0u);
    EXPECT_FALSE(BodyOf(SceneManager(), "Plane_Jet_01")->isVisible());
    EXPECT_FALSE(plane.m_RedLights[0]->isVisible());
    // An idle plane does not fly.
    const Ogre::Vector3 position = plane.m_pNode->getPosition();
    m_Clock.Frame(0.1f);
    plane.Fly();
    EXPECT_TRUE(plane.m_pNode->getPosition().positionEquals(position));

    // Forced, even in sight.
    plane.Start();
    PlaceInView(plane);
    // The camera was left on the far side, so negating it once more brings it back over the plane.
    // Only the forced flag can then be the cause of the retirement.
    CPlane::SetCameraPosition(-CPlane::GetCameraPosition());
    plane.UpdateVisibility(true);
    EXPECT_FALSE(plane.m_bActive);
    EXPECT_TRUE(dispatcher.m_Routes.empty());
}

TEST_F(PlaneTest, PicksFollowTheFlyingPlane) {
    CPlane& plane = MakePlane("Plane_Jet_01");
    // The ray starts 2000 units above the point and runs towards the globe's centre, so it meets a
    // body placed there from above.
    auto downOnto = [](const Ogre::Vector3& point) {
        const Ogre::Vector3 up = point.normalisedCopy();
        return Ogre::Ray(point + up * 2000.0f, -up);
    };
    plane.m_pNode->setPosition(0, -19000.0f, 0);
    EXPECT_FALSE(plane.Intersect(downOnto(plane.m_pNode->getPosition()), 0, 0).hit) << "idle";

    plane.Start();
    PlaceInView(plane);
    // Five seconds of flight carry the plane well away from where PlaceInView put it, so a pick
    // that used an old position would miss here and hit at the start point below.
    for (int frame = 0; frame < 10; ++frame) {
        m_Clock.Frame(0.5f);
        plane.Fly();
    }
    const Ogre::Vector3 position = plane.m_pNode->getPosition();
    const auto hit = plane.Intersect(downOnto(position), 0, 0);
    ASSERT_TRUE(hit.hit);
    EXPECT_LT(hit.point.distance(position), 20.0f);
    EXPECT_GT(hit.point.length(), position.length()) << "the entry point, on top of the body";
    // Where it started from, long left behind.
    Ogre::Vector3 start;
    LatLongToPosition(start, 0.0f, plane.m_Radius, 0.0f);
    EXPECT_FALSE(plane.Intersect(downOnto(start), 0, 0).hit);
}

TEST_F(PlaneTest, FogGoesToTheBodysFixedFunctionPass) {
    CPlane& plane = MakePlane("Plane_Jet_01");
    EarthFogSettings fog;
    fog.colour = Ogre::ColourValue(0.1f, 0.2f, 0.3f);
    plane.SetFogParameters(1000.0f, 5000.0f, fog);
    Ogre::Pass* pass = BodyOf(SceneManager(), "Plane_Jet_01")->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0);
    // The pass has no vertex program, so the fog goes into the pass itself and overrides the
    // scene's fog. Linear fog uses only start and end, which is why the density is 0.
    EXPECT_TRUE(pass->getFogOverride());
    EXPECT_EQ(pass->getFogMode(), Ogre::FOG_LINEAR);
    EXPECT_EQ(pass->getFogColour(), fog.colour);
    EXPECT_FLOAT_EQ(pass->getFogStart(), 1000.0f);
    EXPECT_FLOAT_EQ(pass->getFogEnd(), 5000.0f);
    EXPECT_FLOAT_EQ(pass->getFogDensity(), 0.0f);
}

TEST_F(PlaneTest, TheZoneTableOfTheSampleContent) {
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    CDispatcher dispatcher;
    EXPECT_THROW(dispatcher.LoadTargetZones(), Ogre::Exception) << "no table yet";
    groups.addResourceLocation(ORBISLE_SOURCE_DIR "/content/population", "FileSystem", kGroup);
    groups.initialiseResourceGroup(kGroup);
    // Cleared after the load that was expected to fail, so that the counts below speak only of the
    // successful one.
    Log().Clear();
    dispatcher.LoadTargetZones();
    EXPECT_GE(dispatcher.m_Zones.size(), 12u);
    EXPECT_EQ(Log().Count("Exception while reading zones."), 0);
    EXPECT_EQ(Log().Count("which does not exist"), 0);
    for (size_t i = 0; i < dispatcher.m_Zones.size(); ++i) {
        const TargetZone& zone = dispatcher.m_Zones[i];
        EXPECT_FALSE(zone.links.empty()) << "zone " << i;
        EXPECT_GT(zone.radius, 0.0f) << "zone " << i;
        // The zone's whole extent counts, not just its centre: a zone at latitude 60 with radius 2
        // reaches 62. No zone may come within 10 degrees of a pole.
        EXPECT_LE(std::fabs(zone.latitude) + zone.radius, 80.0f) << "zone " << i;
    }
}

TEST_F(PlaneTest, PlanesOfTheStandInSceneStartFlyAndRetire) {
    CDispatcher& dispatcher = CDispatcher::Create();
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.addResourceLocation(ORBISLE_SOURCE_DIR "/content/population", "FileSystem", kGroup);
    groups.initialiseResourceGroup(kGroup);
    dispatcher.LoadTargetZones();
    CPlaneGroup props("Prop");
    SampleFlight(props);
    std::vector<CPlane*> planes;
    for (const char* name : {"Plane_Jet_01", "Plane_Jet_02"}) planes.push_back(&MakePlane(name));
    for (const char* name : {"Plane_Prop_01", "Plane_Prop_02"}) {
        m_Planes.push_back(std::make_unique<CPlane>(BodyOf(SceneManager(), name), &props));
        planes.push_back(m_Planes.back().get());
    }
    m_Random.m_Draws.clear();
    SetPlaneRandomSource({});  // the program's generator from here on
    for (CPlane* plane : planes) {
        plane->LinkParameters(&m_Tuning);
        plane->Start();
        // A plane without a route would yield an empty one here and fail the size check, so this
        // also proves that Start registered the plane.
        ASSERT_EQ(dispatcher.m_Routes[plane].size(), 2u) << plane->m_pNode->getName();
    }
    // Ten minutes of flight at 20 frames a second, the camera following the
    // first plane from above: every plane keeps its height and heads for its
    // waypoints, and planes behind the globe fade out.
    for (int frame = 0; frame < 12000; ++frame) {
        m_Clock.Frame(0.05f);
        CPlane::SetCameraPosition(planes[0]->m_pNode->getPosition().normalisedCopy() * 30000.0f);
        for (CPlane* plane : planes) plane->Fly();
    }
    for (CPlane* plane : planes) {
        EXPECT_TRUE(plane->m_bActive);
        // Small errors could add up over 12000 steps, so the height is checked at the end, with a
        // tolerance of one unit on the whole radius.
        EXPECT_NEAR(plane->m_pNode->getPosition().length(), plane->m_Radius, 1.0f);
        const std::vector<RoutePoint>& route = dispatcher.m_Routes[plane];
        EXPECT_GE(route[0].zone, 0) << plane->m_pNode->getName() << " reached a zone";
    }
    EXPECT_GT(planes[0]->GetVisibility(planes[0]->m_pNode->getPosition()), 0.99f);
    // The camera moves to the other side: every plane there fades and retires.
    CPlane::SetCameraPosition(-planes[0]->m_pNode->getPosition().normalisedCopy() * 30000.0f);
    // Only the first plane is checked, because the camera now stands opposite that one; after ten
    // minutes of flight the others may be anywhere.
    planes[0]->UpdateVisibility(false);
    EXPECT_FALSE(planes[0]->m_bActive);
    EXPECT_EQ(dispatcher.m_Routes.count(planes[0]), 0u);
}

}  // namespace
