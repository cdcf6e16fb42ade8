// Pick objects and the object picker on hand-made meshes and a small objects
// database made by the test: which object a click selects.
#include "ObjectsDB/ObjectsDB.h"
#include "Project/ui/ObjectPicker.h"
#include "Project/places/EarthObjectsGroup.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreManualObject.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreViewport.h>
#include <sqlite3.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Radius of the globe, centred on the origin. Most tests place their shapes at or a little above z
// = kGlobe, on the side that faces the camera.
constexpr float kGlobe = 6400.0f;

// Types: BUILDING 1, ANIMAL 2, ANTARCTICSTATION 3, ISLAND 4, LAKE 5, the
// heavier CONTINENT 6 over CITY 7, and the OCEAN 8 over the CURRENT 9 that
// flows in it (its captions weigh 12) and the GRIDOBJECT 10 that crosses it.
const char* const kData = R"(
INSERT INTO objectTypes (id, typeName, weight, splineWeight) VALUES
  (1, 'BUILDING', 10, NULL), (2, 'ANIMAL', 10, NULL), (3, 'ANTARCTICSTATION', 10, NULL),
  (4, 'ISLAND', 10, NULL), (5, 'LAKE', 10, NULL), (6, 'CONTINENT', 18, NULL), (7, 'CITY', 10, NULL),
  (8, 'OCEAN', 16, NULL), (9, 'CURRENT', 4, 12), (10, 'GRIDOBJECT', 2, NULL);
INSERT INTO objects (id, typeID, size) VALUES
  (101, 1, 0), (102, 1, 0), (103, 1, 0), (401, 4, 0), (501, 5, 5), (502, 5, 2), (503, 5, 0), (504, 5, 0),
  (601, 6, 0), (701, 7, 0), (702, 7, 0), (801, 8, 0), (901, 9, 0), (1001, 10, 0);
-- Two lakes placed near (89 degrees) and far (70 degrees) from the globe's +z.
INSERT INTO objects (id, typeID, size, latitude, longitude, elevation) VALUES
  (505, 5, 5, 89, 0, 6400), (506, 5, 2, 70, 0, 6400);
INSERT INTO sceneObjects (id, objectName) VALUES (1, 'Lake'), (2, 'Tower');
INSERT INTO objectLinks (objectID, sceneObjectID) VALUES (501, 1), (101, 2);
)";

// A pick object of a given kind that every ray meets at one point: the
// ranking sees its kind and its ids only.
class FixedHit : public CObjectPicker::CObject {
public:
    // The id must be one from kData, where its type and weight stand. The kind is free, which lets
    // a test try a caption kind without building a caption.
    FixedHit(int id, int kind, const Ogre::Vector3& point) : CObject(id), m_nKind(kind), m_Point(point) {}
    bool TestBounds(const Ogre::Ray&, float, float) override { return true; }
    CObjectPicker::IntersectionResult Intersect(const Ogre::Ray&, float, float) override { return {true, m_Point}; }
    Ogre::Vector3 GetPosition() override { return m_Point; }
    int GetKind() const override { return m_nKind; }

private:
    int m_nKind;
    Ogre::Vector3 m_Point;
};

// Each test registers pick objects with m_Picker and clicks with Ids(). The default click, the
// middle of the viewport, looks down the z axis from z = 20000, so of two shapes on that axis the
// one with the larger z is the nearer.
class ObjectPickerTest : public testing_support::RenderTest {
protected:
    // The order matters: the database file has to be in the resource folder before CObjectsDB
    // opens it by name, and the tuning value is set before the picker that is given the tuning is
    // made.
    void SetUp() override {
        RenderTest::SetUp();
        MakeDatabase();
        MountResources();
        m_Db = std::make_unique<CObjectsDB>("objects.db", "en");
        CObjectPicker::ResetProcessValuesForTests();
        Camera()->setNearClipDistance(10.0f);
        // The globe's far side, at z = -6400, is 26400 from the camera and so well inside this
        // distance. A shape there is not lost to the clip range, and a test can tell that the
        // picker itself ignores it.
        Camera()->setFarClipDistance(100000.0f);
        Camera()->setFOVy(Ogre::Degree(30));
        Camera()->getParentSceneNode()->setPosition(0, 0, 20000);
        // The radius a point object has for clicks at zoom 1. At zoom 0, which Ids() uses, it is
        // 200.
        m_Tuning.SetParameter("ObjectPicker.Radius_MaxZoom", 50.0f);
        m_Picker = std::make_unique<CObjectPicker>(Camera(), &m_Tuning);
    }
    // The reverse of SetUp: the picker and the database go before the base fixture takes down the
    // scene and the camera.
    void TearDown() override {
        m_Picker.reset();
        m_Db.reset();
        RenderTest::TearDown();
    }

