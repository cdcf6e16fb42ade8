// Stand-in forests for the tree layers: low-poly trees over a few forest areas
// of the globe, and the prepared caches the program reads them from, made by
// merging the tree scene as the program itself would without them.
#pragma once

#include "Engine/Scene/Scene.pb.h"
#include "content/tools/ContentImage.h"
#include "content/tools/PopulationBuilder.h"

#include <memory>
#include <string>
#include <vector>

class EarthEntitiesManager;
class TreesEntityManager;
class TuningControl;

namespace Ogre {
class SceneManager;
}

namespace content {

// The forest areas the trees stand in.
const std::vector<GeoPoint>& ForestAreas();

// Trees per forest area; 0 takes the sample content's count.
struct TreesOptions {
    int treesPerArea = 0;
};

// The leaf texture of the crowns and branches; its alpha is 0 or 255, for
// alpha rejection.
extern const char* const kLeafTexture;
Image LeafImage();

// "trees.SSS": per tree a crown "Trees_leavesNNNN" (two tiers of cones and a
// small one inside), its branches "Trees_branchesNNNN" (three crossed quads
// and two small ones at the core) in the leaf material,
// and its trunk "Trees_barksN_LOD0" (a cylinder) with a plainer "_LOD1".
ScenePack::Scene BuildTreesScene(const TreesOptions& options = {});

// The level-of-detail tuning the caches are built with; "values.txt" carries
// the same values, so the program keeps the levels the caches hold.
void SetTreeTuning(TuningControl& tuning);

// The three merged tree layers.
struct TreeLayers {
    std::unique_ptr<TreesEntityManager> crowns, branches;
    std::unique_ptr<EarthEntitiesManager> trunks;
    TreeLayers();
    TreeLayers(TreeLayers&&) noexcept;
    ~TreeLayers();
};

// Loads "trees.SSS" from the resource group into the scene manager and
// merges its crowns, branches and trunks as the program does without caches
// (the crowns for an Intel adapter when intel). Needs the templates
// "TreeCrown" and "TreeTrunk" (BuildTreeCaches makes them when missing).
TreeLayers MergeTreeScene(Ogre::SceneManager* sceneManager, TuningControl* tuning, const std::string& group,
                          bool intel);

// Loads "trees.SSS" from the resource group into the scene manager, merges
// its three layers as the program does when it has no caches, and writes
// "TreesCrowns.bin", "TreesCrownsIntel.bin" (the crowns merged for Intel
// adapters, from a second load), "TreesBranches.bin" and "TreesTrunks.bin"
// into the folder. Needs an OGRE root with a hardware buffer manager and a
// texture manager. Makes the templates "TreeCrown", "TreeTrunk" and the
// scene loader's when they are missing. Throws std::runtime_error on failure.
void BuildTreeCaches(Ogre::SceneManager* sceneManager, const std::string& group, const std::string& folder);

}  // namespace content
