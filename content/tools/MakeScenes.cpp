// Writes the small scene files of the sample content into a folder:
//   make_scenes <out dir> [<folder of the cloud tiles>] [tiles <N1> .. <N4> <S1> .. <S4> | map <day map>]
//               [coast <shore dump>]
// The day imagery and the coastlines (GSHHG's shores dumped by GMT's coast
// module), when given, keep the currents' ribbons off the land.
#include "content/tools/CoastLines.h"
#include "content/tools/ContentFiles.h"
#include "content/tools/DdsWriter.h"
#include "content/tools/CurrentsScene.h"
#include "content/tools/GridScene.h"
#include "content/tools/SkyScenes.h"
#include "content/tools/SmallScenes.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // The coastlines come last.
    std::string shore;
    if (args.size() >= 3 && args[args.size() - 2] == "coast") {
        shore = args.back();
        args.resize(args.size() - 2);
    }
    // The cloud tiles' folder, then the imagery.
    size_t imagery = 1;
    if (args.size() > 1 && args[1] != "tiles" && args[1] != "map") imagery = 2;
    const size_t rest = args.size() - std::min(imagery, args.size());
    const bool tiles = rest == 9 && args[imagery] == "tiles";
    const bool map = rest == 2 && args[imagery] == "map";
    if (args.empty() || (rest != 0 && !tiles && !map)) {
        std::fprintf(stderr,
                     "usage: make_scenes <out dir> [<folder of the cloud tiles>] "
                     "[tiles <N1> .. <N4> <S1> .. <S4> | map <day map>] [coast <shore dump>]\n");
        return 2;
    }
    const std::string out = args[0];
    try {
        std::optional<content::Image> day;
        if (tiles) {
            std::vector<content::Image> parts;
            for (size_t i = imagery + 1; i < args.size(); ++i) parts.push_back(content::LoadImage(args[i]));
            day = content::JoinTiles(parts, 4, content::kImageryTileBorder);
        } else if (map) {
            day = content::LoadImage(args[imagery + 1]);
        }
        // Each scene with its pictures beside it as files: the scene loader
        // takes a picture file before the copy embedded in the scene. A
        // scene whose pictures are large leaves the copies out, which would
        // only lengthen its unpacking and parse at every start.
        auto write = [&](const std::string& name, ScenePack::Scene scene, bool embedPictures = true) {
            for (const ScenePack::TextureImage& image : scene.images())
                content::WriteFileAtomically(out + "/" + image.name(), image.data());
            if (!embedPictures) scene.clear_images();
            std::string bytes;
            if (!scene.SerializeToString(&bytes)) throw std::runtime_error("cannot serialise " + name);
            content::WriteFileAtomically(out + "/" + name, bytes);
        };
        write("sun.SSS", content::BuildSunScene());
        write("atmosphere.SSS", content::BuildAtmosphereScene());
        write("poles_letters.SSS", content::BuildPoleLettersScene());
        write("grid.SSS", content::BuildGridScene());
        const content::Image clouds =
            imagery == 2 ? content::CloudCoverFromTiles(args[1]) : content::GeneratedCloudCover(1024, 512);
        write("clouds.SSS", content::BuildCloudsScene(clouds), false);
        // The cloud layer is the largest picture a start loads after the
        // globe's maps: with its mip chain made here, it loads without
        // decoding or mip generation. Its clouds are white, so the cover
        // alone goes in, one byte a pixel: as small as BC3, and far cheaper
        // to sample on a software rasterizer, which decodes blocks per sample.
        content::WriteFileAtomically(out + "/Clouds01.dds", content::EncodeLuminanceDds(clouds));
        std::optional<content::CoastLines> coast;
        if (!shore.empty()) coast.emplace(content::ParseSegments(content::ReadWholeFile(shore)));
        write("currents.SSS",
              content::BuildCurrentsScene(content::MajorCurrents(), day ? &*day : nullptr, coast ? &*coast : nullptr));
        // The sky boxes of a dark generated sky, in every build: the sky
        // cannot start without "Space01" to "Space03".
        // Neither the boxes nor the low-quality sphere hold stars: the star
        // field draws them as sharp points in either quality.
        const content::GeneratedSkyScenes skyScenes = content::BuildGeneratedSkyScenes();
        for (const auto& [name, scene] : {std::pair{std::string("space.SSS"), &skyScenes.boxes},
                                          std::pair{std::string("space_low.SSS"), &skyScenes.low}}) {
            write(name, scene->scene);
            for (const auto& [file, image] : scene->images) {
                content::SavePngAtomically(image, out + "/" + file);
                // Beside the PNG, the same pixels with their mip chain: no
                // decoding and no mip generation at start. Uncompressed, so
                // that the faint glow of the sky keeps its exact colours.
                const std::string base = file.substr(0, file.rfind('.'));
                content::WriteFileAtomically(out + "/" + base + ".dds", content::EncodeUncompressedDds(image));
            }
        }
        for (const std::string& name : content::EmptySceneFiles()) content::WriteFileAtomically(out + "/" + name, "");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_scenes: %s\n", e.what());
        return 1;
    }
    return 0;
}