    // Runs the project's own schema first and then the rows of kData, which need its tables. A
    // failing script is reported with SQLite's message but does not end the loop, so the handle is
    // still closed. On success the message stays null, which sqlite3_free accepts.
    void MakeDatabase() {
        std::ifstream schemaFile(ORBISLE_OBJECTS_SCHEMA);
        std::stringstream schema;
        schema << schemaFile.rdbuf();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((ResourceDir() / "objects.db").c_str(), &db), SQLITE_OK);
        for (const std::string& sql : {schema.str(), std::string(kData)}) {
            char* error = nullptr;
            EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
            sqlite3_free(error);
        }
        sqlite3_close(db);
    }

    // A square of the given half size facing +z at the position, as an
    // entity of its own mesh.
    Ogre::Entity* Quad(const std::string& name, const Ogre::Vector3& position, float half = 1000.0f) {
        // Meshes outlive the test's scene manager.
        Ogre::MeshManager& meshes = Ogre::MeshManager::getSingleton();
        // Names such as "b1" and "ocean" are used more than once, and Ogre refuses to create a
        // second mesh under a name that is taken, so the old one is removed first.
        if (meshes.resourceExists("mesh_" + name, Ogre::RGN_DEFAULT)) meshes.remove("mesh_" + name, Ogre::RGN_DEFAULT);
        Ogre::ManualObject manual("manual_" + name);
        manual.begin("BaseWhiteNoLighting", Ogre::RenderOperation::OT_TRIANGLE_LIST);
        // The corners are relative to the node, which carries the position, and run
        // counter-clockwise as seen from +z. The diagonal from corner 0 to corner 2 passes through
        // the middle, so a ray at the exact centre meets the edge that both triangles share.
        manual.position(-half, -half, 0);
        manual.position(half, -half, 0);
        manual.position(half, half, 0);
        manual.position(-half, half, 0);
        manual.triangle(0, 1, 2);
        manual.triangle(0, 2, 3);
        manual.end();
        manual.convertToMesh("mesh_" + name);
        Ogre::Entity* entity = SceneManager()->createEntity(name, "mesh_" + name);
        Ogre::SceneNode* node = SceneManager()->getRootSceneNode()->createChildSceneNode("node_" + name, position);
        node->attachObject(entity);
        return entity;
    }

    // Makes a pick object without a node to follow, so it keeps the place the square has now. It
    // is returned as well as registered, so that a test can call SetArea on it or remove it later.
    std::shared_ptr<CObjectPicker::CGeomObject> Geometry(const std::string& name, const Ogre::Vector3& position,
                                                         std::unordered_set<int> ids) {
        auto object = std::make_shared<CObjectPicker::CGeomObject>(Quad(name, position), ids);
        m_Picker->AddObject(object);
        return object;
    }

    // The object is given the address of the entry, so the entry must live for as long as the test
    // picks. Its own radius is 0; the tests still hit it 60 units off the click, within the radius
    // that the picker sets for the zoom.
    std::shared_ptr<CObjectPicker::CSphereObject> Sphere(EarthObject& entry) {
        auto object = std::make_shared<CObjectPicker::CSphereObject>(entry.m_nObjectID, &entry, 0.0f);
        m_Picker->AddObject(object);
        return object;
    }

    // Ids of a pick at the viewport point, best first.
    std::vector<int> Ids(float x = 0.5f, float y = 0.5f) {
        // This is a real click, and the picker remembers it: with overlapping buildings, two calls
        // at the same point can put different ids first. The full results stay in m_Last for
        // checks of the bonus, the point and the object.
        m_Last = m_Picker->Pick(x, y, 0.0f, true);
        std::vector<int> ids;
        for (const auto& result : m_Last) ids.push_back(result.objectID);
        return ids;
    }
    // One pixel as a share of the viewport's width, the unit Pick takes: 1/64 = 0.015625 for a
    // width of 64.
    float PixelX() { return 1.0f / static_cast<float>(Viewport()->getActualWidth()); }

    TuningControl m_Tuning;
    std::unique_ptr<CObjectsDB> m_Db;
    std::unique_ptr<CObjectPicker> m_Picker;
    std::vector<CObjectPicker::SelectionResult> m_Last;
};

