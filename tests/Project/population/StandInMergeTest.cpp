// The stand-in buildings and deer of the content builder, loaded as scene
// files and merged by the managers the way the theme loaders set them up.
#include "Engine/SceneLoader.h"
#include "Project/population/EarthEntitiesManager.h"
#include "content/tools/PopulationBuilder.h"
#include "tests/support/OgreFixture.h"

#include <OgreEntity.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>

#include <regex>
#include <set>

namespace {

using testing_support::OgreTest;

// Checks that merging many small entities loses none of them and gives coarser geometry at each
// further detail level. A test generates a scene, LoadInto writes it out, loads it and hands the
// manager the LOD0 entities alone, and CreateGeometry then fills m_LODEntities, one list per
// level, and m_Records, one entry per source. The tests read those members directly and compare
// levels through IndexTotal. Settings go on the manager before CreateGeometry, because the checks
// look at what that call built.
class StandInMergeTest : public OgreTest {
protected:
    // Loads the scene and hands the entities whose names match to the manager.
    size_t LoadInto(const ScenePack::Scene& scene, const std::string& file, const std::regex& pattern,
                    EarthEntitiesManager& manager) {
        std::string bytes;
        // EXPECT rather than ASSERT: GoogleTest's ASSERT macros return without a value, which a
        // function returning size_t cannot do.
        EXPECT_TRUE(scene.SerializeToString(&bytes));
        WriteResource(file, bytes);
        MountResources();
        m_Loader.SetResourceGroup(kGroup);
        m_Loader.Load(file, SceneManager());
        // The matches are gathered first and handed over after the loops, so nothing AddEntity
        // does to the scene can disturb the containers being walked. regex_match tests the whole
        // name: Build_House_001_LOD0 fits the buildings' pattern, Build_House_001_LOD1 does not.
        std::vector<Ogre::Entity*> matching;
        for (const auto& [name, node] : m_Loader.m_LoadedNodes)
            for (Ogre::MovableObject* object : node->getAttachedObjects())
                if (auto* entity = dynamic_cast<Ogre::Entity*>(object); entity && std::regex_match(entity->getName(), pattern))
                    matching.push_back(entity);
        for (Ogre::Entity* entity : matching) manager.AddEntity(entity);
        return matching.size();
    }

    // Reads the first submesh of each entity, so geometry in further submeshes would go uncounted.
    static size_t IndexTotal(const std::vector<Ogre::Entity*>& entities) {
        size_t total = 0;
        for (Ogre::Entity* entity : entities) total += entity->getSubEntity(0)->getSubMesh()->indexData->indexCount;
        return total;
    }

    CSceneLoader m_Loader;
};

TEST_F(StandInMergeTest, BuildingsMergeWithTheirPlainBoxes) {
    content::PopulationOptions options;
    options.buildingsPerCity = 3;
    TuningControl tuning;
    EarthEntitiesManager manager(SceneManager(), &tuning, "Buildings", 2);
    const size_t sources = LoadInto(content::BuildBuildingsScene(options), "buildings_LOD.SSS",
                                    std::regex("Build_.*[0-9]+_LOD0"), manager);
    EXPECT_EQ(sources, 3 * content::PopulationCities().size());
    manager.SetRenderQueueGroup(53);
    manager.m_UseLODs = true;
    manager.CreateGeometry("Build_EEM_");

    // Sixty buildings of one material: three groups of 20.
    EXPECT_EQ(manager.m_LODEntities[0].size(), 3u);
    EXPECT_EQ(manager.m_LODEntities[1].size(), manager.m_LODEntities[0].size());
    // The cap and the sum work together: 60 records in three groups of at most 20 mean that each
    // group is exactly full.
    size_t records = 0;
    for (const auto& group : manager.m_Records) {
        EXPECT_LE(group.size(), 20u);
        records += group.size();
    }
    EXPECT_EQ(records, sources);
    EXPECT_FALSE(Log().Contains("Can't find"));
    EXPECT_FALSE(Log().Contains("stays out of the merge"));
    // The plain boxes draw fewer triangles than the detailed buildings.
    EXPECT_LT(IndexTotal(manager.m_LODEntities[1]), IndexTotal(manager.m_LODEntities[0]));
    // Neither level's sources are left in the scene.
    EXPECT_FALSE(SceneManager()->hasEntity("Build_House_001_LOD0"));
    // LOD1 entities never went through AddEntity, as the pattern ends in _LOD0, so their removal
    // is the manager's own work.
    EXPECT_FALSE(SceneManager()->hasEntity("Build_House_001_LOD1"));
    EXPECT_EQ(manager.m_LODEntities[0][0]->getRenderQueueGroup(), 53);
}

TEST_F(StandInMergeTest, DeerMergeWithThreeLevelsOfFallingDetail) {
    content::PopulationOptions options;
    options.deerPerPoint = 2;
    TuningControl tuning;
    EarthEntitiesManager manager(SceneManager(), &tuning, "Animals", 3);
    const size_t sources = LoadInto(content::BuildAnimalsScene(options), "animals_LOD.SSS",
                                    std::regex("(Animals|Coralreef)_.*[0-9]+_LOD0"), manager);
    EXPECT_EQ(sources, 2 * content::PopulationLandPoints().size());
    manager.m_UseLODs = true;
    manager.CreateGeometry("Animals_EEM_");
    EXPECT_EQ(manager.m_LODEntities[2].size(), manager.m_LODEntities[0].size());
    EXPECT_FALSE(Log().Contains("Can't find"));
    const size_t lod0 = IndexTotal(manager.m_LODEntities[0]);
    const size_t lod1 = IndexTotal(manager.m_LODEntities[1]);
    const size_t lod2 = IndexTotal(manager.m_LODEntities[2]);
    // Both comparisons are strict, so two levels sharing the same mesh fail here, which equal
    // group counts would not reveal.
    EXPECT_LT(lod1, lod0);
    EXPECT_LT(lod2, lod1);
    // Every deer stands on the globe's surface.
    for (const auto& group : manager.m_Records)
        for (const EntityRecord& record : group)
            EXPECT_NEAR(record.transform.getTrans().length(), 18550.0f, 1.0f);
}

}  // namespace
