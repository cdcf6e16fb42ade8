// The merge of many small entities into a few meshes, the level-of-detail
// choice and the culling against the frustum and the globe.
#include "Project/population/EarthEntitiesManager.h"
#include "tests/Project/population/MergeFixtures.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreSubEntity.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using merge_fixtures::MakeColourMaterial;
using merge_fixtures::MakeEntity;
using merge_fixtures::MeshOptions;
using testing_support::OgreTest;

// Keeps one manager at a time in m_pManager, built by Manager() over the scene of OgreTest. The
// tests feed it source entities, call CreateGeometry and then read its lists directly, so renaming
// or reordering those members shows up here.
class EntitiesManagerTest : public OgreTest {
protected:
    void SetUp() override {
        OgreTest::SetUp();
        MakeColourMaterial("Mat_A", Ogre::ColourValue::Red);
        MakeColourMaterial("Mat_B", Ogre::ColourValue::Green);
        MakeColourMaterial("Mat_C", Ogre::ColourValue::Blue);
    }
    void TearDown() override {
        // The manager goes before the base class takes the scene down, because its destructor
        // removes merged entities and nodes from that scene.
        m_pManager.reset();
        OgreTest::TearDown();
    }

    // Replaces the manager of an earlier call, so a reference returned before is dead afterwards.
    // A null tuning means the fixture's own m_Tuning, not "none"; a manager without tuning has to
    // be constructed directly, as the first test does.
    EarthEntitiesManager& Manager(unsigned lods = 2, TuningControl* tuning = nullptr) {
        m_pManager = std::make_unique<EarthEntitiesManager>(SceneManager(), tuning ? tuning : &m_Tuning, "Test", lods);
        return *m_pManager;
    }

    // The vertex positions of a merged entity's buffer.
    static std::vector<Ogre::Vector3> Positions(Ogre::Entity* entity, std::vector<Ogre::Vector3>* normals = nullptr) {
        // Reads the first submesh only and expects it to own its vertex data, with everything in
        // buffer 0.
        Ogre::VertexData* data = entity->getSubEntity(0)->getSubMesh()->vertexData;
        auto buffer = data->vertexBufferBinding->getBuffer(0);
        // The stride comes from the buffer, so whatever follows the position and normal in a
        // vertex is stepped over.
        const size_t size = buffer->getVertexSize();
        const auto* bytes = static_cast<const unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
        std::vector<Ogre::Vector3> out;
        for (size_t v = 0; v < data->vertexCount; ++v) {
            // A vertex starts with three floats of position and three of normal; a merged layout
            // in another order would be misread here without an error.
            const auto* f = reinterpret_cast<const float*>(bytes + v * size);
            out.emplace_back(f[0], f[1], f[2]);
            if (normals) normals->emplace_back(f[3], f[4], f[5]);
        }
        buffer->unlock();
        return out;
    }

    // One size for each group in m_Records, sorted so that a test can compare them without knowing
    // in which order the groups were made.
    std::vector<size_t> GroupSizes() const {
        std::vector<size_t> sizes;
        for (const auto& group : m_pManager->m_Records) sizes.push_back(group.size());
        std::sort(sizes.begin(), sizes.end());
        return sizes;
    }

    // Declared before m_pManager and so destroyed after it, since the manager is handed this
    // object's address.
    TuningControl m_Tuning;
    std::unique_ptr<EarthEntitiesManager> m_pManager;
};