// ---- Pick objects ----

TEST_F(ObjectPickerTest, CrossingTrianglesReportTheFirstInIndexOrder) {
    // Two triangles crossed by the z axis, the far one first in the index list.
    Ogre::ManualObject manual("crossing");
    manual.begin("BaseWhiteNoLighting", Ogre::RenderOperation::OT_TRIANGLE_LIST);
    // The triangle at z = -100 gets vertices 0 to 2 and the one at z = 100 gets 3 to 5. For the
    // ray from z = 1000 they lie 1100 and 900 away, so the first in the index list is the farther
    // one.
    for (float z : {-100.0f, 100.0f}) {
        manual.position(-50, -50, z);
        manual.position(50, -50, z);
        manual.position(0, 50, z);
    }
    manual.index(0), manual.index(1), manual.index(2);
    manual.index(3), manual.index(4), manual.index(5);
    manual.end();
    if (Ogre::MeshManager::getSingleton().resourceExists("crossing_mesh", Ogre::RGN_DEFAULT))
        Ogre::MeshManager::getSingleton().remove("crossing_mesh", Ogre::RGN_DEFAULT);
    manual.convertToMesh("crossing_mesh");
    Ogre::Entity* entity = SceneManager()->createEntity("crossing", "crossing_mesh");
    SceneManager()->getRootSceneNode()->createChildSceneNode()->attachObject(entity);
    CObjectPicker::CGeomObject object(entity, {1});
    EXPECT_EQ(object.Vertices().size(), 6u);
    EXPECT_EQ(object.Indices().size(), 6u);

    const Ogre::Ray ray(Ogre::Vector3(0, 0, 1000), Ogre::Vector3::NEGATIVE_UNIT_Z);
    ASSERT_TRUE(object.TestBounds(ray, 0, 0));
    const auto hit = object.Intersect(ray, 0, 0);
    ASSERT_TRUE(hit.hit);
    // A search for the nearest triangle would give 100 here. Intersect stops at the first triangle
    // that is hit, whatever its distance.
    EXPECT_NEAR(hit.point.z, -100.0f, 1e-3f);
    // Back faces count too.
    EXPECT_TRUE(object.Intersect(Ogre::Ray(Ogre::Vector3(0, 0, -1000), Ogre::Vector3::UNIT_Z), 0, 0).hit);
}

TEST_F(ObjectPickerTest, GeometryFollowsItsNodeOrKeepsItsCopyAndScalesHeights) {
    Ogre::Entity* entity = Quad("follow", Ogre::Vector3(0, 0, kGlobe + 100.0f), 50.0f);
    Ogre::SceneNode* node = entity->getParentSceneNode();
    CObjectPicker::CGeomObject copy(entity, {1});
    CObjectPicker::CGeomObject following(entity, node, {1});
    // Moved after both objects are made. The square is 50 to each side, so after a shift of 3000
    // the two places have nothing in common, and a ray at x = 3000 can meet only the object that
    // follows the node.
    node->setPosition(3000, 0, kGlobe);

    const Ogre::Ray down(Ogre::Vector3(3000, 0, 20000), Ogre::Vector3::NEGATIVE_UNIT_Z);
    EXPECT_TRUE(following.TestBounds(down, 0, 0));
    EXPECT_TRUE(following.Intersect(down, 0, 0).hit);
    EXPECT_FALSE(copy.TestBounds(down, 0, 0));
    EXPECT_FALSE(copy.Intersect(down, 0, 0).hit);

    // Height scale 2 moves R + h to R + 2h.
    const Ogre::Ray centre(Ogre::Vector3(0, 0, 20000), Ogre::Vector3::NEGATIVE_UNIT_Z);
    copy.SetHeightScale(kGlobe, 1.0f);
    EXPECT_NEAR(copy.Intersect(centre, 0, 0).point.z, kGlobe + 100.0f, 1e-2f);
    EXPECT_NEAR(copy.GetPosition().z, kGlobe + 100.0f, 1e-2f);
    copy.SetHeightScale(kGlobe, 2.0f);
    // The tolerance is wider than for GetPosition because the square is flat. Its corner (50, 50,
    // 6500) lies 6500.38 from the globe's centre, a height of 100.38 and not 100; doubling that
    // along the corner's radius gives a z of about 6600.38.
    EXPECT_NEAR(copy.Intersect(centre, 0, 0).point.z, kGlobe + 200.0f, 0.5f);
    EXPECT_NEAR(copy.GetPosition().z, kGlobe + 200.0f, 1e-2f);
}

