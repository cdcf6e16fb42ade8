// Filling the three tree layers of the sample forests: from the four prepared
// caches, against merging "trees.SSS" as the program does without them. On
// OGRE's software buffers (no render system); run by hand, not a test:
//   population_tree_benchmark
#include "Engine/SceneLoader.h"
#include "Project/population/TreesEntityManager.h"
#include "content/tools/ContentImage.h"
#include "content/tools/TreesBuilder.h"
#include "tests/support/OgreFixture.h"
#include "tests/support/TestSupport.h"

#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreTextureManager.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using testing_support::OgreHarness;
using testing_support::OgreMode;

// Times two ways of getting the same tree layers: merging the scene file, and loading the caches
// made from it. Both benchmarks call TheForest before their timed loop, so generating the files
// and building the caches stays out of the figures. They share its scene manager and resource
// group, while each has its own tuning.
constexpr const char* kGroup = "Bench";

// The sample content's forests and their caches, once per run.
struct Forest {
    testing_support::TempDir folder;
    Ogre::SceneManager* scene = nullptr;
    std::unique_ptr<Ogre::DefaultTextureManager> textures;

    // The order matters: the files are on disk before the folder becomes a resource location, and
    // the group is initialised before the caches are built from it. The texture manager comes
    // early because no render system supplies one here.
    Forest() {
        scene = OgreHarness::Get(OgreMode::Headless).Root().createSceneManager(
            Ogre::DefaultSceneManagerFactory::FACTORY_TYPE_NAME, "Main");
        textures = std::make_unique<Ogre::DefaultTextureManager>();
        std::string bytes;
        content::BuildTreesScene().SerializeToString(&bytes);
        testing_support::WriteFile(folder.Path() / "trees.SSS", bytes);
        testing_support::WriteFile(folder.Path() / content::kLeafTexture, content::EncodePng(content::LeafImage()));
        auto& groups = Ogre::ResourceGroupManager::getSingleton();
        groups.addResourceLocation(folder.Path().string(), "FileSystem", kGroup);
        groups.initialiseResourceGroup(kGroup);
        content::BuildTreeCaches(scene, kGroup, folder.Path().string());
    }
};

// Built on the first call and never deleted, so its destructor cannot run at exit after the OGRE
// objects it relies on are gone.
Forest& TheForest() {
    static Forest* forest = new Forest();
    return *forest;
}

void BM_MergeTreeScene(benchmark::State& state) {
    Forest& forest = TheForest();
    TuningControl tuning;
    content::SetTreeTuning(tuning);
    for (auto _ : state) {
        // The layers live for one pass, so their destruction is timed along with the merge.
        content::TreeLayers layers = content::MergeTreeScene(forest.scene, &tuning, kGroup, false);
        benchmark::DoNotOptimize(layers.crowns->m_Records.size());
    }
}
BENCHMARK(BM_MergeTreeScene)->Unit(benchmark::kMillisecond);

void BM_LoadTreeCaches(benchmark::State& state) {
    Forest& forest = TheForest();
    TuningControl tuning;
    content::SetTreeTuning(tuning);
    const std::string folder = forest.folder.Path().string() + "/";
    for (auto _ : state) {
        // A new loader and new managers on each pass, so no pass starts from the records of the
        // one before; constructing and destroying them counts in the time.
        CSceneLoader loader;
        loader.SetResourceGroup(kGroup);
        TreesEntityManager crowns(forest.scene, &tuning, "Trees"), intel(forest.scene, &tuning, "Trees"),
            branches(forest.scene, &tuning, "Trees");
        EarthEntitiesManager trunks(forest.scene, &tuning, "Trunks", 3);
        // The chain stops at the first cache that is refused, and the later ones are then not
        // loaded.
        const bool all = crowns.LoadCache(folder + "TreesCrowns.bin", "TreeCrown", loader) &&
                         intel.LoadCache(folder + "TreesCrownsIntel.bin", "TreeCrown", loader) &&
                         branches.LoadCache(folder + "TreesBranches.bin", "TreeCrown", loader) &&
                         trunks.LoadCache(folder + "TreesTrunks.bin", "TreeTrunk", loader);
        // Marks the run as failed, as a partial load would otherwise pass for a fast one.
        if (!all) state.SkipWithError("a cache was refused");
    }
}
BENCHMARK(BM_LoadTreeCaches)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
