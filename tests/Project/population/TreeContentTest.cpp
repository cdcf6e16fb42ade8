// The stand-in forests: a small one merged into the four tree caches as the
// content builder does, and the caches loaded back into the tree managers.
#include "Engine/SceneLoader.h"
#include "Project/population/TreesEntityManager.h"
#include "content/tools/ContentImage.h"
#include "content/tools/TreesBuilder.h"
#include "tests/support/OgreFixture.h"

#include <OgreEntity.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

namespace {

using testing_support::OgreTest;

class TreeContentTest : public OgreTest {
protected:
    void SetUp() override {
        OgreTest::SetUp();
        // Without a render system there is no texture manager: one for the test.
        if (!Ogre::TextureManager::getSingletonPtr()) m_pTextures = std::make_unique<Ogre::DefaultTextureManager>();
    }
    void TearDown() override {
        m_Managers.clear();
        if (m_pTextures) m_pTextures->removeAll();
        m_pTextures.reset();
        OgreTest::TearDown();
    }

    template <class Manager, class... Args>
    Manager* Loaded(const std::string& file, const std::string& material, Args... args) {
        auto manager = std::make_unique<Manager>(SceneManager(), &m_Tuning, args...);
        Manager* raw = manager.get();
        EXPECT_TRUE(raw->LoadCache((ResourceDir() / file).string(), material, m_Loader)) << file;
        m_Managers.push_back(std::move(manager));
        return raw;
    }

    static size_t Records(const EarthEntitiesManager& manager) {
        size_t count = 0;
        for (const auto& group : manager.m_Records) count += group.size();
        return count;
    }

    // A record's triangles as sorted index triples.
    static std::vector<std::array<std::uint16_t, 3>> TriangleSet(const std::vector<std::uint16_t>& list) {
        std::vector<std::array<std::uint16_t, 3>> out;
        for (size_t t = 0; t + 2 < list.size(); t += 3) out.push_back({list[t], list[t + 1], list[t + 2]});
        std::sort(out.begin(), out.end());
        return out;
    }

    std::unique_ptr<Ogre::DefaultTextureManager> m_pTextures;
    TuningControl m_Tuning;
    CSceneLoader m_Loader;
    std::vector<std::unique_ptr<EarthEntitiesManager>> m_Managers;
};

TEST_F(TreeContentTest, ASmallForestGoesIntoTheFourCachesAndComesBack) {
    content::TreesOptions options;
    options.treesPerArea = 2;
    const size_t trees = 2 * content::ForestAreas().size();
    std::string scene;
    ASSERT_TRUE(content::BuildTreesScene(options).SerializeToString(&scene));
    WriteResource("trees.SSS", scene);
    WriteResource(content::kLeafTexture, content::EncodePng(content::LeafImage()));
    MountResources();
    m_Loader.SetResourceGroup(kGroup);

    const auto start = std::chrono::steady_clock::now();
    content::BuildTreeCaches(SceneManager(), kGroup, ResourceDir().string());
    const auto merged = std::chrono::steady_clock::now();
    // Nothing of the tree scene is left once its layers are written.
    EXPECT_EQ(SceneManager()->getMovableObjects("Entity").size(), 0u);

    // What the program reads.
    content::SetTreeTuning(m_Tuning);
    auto* crowns = Loaded<TreesEntityManager>("TreesCrowns.bin", "TreeCrown", std::string("Trees"));
    auto* intel = Loaded<TreesEntityManager>("TreesCrownsIntel.bin", "TreeCrown", std::string("Trees"));
    auto* branches = Loaded<TreesEntityManager>("TreesBranches.bin", "TreeCrown", std::string("Trees"));
    auto* trunks = Loaded<EarthEntitiesManager>("TreesTrunks.bin", "TreeTrunk", std::string("Trunks"), 3u);
    const auto loaded = std::chrono::steady_clock::now();
    RecordProperty("merge_ms", std::chrono::duration_cast<std::chrono::milliseconds>(merged - start).count());
    RecordProperty("load_ms", std::chrono::duration_cast<std::chrono::milliseconds>(loaded - merged).count());
    if (HasFailure()) return;

    for (const EarthEntitiesManager* manager : {static_cast<EarthEntitiesManager*>(crowns), static_cast<EarthEntitiesManager*>(intel),
                                                static_cast<EarthEntitiesManager*>(branches), trunks})
        EXPECT_EQ(Records(*manager), trees);

    // The crowns share their meshes across levels, thinned tree by tree.
    EXPECT_FALSE(crowns->m_GroupLOD);
    EXPECT_EQ(crowns->m_LODEntities[2], crowns->m_LODEntities[0]);
    size_t thinned = 0;
    for (const auto& group : crowns->m_Records)
        for (const EntityRecord& record : group) {
            EXPECT_LE(record.lodIndices[2].size(), record.lodIndices[0].size());
            thinned += record.lodIndices[2].size() < record.lodIndices[0].size();
        }
    EXPECT_EQ(thinned, trees);
    // The branches lose their inner quads at LOD 1.
    EXPECT_LT(branches->m_Records[0][0].lodIndices[1].size(), branches->m_Records[0][0].lodIndices[0].size());

    // The Intel crowns hold the same triangles, in another order.
    ASSERT_EQ(intel->m_Records.size(), crowns->m_Records.size());
    size_t reordered = 0;
    for (size_t g = 0; g < crowns->m_Records.size(); ++g)
        for (size_t r = 0; r < crowns->m_Records[g].size(); ++r) {
            const auto& plain = crowns->m_Records[g][r].lodIndices[0];
            const auto& sorted = intel->m_Records[g][r].lodIndices[0];
            EXPECT_EQ(TriangleSet(sorted), TriangleSet(plain));
            reordered += sorted != plain;
        }
    EXPECT_GT(reordered, 0u);

    // The trunks have a mesh per level; the plain trunk draws fewer triangles.
    EXPECT_TRUE(trunks->m_GroupLOD);
    EXPECT_NE(trunks->m_LODEntities[1][0], trunks->m_LODEntities[0][0]);
    EXPECT_LT(trunks->m_Records[0][0].lodIndices[1].size(), trunks->m_Records[0][0].lodIndices[0].size());

    // The leaf texture came through the texture search; the alpha rejection with it.
    Ogre::Pass* pass = crowns->m_LODEntities[0][0]->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0);
    ASSERT_NE(pass->getTextureUnitState("Diffuse"), nullptr);
    EXPECT_EQ(pass->getTextureUnitState("Diffuse")->getTextureName(), content::kLeafTexture);
    EXPECT_EQ(pass->getAlphaRejectFunction(), Ogre::CMPF_GREATER);
    EXPECT_EQ(pass->getAlphaRejectValue(), 128);
    EXPECT_NE(crowns->m_LODEntities[0][0]->getSubEntity(0)->getMaterialName(), "TreeCrown");
}

}  // namespace