TEST_F(ObjectPickerTest, ANullBoxNeverPassesAndASphereHitReportsItsCentre) {
    Ogre::Entity* entity = Quad("unbounded", Ogre::Vector3::ZERO);
    // The ray below goes straight through the square, so the null box of the mesh is the one thing
    // that can turn it away.
    entity->getMesh()->_setBounds(Ogre::AxisAlignedBox(Ogre::AxisAlignedBox::EXTENT_NULL));
    CObjectPicker::CGeomObject object(entity, {1});
    EXPECT_FALSE(object.TestBounds(Ogre::Ray(Ogre::Vector3(0, 0, 100), Ogre::Vector3::NEGATIVE_UNIT_Z), 0, 0));

    EarthObject entry;
    entry.m_nObjectID = 7;
    entry.m_Position = Ogre::Vector3(0, 0, kGlobe);
    CObjectPicker::CSphereObject sphere(7, &entry, 200.0f);
    // Only shown captions, or places pickable without one, are tested.
    EXPECT_FALSE(sphere.TestBounds(Ogre::Ray(), 0, 0));
    // The sphere was made before this change and sees it, because it reads the entry through its
    // pointer at each test.
    entry.m_bFlag2 = true;
    EXPECT_TRUE(sphere.TestBounds(Ogre::Ray(), 0, 0));
    // The ray starts 50 from the centre, inside the radius of 200, and that counts as a hit. The
    // last ray starts at 500 and points away, so the sphere lies behind it and is missed.
    const auto inside = sphere.Intersect(Ogre::Ray(Ogre::Vector3(50, 0, kGlobe), Ogre::Vector3::UNIT_X), 0, 0);
    EXPECT_TRUE(inside.hit);
    EXPECT_EQ(inside.point, entry.m_Position);
    EXPECT_FALSE(sphere.Intersect(Ogre::Ray(Ogre::Vector3(500, 0, kGlobe), Ogre::Vector3::UNIT_X), 0, 0).hit);
}

// ---- The picker ----

TEST_F(ObjectPickerTest, RepeatedClicksCycleThroughOverlappingBuildings) {
    // Three buildings under the centre, nearest first: 103, 102, 101.
    Geometry("b1", Ogre::Vector3(0, 0, kGlobe), {101});
    Geometry("b2", Ogre::Vector3(0, 0, kGlobe + 50), {102});
    Geometry("b3", Ogre::Vector3(0, 0, kGlobe + 100), {103});
    const float step = PixelX();
    // The three squares overlap for all these clicks. A click within a pixel or two of the last
    // one moves on to the next building, and after 101, the farthest, the turn comes back to 103.
    EXPECT_EQ(Ids(0.5f).front(), 103);
    EXPECT_EQ(m_Last.front().bonus, 100);
    EXPECT_EQ(Ids(0.5f + step).front(), 102);
    EXPECT_EQ(Ids(0.5f + 2 * step).front(), 101);
    EXPECT_EQ(Ids(0.5f + 2 * step).front(), 103);
    // Three pixels away the nearest comes first again.
    EXPECT_EQ(Ids(0.5f).size(), 3u);
    const std::vector<int> moved = Ids(0.5f + 3 * step);
    ASSERT_EQ(moved.size(), 3u);
    EXPECT_EQ(moved.front(), 103);
}

TEST_F(ObjectPickerTest, APointObjectUnderTheClickWinsOverABuilding) {
    Geometry("b1", Ogre::Vector3(0, 0, kGlobe + 10), {101});
    EarthObject island;
    island.m_nObjectID = 401;
    island.m_Position = Ogre::Vector3(60, 0, kGlobe);
    island.m_bFlag2 = true;
    Sphere(island);
    const std::vector<int> ids = Ids(0.5f, 0.5f);
    // The building's square is under the click and 10 units nearer, yet it is dropped from the
    // list altogether and not merely ranked second.
    ASSERT_EQ(ids, std::vector<int>{401});
    // Its shown caption gives the island the caption bonus.
    EXPECT_EQ(m_Last.front().bonus, 100);
    EXPECT_EQ(m_Last.front().point, island.m_Position);
    EXPECT_FLOAT_EQ(m_Picker->GetCurrentSphereRadius(), 200.0f);
    // The last pick sets the radius: zoom 1 gives the 50 from SetUp in place of the 200 of zoom 0.
    m_Picker->Pick(0.5f, 0.5f, 1.0f, true);
    EXPECT_FLOAT_EQ(m_Picker->GetCurrentSphereRadius(), 50.0f);
}

