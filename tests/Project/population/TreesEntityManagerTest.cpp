// The tree managers' lower levels: triangles inside an ellipsoid around each
// tree's core go, judged by their vertices or by their centroids; on Intel
// adapters the leaves are ordered from the inside out and drawn without
// depth writes.
#include "Engine/DeviceInfo.h"
#include "Project/population/TreesEntityManager.h"
#include "tests/Project/population/MergeFixtures.h"
#include "tests/Project/population/TreeFixtures.h"
#include "tests/support/OgreFixture.h"

#include <OgrePass.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <memory>

namespace {

using merge_fixtures::MakeColourMaterial;
using testing_support::OgreTest;
using tree_fixtures::MakeTree;

// A tree in a box 2 wide, 2 deep and 2 tall standing on z = 0: with factor 1
// its ellipsoid has radii 1, 1 and 2 around (0, 0, 0).
const Ogre::AxisAlignedBox kTreeBox(-1, -1, 0, 1, 1, 2);
const std::vector<Ogre::Vector3> kTreePoints = {
    // Triangle 0: wholly inside.
    {0, 0, 0.5f}, {0.2f, 0, 0.5f}, {0, 0.2f, 0.5f},
    // Triangle 1: one vertex outside, its centroid inside.
    {0, 0, 0.2f}, {0.1f, 0, 0.2f}, {0.95f, 0.9f, 0.2f},
    // Triangle 2: wholly outside.
    {3, 0, 0}, {3, 1, 0}, {3, 0, 1},
};
const std::vector<std::uint16_t> kTreeTriangles = {0, 1, 2, 3, 4, 5, 6, 7, 8};

class TreesManagerTest : public OgreTest {
protected:
    void SetUp() override {
        OgreTest::SetUp();
        MakeColourMaterial("Leaves", Ogre::ColourValue::Green);
    }
    void TearDown() override {
        m_pManager.reset();
        OgreTest::TearDown();
    }

    TreesEntityManager& Manager() {
        m_pManager = std::make_unique<TreesEntityManager>(SceneManager(), &m_Tuning, "Trees");
        return *m_pManager;
    }

    // The triangles of a record's list, as numbers of the tree's own triangles.
    static std::vector<int> Triangles(const EntityRecord& record, unsigned lod) {
        const std::uint16_t base = record.lodIndices[0].empty() ? 0 : *std::min_element(record.lodIndices[0].begin(), record.lodIndices[0].end());
        std::vector<int> out;
        const auto& list = record.lodIndices[lod];
        for (size_t t = 0; t + 2 < list.size(); t += 3) out.push_back((list[t] - base) / 3);
        return out;
    }

    // Merges the trees given as (name, position, orientation).
    void Merge(TreesEntityManager& manager,
               const std::vector<std::tuple<std::string, Ogre::Vector3, Ogre::Quaternion>>& trees) {
        for (const auto& [name, position, orientation] : trees)
            manager.AddEntity(MakeTree(SceneManager(), name, "Leaves", kTreePoints, kTreeTriangles, kTreeBox, position,
                                       orientation));
        manager.m_UseLODs = true;
        manager.CreateGeometry("Trees_leaves_EEM_");
    }