TEST_F(EntitiesManagerTest, TuningLinksSetDistancesOverrideAndOrder) {
    EarthEntitiesManager& manager = Manager(3);
    EXPECT_EQ(manager.m_LODEntities.size(), 3u);
    ASSERT_EQ(manager.m_LODDistances.size(), 3u);
    // These three distances arrive through the tuning control while the manager is constructed;
    // the manager without one, further down, keeps 0 for level 1.
    EXPECT_EQ(manager.m_LODDistances[0], 0.0f);
    EXPECT_EQ(manager.m_LODDistances[1], 30000.0f);
    EXPECT_EQ(manager.m_LODDistances[2], 45000.0f);
    EXPECT_EQ(manager.m_LODOverride, -1.0f);
    EXPECT_TRUE(manager.m_DrawNearestFirst);

    // The first part of the key is the name passed to the manager's constructor, here "Test" from
    // Manager(). The new value reaches the manager inside SetParameter, without a further call.
    m_Tuning.SetParameter("Test.LOD.2.Distance", 1234.0f);
    m_Tuning.SetParameter("Test.LOD.Override", 1.0f);
    // A switch travels as a float. 0.05 is not zero and still reads as false, so the manager
    // decides by a threshold and not by comparing with zero.
    m_Tuning.SetParameter("Test.DrawNearestFirst", 0.05f);
    EXPECT_EQ(manager.m_LODDistances[2], 1234.0f);
    EXPECT_EQ(manager.m_LODOverride, 1.0f);
    EXPECT_FALSE(manager.m_DrawNearestFirst);

    // Without a tuning control nothing arrives.
    EarthEntitiesManager bare(SceneManager(), nullptr, "Bare", 3);
    EXPECT_EQ(bare.m_LODDistances[1], 0.0f);
    // Without tuning the override stays 0, which pins level 0, and not the -1 that leaves the
    // choice to the distance.
    EXPECT_EQ(bare.m_LODOverride, 0.0f);
    EXPECT_TRUE(bare.m_DrawNearestFirst);
}