TEST_F(ObjectPickerTest, OneResultPerIdAndTheRankingRules) {
    // The same lake twice: on a tie the first found stays.
    auto first = Geometry("l1", Ogre::Vector3(0, 0, kGlobe), {503});
    Geometry("l2", Ogre::Vector3(0, 0, kGlobe + 100), {503});
    ASSERT_EQ(Ids(), std::vector<int>{503});
    EXPECT_EQ(m_Last.front().object, first);

    // The same island as geometry and as a captioned point: the higher score.
    m_Picker->RemoveObject(first);
    EarthObject island;
    island.m_nObjectID = 401;
    island.m_Position = Ogre::Vector3(0, 0, kGlobe + 200);
    island.m_bFlag2 = true;
    // Registered before the sphere, so on a tie this shape would stay. The sphere replaces it
    // because its shown caption scores higher. The second lake shape is still registered, which is
    // why the checks look at the first result alone.
    Geometry("i1", Ogre::Vector3(0, 0, kGlobe + 150), {401});
    auto sphere = Sphere(island);
    const std::vector<int> ids = Ids();
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.front(), 401);
    EXPECT_EQ(m_Last.front().object, std::static_pointer_cast<CObjectPicker::CObject>(sphere));
}

TEST_F(ObjectPickerTest, OneTypeOrdersBySizeThenByDistance) {
    // Sizes from kData: lake 501 has 5 and lake 502 has 2. The smaller comes first although it
    // lies 100 farther from the camera. Lakes 503 and 504 below both have size 0, so there the
    // distance decides.
    Geometry("big", Ogre::Vector3(0, 0, kGlobe + 100), {501});
    Geometry("small", Ogre::Vector3(0, 0, kGlobe), {502});
    EXPECT_EQ(Ids(), (std::vector<int>{502, 501}));
    m_Picker.reset();
    m_Picker = std::make_unique<CObjectPicker>(Camera(), &m_Tuning);
    Geometry("far", Ogre::Vector3(0, 0, kGlobe), {503});
    Geometry("near", Ogre::Vector3(0, 0, kGlobe + 100), {504});
    EXPECT_EQ(Ids(), (std::vector<int>{504, 503}));
    // A disabled type is never reported.
    m_Picker->SetTypeEnabled(5, false);
    EXPECT_TRUE(Ids().empty());
    m_Picker->SetTypeEnabled(5, true);
    EXPECT_EQ(Ids().size(), 2u);
}

TEST_F(ObjectPickerTest, FarSideAndNearSkyHitsAreIgnored) {
    // Nothing stands before this square, and the ray does pass through it, so an empty result
    // means that the hit itself was refused.
    Geometry("behind", Ogre::Vector3(0, 0, -kGlobe), {503});
    EXPECT_TRUE(Ids().empty());
    m_Picker.reset();
    m_Picker = std::make_unique<CObjectPicker>(Camera(), &m_Tuning);
    Geometry("front", Ogre::Vector3(0, 0, kGlobe), {503});
    EXPECT_EQ(Ids().size(), 1u);
    // The same square, 13600 from the camera, was a valid hit a line ago; in sky mode it is too
    // near to count.
    m_Picker->m_bSkyMode = true;
    EXPECT_TRUE(Ids().empty());
}

