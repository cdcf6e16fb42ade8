// Writes the small scene files of the sample content into a folder:
//   make_scenes <out dir> [<folder of the cloud tiles>]
#include "content/tools/ContentFiles.h"
#include "content/tools/GridScene.h"
#include "content/tools/SkyScenes.h"
#include "content/tools/SmallScenes.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make_scenes <out dir> [<folder of the cloud tiles>]\n");
        return 2;
    }
    const std::string out = argv[1];
    try {
        // Each scene with its pictures beside it as files: the scene loader
        // takes a picture file before the copy embedded in the scene.
        auto write = [&](const std::string& name, const ScenePack::Scene& scene) {
            std::string bytes;
            if (!scene.SerializeToString(&bytes)) throw std::runtime_error("cannot serialise " + name);
            content::WriteFileAtomically(out + "/" + name, bytes);
            for (const ScenePack::TextureImage& image : scene.images())
                content::WriteFileAtomically(out + "/" + image.name(), image.data());
        };
        write("sun.SSS", content::BuildSunScene());
        write("atmosphere.SSS", content::BuildAtmosphereScene());
        write("poles_letters.SSS", content::BuildPoleLettersScene());
        write("grid.SSS", content::BuildGridScene());
        write("clouds.SSS", content::BuildCloudsScene(argc == 3 ? content::CloudCoverFromTiles(argv[2])
                                                                : content::GeneratedCloudCover(1024, 512)));
        // The sky boxes of a dark generated sky, in every build: the sky
        // cannot start without "Space01" to "Space03".
        const content::Image sky = content::GeneratedStarField(1536, 512);
        for (const auto& [name, scene] : {std::pair{std::string("space.SSS"), content::BuildSpaceScene(sky, "Space")},
                                          std::pair{std::string("space_low.SSS"), content::BuildLowSpaceScene(sky, "Space")}}) {
            write(name, scene.scene);
            for (const auto& [file, image] : scene.images) content::SavePngAtomically(image, out + "/" + file);
        }
        for (const std::string& name : content::EmptySceneFiles()) content::WriteFileAtomically(out + "/" + name, "");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_scenes: %s\n", e.what());
        return 1;
    }
    return 0;
}