TEST_F(EntitiesManagerTest, GroupsHoldAtMostTwentyEntitiesAndFewerThan65536Vertices) {
    struct Case {
        const char* what;
        std::vector<size_t> vertices;  // per entity, in order of addition
        std::vector<size_t> groups;    // group sizes, ascending
    };
    // Two limits are told apart. 21 x 3000 = 63000 vertices would fit one mesh, so only the limit
    // of 20 entities splits the first case. 30000 + 35536 = 65536 is one vertex too many, while
    // 30000 + 35535 = 65535 still fits.
    const Case cases[] = {
        {"21 nearby entities of 3000 vertices", std::vector<size_t>(21, 3000), {1, 20}},
        {"20 entities stay one mesh", std::vector<size_t>(20, 3000), {20}},
        {"counts adding to exactly 65536", {30000, 35536}, {1, 1}},
        {"counts adding to 65535", {30000, 35535}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EarthEntitiesManager& manager = Manager();
        for (size_t i = 0; i < c.vertices.size(); ++i) {
            MeshOptions options;
            options.vertices = c.vertices[i];
            // The name holds the index and the case's entity count, such as G0_21. The last two
            // cases both use G0_2 and G1_2, which works only because the merge has destroyed the
            // earlier pair: OGRE refuses a second entity of the same name.
            manager.AddEntity(MakeEntity(SceneManager(), "G" + std::to_string(i) + "_" + std::to_string(c.vertices.size()),
                                         "Mat_A", Ogre::Vector3(static_cast<float>(i), 0, 0), options));
        }
        manager.CreateGeometry("Grp_");
        EXPECT_EQ(GroupSizes(), c.groups);
        for (Ogre::Entity* merged : manager.m_LODEntities[0])
            EXPECT_LT(merged->getSubEntity(0)->getSubMesh()->vertexData->vertexCount, 65536u);
        // The sources are gone with their nodes.
        EXPECT_FALSE(SceneManager()->hasEntity("G0_" + std::to_string(c.vertices.size())));
        EXPECT_FALSE(SceneManager()->hasSceneNode("G0_" + std::to_string(c.vertices.size()) + "_node"));
        // Removes this case's merged entities and meshes, as the next case builds under the same
        // "Grp_" prefix.
        m_pManager.reset();
    }
}

TEST_F(EntitiesManagerTest, NearestEntitiesJoinTheSeed) {
    // N0 stands at x = 1000 and N1 to N20 at 1 to 20. The seed is N20; N19 down to N1 lie 1 to 19
    // away and fill the group to 20, while N0, 980 away, is left for a second group.
    EarthEntitiesManager& manager = Manager();
    // The seed is the last one added; of the others only the 19 nearest fit.
    for (int i = 0; i < 21; ++i)
        manager.AddEntity(MakeEntity(SceneManager(), "N" + std::to_string(i), "Mat_A",
                                     Ogre::Vector3(i == 0 ? 1000.0f : static_cast<float>(i), 0, 0)));
    manager.CreateGeometry("Near_");
    ASSERT_EQ(manager.m_Records.size(), 2u);
    ASSERT_EQ(manager.m_Records[0].size(), 20u);
    ASSERT_EQ(manager.m_Records[1].size(), 1u);
    EXPECT_EQ(manager.m_Records[1][0].transform.getTrans(), Ogre::Vector3(1000, 0, 0));
    // mergedIndex is the position of the record's group in m_Records, not the record's position
    // inside its group.
    EXPECT_EQ(manager.m_Records[1][0].mergedIndex, 1);
    EXPECT_EQ(manager.m_Records[0][0].mergedIndex, 0);
}

TEST_F(EntitiesManagerTest, AnOversizedSeedMergesAloneAndIsLogged) {
    EarthEntitiesManager& manager = Manager();
    manager.AddEntity(MakeEntity(SceneManager(), "Small", "Mat_A", Ogre::Vector3(1, 0, 0)));
    MeshOptions big;
    // Above the limit of 65535 on its own. Being added last, this entity is the seed, so nothing
    // can join it and "Small" ends in a group of its own.
    big.vertices = 70000;
    manager.AddEntity(MakeEntity(SceneManager(), "Big", "Mat_A", Ogre::Vector3::ZERO, big));
    manager.CreateGeometry("Big_");
    EXPECT_EQ(GroupSizes(), (std::vector<size_t>{1, 1}));
    // The group of the first seed has index 0. An oversized entity is logged but still merged with
    // all its vertices, unlike the sources that are refused in a later test.
    EXPECT_EQ(manager.m_LODEntities[0][0]->getSubEntity(0)->getSubMesh()->vertexData->vertexCount, 70000u);
    EXPECT_TRUE(Log().Contains(": Entity \"Big\" has too many vertices (70000)."));
}

TEST_F(EntitiesManagerTest, MaterialsMergeInAscendingNameOrder) {
    EarthEntitiesManager& manager = Manager();
    // Added in the order B, A and expected as A, B, so the order of addition can't explain the
    // result. Both stand at the same place, so it is the material alone that keeps them apart.
    manager.AddEntity(MakeEntity(SceneManager(), "OnB", "Mat_B", Ogre::Vector3::ZERO));
    manager.AddEntity(MakeEntity(SceneManager(), "OnA", "Mat_A", Ogre::Vector3::ZERO));
    manager.CreateGeometry("Mats_");
    ASSERT_EQ(manager.m_LODEntities[0].size(), 2u);
    const std::string first = manager.m_LODEntities[0][0]->getSubEntity(0)->getMaterialName();
    const std::string second = manager.m_LODEntities[0][1]->getSubEntity(0)->getMaterialName();
    // Each merged mesh shows a private copy of its material.
    EXPECT_EQ(first.rfind("Mat_A", 0), 0u) << first;
    EXPECT_NE(first, "Mat_A");
    EXPECT_EQ(second.rfind("Mat_B", 0), 0u) << second;
    // The text given to CreateGeometry starts the merged entity's name; the destructor test looks
    // for leftovers by such a prefix.
    EXPECT_EQ(manager.m_LODEntities[0][0]->getName().rfind("Mats_", 0), 0u);
}

TEST_F(EntitiesManagerTest, MergedVerticesCarryTheNodeTransform) {
    EarthEntitiesManager& manager = Manager();
    Ogre::Entity* a = MakeEntity(SceneManager(), "TA", "Mat_A", Ogre::Vector3(100, 0, 0));
    Ogre::SceneNode* node = a->getParentSceneNode();
    node->setOrientation(Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_Y));
    // The scale must reach the positions but not the length of the normals, which are expected to
    // be of unit length below.
    node->setScale(2, 2, 2);
    Ogre::Entity* b = MakeEntity(SceneManager(), "TB", "Mat_A", Ogre::Vector3(0, 50, 0));
    manager.AddEntity(a);
    manager.AddEntity(b);
    manager.CreateGeometry("Xf_");
    ASSERT_EQ(manager.m_LODEntities[0].size(), 1u);
    std::vector<Ogre::Vector3> normals;
    const auto positions = Positions(manager.m_LODEntities[0][0], &normals);
    // Two quads of four vertices: TB fills 0 to 3 and TA 4 to 7.
    ASSERT_EQ(positions.size(), 8u);
    // The seed (TB) comes first: translated only.
    EXPECT_TRUE(positions[0].positionEquals(Ogre::Vector3(-0.5f, 49.5f, 0)));
    EXPECT_TRUE(normals[0].positionEquals(Ogre::Vector3::UNIT_Z));
    // TA: (-0.5, -0.5, 0) scaled by 2, turned 90 degrees about Y, moved to x 100.
    EXPECT_TRUE(positions[4].positionEquals(Ogre::Vector3(100, -1, 1), 1e-4f)) << positions[4];
    // The quarter turn about Y takes the quad's +Z normal to +X.
    EXPECT_TRUE(normals[4].positionEquals(Ogre::Vector3::UNIT_X, 1e-4f)) << normals[4];

    const auto& records = manager.m_Records[0];
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].transform.getTrans(), Ogre::Vector3(100, 0, 0));
    // Local bounds stay in the source mesh's space: the half size is still 0.5, neither doubled
    // nor turned.
    EXPECT_TRUE(records[1].localBounds.getMaximum().positionEquals(Ogre::Vector3(0.5f, 0.5f, 0.01f), 0.05f))
        << records[1].localBounds;
    EXPECT_TRUE(records[1].worldBounds.getCenter().positionEquals(Ogre::Vector3(100, 0, 0), 1e-3f));
    // World bounds do include the node's scale: a quad one unit high, scaled by 2, is 2 high.
    EXPECT_NEAR(records[1].worldBounds.getSize().y, 2.0f, 0.1f);
    // The second entity's indices are moved past the first's vertices.
    EXPECT_EQ(records[0].lodIndices[0], (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(records[1].lodIndices[0], (std::vector<std::uint16_t>{4, 5, 6, 4, 6, 7}));
    const Ogre::AxisAlignedBox bounds = manager.m_LODEntities[0][0]->getMesh()->getBounds();
    // The union of both quads after their transforms. TA spans -1 to 1 in y and z at x = 100; TB
    // spans -0.5 to 0.5 in x and 49.5 to 50.5 in y. That gives a maximum of (100, 50.5, 1) and a
    // minimum of (-0.5, -1, -1).
    EXPECT_TRUE(bounds.getMaximum().positionEquals(Ogre::Vector3(100, 50.5f, 1), 1e-4f)) << bounds;
    EXPECT_TRUE(bounds.getMinimum().positionEquals(Ogre::Vector3(-0.5f, -1, -1), 1e-4f)) << bounds;
}

TEST_F(EntitiesManagerTest, ChooseLodFollowsOverrideScaleAndDistance) {
    EarthEntitiesManager& manager = Manager(3);
    // With this off ChooseLOD answers 0 whatever the override says, as the end of the test checks.
    manager.m_UseLODs = true;
    struct Case {
        // Zero or more picks a level directly, cut to a whole number: 1.7 gives level 1, and 5,
        // past the three levels, gives 0. A negative value hands the choice to the distance.
        float override;
        // Acts as a factor on the distance when positive: at 0.5 a distance of 50000 counts as
        // 25000 and stays at level 0, and 70000 counts as 35000 and gives level 1. Zero and
        // negative scales leave the distance as it is.
        float scale;
        float distance;
        unsigned lod;
    };
    // The thresholds are 0, 30000 and 45000, and a level starts only beyond its own: 30000 exactly
    // is still level 0, 40000 is level 1 and 50000 is level 2.
    const Case cases[] = {
        {1.7f, 0, 100000, 1},  {5, 0, 100000, 0},    {0, 0, 100000, 0},   {-1, 0, 0, 0},
        {-1, 0, 20000, 0},     {-1, 0, 30000, 0},    {-1, 0, 40000, 1},   {-1, 0, 50000, 2},
        {-1, 0.5f, 50000, 0},  {-1, 0.5f, 70000, 1}, {-1, -1, 40000, 1},  {-1, -1, 50000, 2},
    };
    const Ogre::Vector3 camera(0, 0, 0);
    for (const Case& c : cases) {
        manager.m_LODOverride = c.override;
        EXPECT_EQ(manager.ChooseLOD(c.scale, Ogre::Vector3(c.distance, 0, 0), camera), c.lod)
            << "override " << c.override << " scale " << c.scale << " distance " << c.distance;
    }
    manager.m_UseLODs = false;
    manager.m_LODOverride = 1;
    EXPECT_EQ(manager.ChooseLOD(0, Ogre::Vector3(90000, 0, 0), camera), 0u);
}

TEST_F(EntitiesManagerTest, RecordsBehindTheGlobeAreHidden) {
    const float r = 18600.0f;  // on the surface, just above the culling sphere
    struct Case {
        const char* what;
        Ogre::Vector3 place;
        float halfSize;
        Ogre::Vector3 camera;
        bool visible;
    };
    // For the box at x = 30000 the sight line passes the globe's centre at 30000 x 40000 / 50000 =
    // 24000, clear of a sphere smaller than 18600, so it is not hidden. The box of half size 40000
    // has its centre behind the globe but corners in plain view, so testing the centre alone would
    // hide it wrongly.
    const Case cases[] = {
        {"facing the camera", Ogre::Vector3(0, 0, r), 10, Ogre::Vector3(0, 0, 40000), true},
        {"behind the globe", Ogre::Vector3(0, 0, -r), 10, Ogre::Vector3(0, 0, 40000), false},
        {"nearer than the centre", Ogre::Vector3(30000, 0, 0), 10, Ogre::Vector3(0, 0, 40000), true},
        {"on the far side, a tall corner peeking out", Ogre::Vector3(0, 0, -r), 40000, Ogre::Vector3(0, 0, 40000), true},
        {"camera inside the globe", Ogre::Vector3(0, 0, -r), 10, Ogre::Vector3(0, 0, 100), false},
    };
    for (const Case& c : cases) {
        EntityRecord record;
        record.localBounds = Ogre::AxisAlignedBox(-c.halfSize, -c.halfSize, -c.halfSize, c.halfSize, c.halfSize, c.halfSize);
        record.transform.makeTrans(c.place);
        // AxisAlignedBox::transform works in place, so the world box starts as a copy of the local
        // one, after the transform has been set.
        record.worldBounds = record.localBounds;
        record.worldBounds.transform(record.transform);
        EXPECT_EQ(EarthEntitiesManager::IsRecordVisible(record, c.camera), c.visible) << c.what;
    }
}

// The render priority an object was given (OGRE keeps it without a getter).
struct PriorityOf : Ogre::MovableObject {
    static Ogre::ushort Get(const Ogre::MovableObject* object) {
        // The member is protected, and C++ lets a derived class name it only through itself. The
        // resulting pointer has the type of a member of MovableObject, so it can be applied to any
        // movable object; no PriorityOf is ever created.
        constexpr Ogre::ushort Ogre::MovableObject::*member = &PriorityOf::mRenderQueuePriority;
        return object->*member;
    }
};

// Camera looking down -Z from z = 40000 at the globe's near side.
Ogre::Camera* GlobeCamera(Ogre::SceneManager* scene) {
    // OGRE refuses a second camera of this name, so a test calls this once per scene and fetches
    // the camera by name afterwards.
    Ogre::Camera* camera = scene->createCamera("LodCamera");
    Ogre::SceneNode* node = scene->getRootSceneNode()->createChildSceneNode("LodCameraNode", Ogre::Vector3(0, 0, 40000));
    node->attachObject(camera);
    camera->setNearClipDistance(1);
    // The far side of the globe is about 40000 + 18600 = 58600 away, well inside this distance, so
    // what is hidden there is hidden by the globe and not by the far plane.
    camera->setFarClipDistance(200000);
    camera->setAspectRatio(1);
    camera->setFOVy(Ogre::Degree(60));
    // No frame is rendered in these tests, so the node's derived position has to be brought up to
    // date by hand before the camera is used for culling.
    node->_update(true, false);
    return camera;
}

TEST_F(EntitiesManagerTest, UpdateWritesOnlyVisibleRecordsAndOrdersByDistance) {
    EarthEntitiesManager& manager = Manager();
    const float r = 18600.0f;
    // Mat_A: one entity in front of the globe, one behind it; Mat_B: behind
    // the globe only; Mat_C: nearer to the camera than Mat_A's group.
    manager.AddEntity(MakeEntity(SceneManager(), "Front", "Mat_A", Ogre::Vector3(0, 0, r)));
    manager.AddEntity(MakeEntity(SceneManager(), "Back", "Mat_A", Ogre::Vector3(0, 0, -r)));
    manager.AddEntity(MakeEntity(SceneManager(), "HiddenB", "Mat_B", Ogre::Vector3(0, 0, -r)));
    manager.AddEntity(MakeEntity(SceneManager(), "NearC", "Mat_C", Ogre::Vector3(0, 0, 30000)));
    manager.CreateGeometry("Upd_");
    manager.SetRenderQueueGroup(53);
    ASSERT_EQ(manager.m_LODEntities[0].size(), 3u);
    // Level 0 lists the groups in ascending order of material name, hence A, B, C.
    Ogre::Entity* groupA = manager.m_LODEntities[0][0];
    Ogre::Entity* groupB = manager.m_LODEntities[0][1];
    Ogre::Entity* groupC = manager.m_LODEntities[0][2];

    manager.UpdateLOD(0, GlobeCamera(SceneManager()));
    EXPECT_TRUE(groupA->isVisible());
    EXPECT_FALSE(groupB->isVisible());
    EXPECT_TRUE(groupC->isVisible());
    // Only the front entity's two triangles.
    const Ogre::IndexData* indices = groupA->getSubEntity(0)->getSubMesh()->indexData;
    // The group holds 12 indices in all, two quads of 6. UpdateLOD leaves only those of visible
    // records in the index count.
    ASSERT_EQ(indices->indexCount, 6u);
    const auto* written = static_cast<const std::uint16_t*>(indices->indexBuffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
    // Copied out before the unlock, after which the locked pointer may no longer be read.
    const std::vector<std::uint16_t> front(written, written + 6);
    indices->indexBuffer->unlock();
    // Which of the two records is the front one depends on the seed order, so it is picked by the
    // sign of its z.
    const auto& frontRecord = manager.m_Records[0][0].transform.getTrans().z > 0 ? manager.m_Records[0][0] : manager.m_Records[0][1];
    EXPECT_EQ(front, frontRecord.lodIndices[0]);
    // Nearest first: C, then A.
    EXPECT_EQ(groupC->getRenderQueueGroup(), 53);
    // OGRE draws lower priorities first within a queue group. C, 10000 from the camera, gets 0 and
    // A, further away, gets 1; the priorities swap below when nearest-first is off.
    EXPECT_EQ(PriorityOf::Get(groupC), 0);
    EXPECT_EQ(PriorityOf::Get(groupA), 1);

    manager.m_DrawNearestFirst = false;
    manager.UpdateLOD(0, SceneManager()->getCamera("LodCamera"));
    EXPECT_EQ(PriorityOf::Get(groupA), 0);
    EXPECT_EQ(PriorityOf::Get(groupC), 1);

    // The switch takes effect at the next UpdateLOD, which then hides the groups that were
    // showing.
    manager.m_Enabled = false;
    manager.UpdateLOD(0, SceneManager()->getCamera("LodCamera"));
    EXPECT_FALSE(groupA->isVisible());
    EXPECT_FALSE(groupC->isVisible());
}

TEST_F(EntitiesManagerTest, LowerLodsComeFromTheirOwnEntitiesOrFallBack) {
    EarthEntitiesManager& manager = Manager(3);
    manager.m_UseLODs = true;
    MeshOptions triangle;
    // Three vertices against the four of the full quad, so the counts and indices below tell which
    // geometry a level took.
    triangle.vertices = 3;
    // The lower levels are only created in the scene and never added. CreateGeometry finds them by
    // the name of the LOD0 entity with the level's number in its place.
    MakeEntity(SceneManager(), "House_001_LOD1", "Mat_A", Ogre::Vector3(0, 0, 18600), triangle);
    MakeEntity(SceneManager(), "House_001_LOD2", "Mat_A", Ogre::Vector3(0, 0, 18600), triangle);
    MakeEntity(SceneManager(), "House_002_noLOD_LOD2", "Mat_A", Ogre::Vector3(5, 0, 18600), triangle);
    manager.AddEntity(MakeEntity(SceneManager(), "House_001_LOD0", "Mat_A", Ogre::Vector3(0, 0, 18600)));
    manager.AddEntity(MakeEntity(SceneManager(), "House_002_noLOD_LOD0", "Mat_A", Ogre::Vector3(5, 0, 18600)));
    manager.CreateGeometry("Lod_");

    ASSERT_EQ(manager.m_Records.size(), 1u);
    ASSERT_EQ(manager.m_LODEntities[1].size(), 1u);
    ASSERT_EQ(manager.m_LODEntities[2].size(), 1u);
    const auto& records = manager.m_Records[0];
    // The seed is the last added.
    const EntityRecord& house2 = records[0];
    const EntityRecord& house1 = records[1];
    // The flag follows "noLOD" in the entity's name. It does not stop the merge from gathering
    // lower levels for that entity, as its LOD 2 indices below show.
    EXPECT_TRUE(house2.noLOD);
    EXPECT_FALSE(house1.noLOD);
    // House 1 has its own LOD 1 and 2 (one triangle); house 2 has no LOD 1,
    // so its full geometry stands in there.
    EXPECT_EQ(house2.lodIndices[1], (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(house1.lodIndices[1], (std::vector<std::uint16_t>{4, 5, 6}));
    // Each level has its own mesh and so its own index offsets: house 1 starts at vertex 4 in
    // level 1, after a full quad, but at 3 in level 2, after a triangle.
    EXPECT_EQ(house2.lodIndices[2], (std::vector<std::uint16_t>{0, 1, 2}));
    EXPECT_EQ(house1.lodIndices[2], (std::vector<std::uint16_t>{3, 4, 5}));
    EXPECT_TRUE(Log().Contains(": Can't find House_002_noLOD_LOD1 or it isn't valid."));
    EXPECT_FALSE(SceneManager()->hasEntity("House_001_LOD1"));
    EXPECT_FALSE(SceneManager()->hasEntity("House_002_noLOD_LOD0"));

    // At LOD 1 the group draws from its LOD-1 mesh.
    manager.m_LODOverride = 1;
    manager.UpdateLOD(0, GlobeCamera(SceneManager()));
    EXPECT_FALSE(manager.m_LODEntities[0][0]->isVisible());
    Ogre::Entity* lod1 = manager.m_LODEntities[1][0];
    EXPECT_TRUE(lod1->isVisible());
    EXPECT_EQ(lod1->getSubEntity(0)->getSubMesh()->indexData->indexCount, 9u);
    EXPECT_EQ(lod1->getSubEntity(0)->getSubMesh()->vertexData->vertexCount, 7u);
}

TEST_F(EntitiesManagerTest, LevelsNeverPreparedDrawTheFullGeometry) {
    EarthEntitiesManager& manager = Manager(3);
    manager.AddEntity(MakeEntity(SceneManager(), "Late_001_LOD0", "Mat_A", Ogre::Vector3(0, 0, 18600)));
    manager.CreateGeometry("Late_");
    EXPECT_TRUE(manager.m_LODEntities[1].empty());
    // Set only after CreateGeometry, so levels 1 and 2 were never built. Asking for level 2 must
    // then fall back to level 0 instead of reading an empty list.
    manager.m_UseLODs = true;
    manager.m_LODOverride = 2;
    manager.UpdateLOD(0, GlobeCamera(SceneManager()));
    EXPECT_TRUE(manager.m_LODEntities[0][0]->isVisible());
    EXPECT_EQ(manager.m_LODEntities[0][0]->getSubEntity(0)->getSubMesh()->indexData->indexCount, 6u);
}

TEST_F(EntitiesManagerTest, SourcesTheMergeCannotTakeStayAndAreLogged) {
    EarthEntitiesManager& manager = Manager();
    manager.AddEntity(MakeEntity(SceneManager(), "Good", "Mat_A", Ogre::Vector3::ZERO));
    struct Case {
        const char* name;
        MeshOptions options;
        const char* reason;
    };
    // Each option set departs from a mergeable quad in one respect, so that each refusal has a
    // single cause. In the last, index 9 points past four vertices.
    MeshOptions wide;
    wide.indices32 = true;
    wide.vertices = 4;
    MeshOptions layout;
    layout.withNormals = false;
    layout.vertices = 4;
    MeshOptions started;
    started.vertexStart = 1;
    started.vertices = 4;
    MeshOptions past;
    past.vertices = 4;
    past.indices = {0, 1, 9};
    const Case cases[] = {
        {"Wide", wide, "32-bit indices"},
        {"Layout", layout, "vertex layout differs"},
        {"Started", started, "don't start at 0"},
        {"Past", past, "an index is past its vertices"},
    };
    for (const Case& c : cases) manager.AddEntity(MakeEntity(SceneManager(), c.name, "Mat_A", Ogre::Vector3::ZERO, c.options));
    manager.CreateGeometry("Refuse_");
    // Only "Good" is merged, although all five share its material and place.
    EXPECT_EQ(GroupSizes(), (std::vector<size_t>{1}));
    for (const Case& c : cases) {
        EXPECT_TRUE(Log().Contains(std::string("Entity \"") + c.name + "\" stays out of the merge: ")) << c.name;
        EXPECT_TRUE(Log().Contains(c.reason)) << c.reason;
        // Still in the scene, on its node, drawing as before.
        ASSERT_TRUE(SceneManager()->hasEntity(c.name));
        EXPECT_TRUE(SceneManager()->getEntity(c.name)->isAttached());
    }
}

TEST_F(EntitiesManagerTest, DestructorRemovesMergedEntitiesNodesAndMeshes) {
    {
        EarthEntitiesManager& manager = Manager(3);
        // Must be on before CreateGeometry for the lower levels to be built. These sources have no
        // LOD1 entities, so their full geometry fills level 1 and gives the destructor meshes to
        // remove there too.
        manager.m_UseLODs = true;
        for (int i = 0; i < 3; ++i)
            manager.AddEntity(MakeEntity(SceneManager(), "D" + std::to_string(i) + "_LOD0", "Mat_A", Ogre::Vector3(i, 0, 0)));
        manager.CreateGeometry("Gone_");
        // The same entity twice in the lists is destroyed once.
        manager.m_LODEntities[2].push_back(manager.m_LODEntities[0][0]);
        ASSERT_EQ(manager.m_LODEntities[1].size(), 1u);
    }
    m_pManager.reset();
    for (auto it = Ogre::MeshManager::getSingleton().getResourceIterator(); it.hasMoreElements(); it.moveNext())
        EXPECT_NE(it.peekNextValue()->getName().rfind("Gone_", 0), 0u) << it.peekNextValue()->getName();
    auto nodes = SceneManager()->getRootSceneNode()->getChildren();
    for (Ogre::Node* node : nodes) EXPECT_NE(node->getName().rfind("Gone_", 0), 0u) << node->getName();
}

}  // namespace