TEST_F(ObjectPickerTest, PreparedEntitiesBecomePickObjectsAndLeaveTheScene) {
    // The four names cover the four outcomes: "Lake12" is found as "Lake" and linked to object
    // 501, "Tower" is found as it stands and linked to 101, "Unknown7" matches the pattern but has
    // no row in sceneObjects, and "Other" does not match at all.
    Quad("Lake12", Ogre::Vector3(0, 0, kGlobe));
    Quad("Tower", Ogre::Vector3(0, 0, kGlobe + 10));
    Quad("Unknown7", Ogre::Vector3(0, 0, kGlobe + 20));
    Quad("Other", Ogre::Vector3(0, 0, kGlobe + 30));
    Log().Clear();
    const auto objects = m_Picker->PrepareObjects("Lake.*|Tower|Unknown.*", SceneManager(), true);
    ASSERT_EQ(objects.size(), 2u);
    // Name order; the counter at the end of "Lake12" is dropped for the look-up.
    EXPECT_EQ(objects[0]->ids, std::unordered_set<int>{501});
    EXPECT_EQ(objects[1]->ids, std::unordered_set<int>{101});
    // A converted entity leaves with its node and its mesh, while the two that were not converted
    // stay in the scene.
    EXPECT_FALSE(SceneManager()->hasEntity("Lake12"));
    EXPECT_FALSE(SceneManager()->hasSceneNode("node_Lake12"));
    EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists("mesh_Lake12", Ogre::RGN_DEFAULT));
    EXPECT_TRUE(Log().Contains(": Unknown not found in DB."));
    EXPECT_TRUE(SceneManager()->hasEntity("Unknown7"));
    EXPECT_TRUE(SceneManager()->hasEntity("Other"));
    // PrepareObjects registers what it returns; a further AddObject would enter the objects twice.
    EXPECT_EQ(m_Picker->GetObjects().size(), 2u);
    EXPECT_EQ(m_Picker->FindObjectsWithId(101).size(), 1u);
    // The copies still pick.
    EXPECT_EQ(Ids().size(), 2u);
}

TEST_F(ObjectPickerTest, ADoubleRegistrationIsRemovedOnce) {
    auto object = Geometry("twice", Ogre::Vector3(0, 0, kGlobe), {503});
    // Geometry() has registered the object already, so it is now entered twice. Each removal takes
    // out one entry, and the last call, with none left, must simply do nothing.
    m_Picker->AddObject(object);
    m_Picker->RemoveObject(object);
    EXPECT_EQ(m_Picker->FindObjectsWithId(503).size(), 1u);
    m_Picker->RemoveObject(object);
    EXPECT_TRUE(m_Picker->FindObjectsWithId(503).empty());
    m_Picker->RemoveObject(object);
}

TEST_F(ObjectPickerTest, APlaceUnderTheClickComesBeforeTheAreasAroundIt) {
    // A city's point mark on a continent: the heavier continent comes second.
    auto continent = Geometry("continent", Ogre::Vector3(0, 0, kGlobe), {601});
    // Without this mark the weights decide, 18 for the continent against 10 for the city, and the
    // continent would come first. As an area it gives way to the place but stays in the list
    // behind it.
    continent->SetArea(true);
    EarthObject city;
    city.m_nObjectID = 701;
    city.m_Position = Ogre::Vector3(60, 0, kGlobe);
    city.m_bFlag2 = true;
    Sphere(city);
    EXPECT_EQ(Ids(), (std::vector<int>{701, 601})) << "the point mark";
    EXPECT_EQ(m_Last.front().point, city.m_Position);
    // A shape that is no area keeps the ranking by weight.
    continent->SetArea(false);
    EXPECT_EQ(Ids().front(), 601);
    continent->SetArea(true);

    // Two point marks whose spheres overlap: the one nearer the click, not
    // the first registered.
    EarthObject other;
    other.m_nObjectID = 702;
    other.m_Position = Ogre::Vector3(-60, 0, kGlobe);
    other.m_bFlag2 = true;
    Sphere(other);
    // Turns a world x at the height of the marks into the viewport's 0..1: the projection gives
    // -1..1, so 0 becomes 0.5 and 1 becomes 1.
    const auto screenX = [&](float worldX) {
        const Ogre::Vector3 ndc = Camera()->getProjectionMatrix() *
                                  (Camera()->getViewMatrix() * Ogre::Vector3(worldX, 0, kGlobe));
        return 0.5f + 0.5f * ndc.x;
    };
    // At x = -40 the click is 20 from mark 702 and 100 from mark 701, at x = 40 the other way
    // round. Both are within the radius of 200 each time, so both are found and the distance sets
    // their order.
    EXPECT_EQ(Ids(screenX(-40)), (std::vector<int>{702, 701, 601}));
    EXPECT_EQ(Ids(screenX(40)), (std::vector<int>{701, 702, 601}));
}