    TuningControl m_Tuning;
    std::unique_ptr<TreesEntityManager> m_pManager;
};

TEST_F(TreesManagerTest, ThePointsInsideTheEllipsoid) {
    const struct {
        Ogre::Vector3 point;
        float factor;
        bool inside;
    } cases[] = {
        {{0, 0, 0}, 1, true},          {{1, 0, 0}, 1, true},       {{0, -1, 0}, 1, true},
        {{0, 0, 2}, 1, true},          {{0, 0, 2.001f}, 1, false}, {{0.8f, 0.8f, 0}, 1, false},
        {{0, 0, -1}, 1, true},         {{0.5f, 0, 0}, 0.5f, true}, {{0.51f, 0, 0}, 0.5f, false},
        {{0, 0, 0}, 0, false},         {{0, 0, 0}, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point << " factor " << c.factor);
        EXPECT_EQ(TreesEntityManager::IsInsideEllipsoid(c.point, kTreeBox, c.factor), c.inside);
    }
    // A flat box holds only its own plane along the flat axis.
    const Ogre::AxisAlignedBox flat(-1, -1, 0, 1, 1, 0);
    EXPECT_TRUE(TreesEntityManager::IsInsideEllipsoid({0.5f, 0, 0}, flat, 1));
    EXPECT_FALSE(TreesEntityManager::IsInsideEllipsoid({0, 0, 0.1f}, flat, 1));
}

TEST_F(TreesManagerTest, LowerLevelsDropTheTrianglesOfTheCore) {
    m_Tuning.SetParameter("Trees.LOD.1.RadiusFactor", 1.0f);
    m_Tuning.SetParameter("Trees.LOD.2.RadiusFactor", 1.0f);
    m_Tuning.SetParameter("Trees.LOD.2.ReduceByCenters", 1.0f);
    TreesEntityManager& manager = Manager();
    EXPECT_EQ(manager.m_LODReduction[1].radiusFactor, 1.0f);
    EXPECT_TRUE(manager.m_LODReduction[2].reduceByCenters);
    // Placed and turned on the globe: the rules work in the tree's own space.
    const Ogre::Quaternion turned(Ogre::Degree(90), Ogre::Vector3::UNIT_X);
    Merge(manager, {{"Trees_leaves0001", {100, 18550, 40}, turned},
                    {"Trees_leaves0002_noLOD", {120, 18550, 40}, turned},
                    {"Trees_leaves0003", {64, 32, 0}, Ogre::Quaternion::IDENTITY}});
    ASSERT_EQ(manager.m_Records.size(), 1u);
    ASSERT_EQ(manager.m_Records[0].size(), 3u);
    EXPECT_FALSE(manager.m_GroupLOD);
    EXPECT_EQ(manager.m_LODEntities[1], manager.m_LODEntities[0]);
    EXPECT_EQ(manager.m_LODEntities[2], manager.m_LODEntities[0]);
    for (const EntityRecord& record : manager.m_Records[0]) {
        SCOPED_TRACE(record.transform.getTrans());
        EXPECT_EQ(Triangles(record, 0), (std::vector<int>{0, 1, 2}));
        if (record.noLOD) {
            EXPECT_EQ(record.lodIndices[1], record.lodIndices[0]);
            EXPECT_EQ(record.lodIndices[2], record.lodIndices[0]);
            continue;
        }
        // By vertices the triangle with one vertex outside stays; by centroids it goes.
        EXPECT_EQ(Triangles(record, 1), (std::vector<int>{1, 2}));
        EXPECT_EQ(Triangles(record, 2), (std::vector<int>{2}));
    }
}

TEST_F(TreesManagerTest, WithoutFactorsNothingIsRemoved) {
    TreesEntityManager& manager = Manager();
    Merge(manager, {{"Trees_leaves0001", {0, 0, 0}, Ogre::Quaternion::IDENTITY}});
    const EntityRecord& record = manager.m_Records[0][0];
    EXPECT_EQ(record.lodIndices[1], record.lodIndices[0]);
    EXPECT_EQ(record.lodIndices[2], record.lodIndices[0]);
}

TEST_F(TreesManagerTest, OnlyChangesBeyondAHundredthRebuild) {
    m_Tuning.SetParameter("Trees.LOD.1.RadiusFactor", 1.0f);
    TreesEntityManager& manager = Manager();
    Merge(manager, {{"Trees_leaves0001", {0, 0, 0}, Ogre::Quaternion::IDENTITY}});
    EntityRecord& record = manager.m_Records[0][0];
    ASSERT_EQ(Triangles(record, 1), (std::vector<int>{1, 2}));

    // A rebuild would refill the emptied list.
    record.lodIndices[1].clear();
    m_Tuning.SetParameter("Trees.LOD.1.RadiusFactor", 1.005f);
    EXPECT_TRUE(record.lodIndices[1].empty());
    EXPECT_EQ(manager.m_LODReduction[1].radiusFactor, 1.0f);
    m_Tuning.SetParameter("Trees.LOD.1.RadiusFactor", 1.02f);
    EXPECT_EQ(Triangles(record, 1), (std::vector<int>{1, 2}));
    EXPECT_EQ(manager.m_LODReduction[1].radiusFactor, 1.02f);
    // The flag alone rebuilds too.
    m_Tuning.SetParameter("Trees.LOD.1.ReduceByCenters", 1.0f);
    EXPECT_EQ(Triangles(record, 1), (std::vector<int>{2}));
    // And a factor of 0 gives every triangle back.
    m_Tuning.SetParameter("Trees.LOD.1.RadiusFactor", 0.0f);
    EXPECT_EQ(record.lodIndices[1], record.lodIndices[0]);
}

TEST_F(TreesManagerTest, IntelAdaptersGetLeavesFromTheInsideOutWithoutDepthWrites) {
    DeviceInfo::Record intel;
    intel.featureLevel = DeviceInfo::kFeatureLevel11_0;
    intel.vendorId = DeviceInfo::kVendorIntel;
    DeviceInfo::ScopedOverride device(intel);

    m_Tuning.SetParameter("Trees.LOD.1.RadiusFactor", 1.0f);
    TreesEntityManager& manager = Manager();
    manager.SetIntelAdapter(DeviceInfo::Get().vendorId == DeviceInfo::kVendorIntel);
    // Triangles far, near and between, each a small one around its centre.
    const std::vector<Ogre::Vector3> points = {
        {5, 0, 0}, {5.1f, 0, 0}, {5, 0.1f, 0}, {1, 0, 0}, {1.1f, 0, 0}, {1, 0.1f, 0}, {3, 0, 0}, {3.1f, 0, 0}, {3, 0.1f, 0},
    };
    manager.AddEntity(MakeTree(SceneManager(), "Trees_leaves0001", "Leaves", points, kTreeTriangles, kTreeBox,
                               {200, 0, 0}, Ogre::Quaternion(Ogre::Degree(30), Ogre::Vector3::UNIT_Z)));
    manager.m_UseLODs = true;
    manager.CreateGeometry("Trees_leaves_EEM_");
    const EntityRecord& record = manager.m_Records[0][0];
    EXPECT_EQ(Triangles(record, 0), (std::vector<int>{1, 2, 0}));
    // The lower levels keep the order.
    EXPECT_EQ(Triangles(record, 1), (std::vector<int>{1, 2, 0}));

    auto depthWrite = [&] {
        return manager.m_LODEntities[0][0]->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0)->getDepthWriteEnabled();
    };
    EXPECT_FALSE(depthWrite());
    // The flag acts on the entities present at the call.
    manager.SetIntelAdapter(false);
    EXPECT_TRUE(depthWrite());
    manager.SetIntelAdapter(true);
    EXPECT_FALSE(depthWrite());
}

}  // namespace
