// Writes the stand-in population of the sample content into a folder:
//   make_population <out dir> [tiles <N1> .. <N4> <S1> .. <S4> | map <day map>]
// The day imagery, when given, keeps the grass, the buildings and the deer off
// the water. "buildings_LOD.SSS" and "animals_LOD.SSS" with their paint
// pictures "Build_paint.png" and "Deer_paint.png", the forests "trees.SSS" with their
// leaf texture and an empty "trees_helpers.SSS", the four tree caches merged
// from "trees.SSS" on an OGRE root without a window, and the planes:
// "planes.SSS" with their body texture "Planes_livery.png" and the contrails'
// texture "Planes_contrail.png"; the grass "grass.SSS" with its blade,
// lightmap and density textures; and the ships: "ships.SSS" with
// "Ships_paint.png" and the wake "Ship_Waves.png".
#include "content/tools/ContentFiles.h"
#include "content/tools/GrassBuilder.h"
#include "content/tools/PlanesBuilder.h"
#include "content/tools/PopulationBuilder.h"
#include "content/tools/ShipsBuilder.h"
#include "content/tools/TreesBuilder.h"

#include <OgreDefaultHardwareBufferManager.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreTextureManager.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <vector>
#include <stdexcept>
#include <string>

namespace {

// Merges "trees.SSS" from the folder and writes the caches beside it.
void WriteTreeCaches(const std::string& folder) {
    auto logs = std::make_unique<Ogre::LogManager>();
    logs->createLog("make_population.log", true, false, true);
    auto root = std::make_unique<Ogre::Root>("", "", "");
    auto buffers = std::make_unique<Ogre::DefaultHardwareBufferManager>();
    auto textures = std::make_unique<Ogre::DefaultTextureManager>();
    Ogre::MaterialManager::getSingleton().initialise();
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.createResourceGroup("Trees");
    groups.addResourceLocation(folder, "FileSystem", "Trees");
    groups.initialiseResourceGroup("Trees");
    Ogre::SceneManager* scene = root->createSceneManager(Ogre::DefaultSceneManagerFactory::FACTORY_TYPE_NAME, "Main");
    content::BuildTreeCaches(scene, "Trees", folder);
    root->destroySceneManager(scene);
    // The textures go before the root, as the root's resource groups must
    // outlive them; the root before the buffers its meshes hold.
    textures->removeAll();
    textures.reset();
    root.reset();
    buffers.reset();
}

}  // namespace

int main(int argc, char** argv) {
    const bool tiles = argc == 11 && std::string(argv[2]) == "tiles";
    const bool map = argc == 4 && std::string(argv[2]) == "map";
    if (argc != 2 && !tiles && !map) {
        std::fprintf(stderr, "usage: make_population <out dir> [tiles <N1> .. <N4> <S1> .. <S4> | map <day map>]\n");
        return 2;
    }
    const std::string out = argv[1];
    try {
        std::optional<content::Image> day;
        if (tiles || map) day = content::LoadDayImagery(std::vector<std::string>(argv + 2, argv + argc));
        auto write = [&](const std::string& name, const ScenePack::Scene& scene) {
            std::string bytes;
            if (!scene.SerializeToString(&bytes)) throw std::runtime_error("cannot serialise " + name);
            content::WriteFileAtomically(out + "/" + name, bytes);
        };
        write("buildings_LOD.SSS", content::BuildBuildingsScene({}, day ? &*day : nullptr));
        content::SavePngAtomically(content::BuildingsPaint(), out + "/" + content::kBuildingsPaintTexture);
        write("animals_LOD.SSS", content::BuildAnimalsScene({}, day ? &*day : nullptr));
        content::SavePngAtomically(content::DeerPaint(), out + "/" + content::kDeerPaintTexture);
        write("trees.SSS", content::BuildTreesScene());
        content::WriteFileAtomically(out + "/trees_helpers.SSS", "");
        content::SavePngAtomically(content::LeafImage(), out + "/" + content::kLeafTexture, true);
        WriteTreeCaches(out);
        write("planes.SSS", content::BuildPlanesScene());
        content::SavePng(content::BuildPlanesLivery(), out + "/" + content::kPlanesLiveryTexture);
        content::SavePng(content::BuildPlanesContrail(), out + "/" + content::kPlanesContrailTexture, true);
        write("grass.SSS", content::BuildGrassScene());
        content::SavePngAtomically(content::GrassBladeImage(), out + "/" + content::kGrassBladeTexture, true);
        content::SavePngAtomically(content::GrassLightImage(), out + "/" + content::kGrassLightTexture);
        for (const content::GrassRegion& region : content::GrassRegions())
            content::SavePngAtomically(content::GrassDensityImage(region, day ? &*day : nullptr),
                                       out + "/" + content::GrassDensityTexture(region));
        write("ships.SSS", content::BuildShipsScene());
        content::SavePng(content::BuildShipsPaint(), out + "/" + content::kShipsPaintTexture);
        content::SavePng(content::BuildShipWaves(), out + "/" + content::kShipWavesTexture, true);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_population: %s\n", e.what());
        return 1;
    }
    return 0;
}