TEST_F(ObjectPickerTest, WhatLiesOverAnOceanComesBeforeIt) {
    // A current flows in the ocean: its pick band, or its name along it, is
    // what a click there opens, though the ocean weighs more. A grid line
    // over the ocean keeps the ranking by weight.
    struct Case {
        // The kind also decides how the upper object is made: kPickGeometry gives a real square,
        // the others a FixedHit, for which the area field is not used. By weight the ocean, with
        // 16, would come first in each case.
        const char* what;
        int id;
        int kind;
        bool area;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"the current's pick band", 901, kPickGeometry, false, {901, 801}},
        {"the current's name", 901, kPickCaption3D, false, {901, 801}},
        {"a grid line", 1001, kPickGeneric, false, {801, 1001}},
        {"another area", 901, kPickGeometry, true, {801, 901}},
    };
    for (const Case& c : cases) {
        // A new picker for each case, so that neither the shapes nor the last click of the case
        // before have a say.
        m_Picker = std::make_unique<CObjectPicker>(Camera(), &m_Tuning);
        Geometry("ocean", Ogre::Vector3(0, 0, kGlobe), {801})->SetArea(true);
        if (c.kind == kPickGeometry) {
            Geometry("over", Ogre::Vector3(0, 0, kGlobe + 5), {c.id})->SetArea(c.area);
        } else {
            m_Picker->AddObject(std::make_shared<FixedHit>(c.id, c.kind, Ogre::Vector3(0, 0, kGlobe + 5)));
        }
        EXPECT_EQ(Ids(), c.expected) << c.what;
        // The next case uses the same names, and Ogre refuses a second entity or node under a name
        // in use. A case with a FixedHit makes no "over" entity, hence the checks before
        // destroying.
        for (const char* name : {"ocean", "over"}) {
            if (SceneManager()->hasEntity(name)) SceneManager()->destroyEntity(name);
            if (SceneManager()->hasSceneNode(std::string("node_") + name))
                SceneManager()->destroySceneNode(std::string("node_") + name);
        }
    }
}

TEST_F(ObjectPickerTest, OverlappingAreasOfOneTypeGoByTheNearestPlace) {
    // One outline for two lakes; the smaller lake's place lies farther off.
    for (const auto& [name, id] : {std::pair{"near", 505}, std::pair{"far", 506}})
        Geometry(name, Ogre::Vector3(0, 0, kGlobe), {id})->SetArea(true);
    // The outlines are the same, so size alone would put 506 (size 2) before 505 (size 5). The
    // click is on the +z axis, 1 degree from the place of 505 and 20 degrees from that of 506, and
    // this goes before size.
    EXPECT_EQ(Ids(), (std::vector<int>{505, 506}));
    // Without their places in the database, the smaller first as before.
    m_Picker.reset();
    m_Picker = std::make_unique<CObjectPicker>(Camera(), &m_Tuning);
    for (const auto& [name, id] : {std::pair{"big", 501}, std::pair{"small", 502}})
        Geometry(name, Ogre::Vector3(0, 0, kGlobe), {id})->SetArea(true);
    EXPECT_EQ(Ids(), (std::vector<int>{502, 501}));
}

TEST_F(ObjectPickerTest, SphereObjectsGoOnlyWherePlacesHaveNoPickObject) {
    // Made here: the spheres read only the group's records.
    CEarthObjectsGroup group;
    // Three records for three outcomes: 501 has a shape and no billboard and gets no sphere, 101
    // has a shape but also a billboard and gets one, 504 has no shape and gets one.
    EarthObject withGeometry;
    withGeometry.m_nObjectID = 501;
    EarthObject marked = withGeometry;
    marked.m_nObjectID = 101;
    marked.m_bHasBillboard = true;
    EarthObject plain;
    plain.m_nObjectID = 504;
    group.GetObjects() = {withGeometry, marked, plain};
    Geometry("g501", Ogre::Vector3::ZERO, {501});
    Geometry("g101", Ogre::Vector3::ZERO, {101});
    const auto spheres = m_Picker->CreateSphereObjects(group);
    ASSERT_EQ(spheres.size(), 2u);
    EXPECT_EQ(*spheres[0]->ids.begin(), 101);
    EXPECT_EQ(*spheres[1]->ids.begin(), 504);
    // The first call has registered its spheres, so a second one finds nothing to add, not even
    // for the record with the billboard.
    EXPECT_TRUE(m_Picker->CreateSphereObjects(group).empty());
}

}  // namespace
