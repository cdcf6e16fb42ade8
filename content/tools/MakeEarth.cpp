// Builds the globe of the sample content from world imagery:
//   make_earth <out dir> <max texture width> tiles <8 tiles N1..N4 S1..S4>
//     day tiles of 90x90 degrees whose alpha is 1 - night lights;
//   make_earth <out dir> <max texture width> maps <day map> <night map>
//     whole-world day and night maps.
// Writes earth.SSS, earth_low.SSS and the continent, ocean and lights textures,
// each as a block-compressed DDS with its mip chain and as a PNG for devices
// that cannot sample compressed textures.
#include "content/tools/ContentFiles.h"
#include "content/tools/ContentImage.h"
#include "content/tools/DdsWriter.h"
#include "content/tools/GlobeBuilder.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: make_earth <out dir> <max width> tiles <N1> <N2> <N3> <N4> <S1> <S2> <S3> <S4>\n"
                 "       make_earth <out dir> <max width> maps <day> <night>\n");
    return 2;
}

// One line per entity: its vertex and triangle counts, for the build log.
void Report(const std::string& file, const ScenePack::Scene& scene) {
    for (const ScenePack::GeomObject& object : scene.objects()) {
        const ScenePack::Mesh& mesh = object.frames(0).meshes(0);
        std::printf("%s: %s, %d vertices, %d triangles\n", file.c_str(), object.properties().name().c_str(),
                    mesh.vertex_count(), mesh.index_count() / 3);
    }
}

void WriteScene(const std::string& path, const ScenePack::Scene& scene) {
    Report(path.substr(path.find_last_of('/') + 1), scene);
    std::string bytes;
    if (!scene.SerializeToString(&bytes)) throw std::runtime_error("cannot serialise " + path);
    content::WriteFileAtomically(path, bytes);
}

// One texture in both forms. The ocean's map and the night lights (as grey)
// are opaque; the continents' day maps keep their alpha, clear at sea.
void SaveTexture(const content::Image& image, const std::string& pathWithoutExtension, bool withAlpha = false) {
    content::SaveDdsAtomically(image, pathWithoutExtension + ".dds",
                               withAlpha ? content::BlockFormat::Bc3 : content::BlockFormat::Bc1);
    content::SavePngAtomically(image, pathWithoutExtension + ".png", withAlpha);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return Usage();
    const std::string out = argv[1];
    const int maxWidth = std::atoi(argv[2]);
    const std::string kind = argv[3];
    if (maxWidth < 64 || (kind == "tiles" && argc != 12) || (kind == "maps" && argc != 6) ||
        (kind != "tiles" && kind != "maps"))
        return Usage();
    try {
        content::Image day, lights;
        if (kind == "tiles") {
            std::vector<content::Image> tiles;
            for (int i = 4; i < 12; ++i) tiles.push_back(content::LoadImage(argv[i]));
            day = content::JoinTiles(tiles, 4, content::kImageryTileBorder);
            lights = content::LightsFromAlpha(day);
        } else {
            day = content::LoadImage(argv[4]);
            lights = content::LoadImage(argv[5]);
        }

        const auto& continents = content::EarthContinents();
        content::GlobeOptions full;
        WriteScene(out + "/earth.SSS",
                   content::BuildGlobeScene(content::LandMask(day, 1, full.polarLimit), continents, full));
        content::GlobeOptions low;
        low.oceanDegrees = 2;
        WriteScene(out + "/earth_low.SSS",
                   content::BuildGlobeScene(content::LandMask(day, 2, low.polarLimit), continents, low));

        const content::Image land = content::WithLandAlpha(day);
        for (const content::ContinentSpec& continent : continents) {
            SaveTexture(content::CutTexture(land, continent.texture, maxWidth), out + "/" + continent.base + "_G", true);
            SaveTexture(content::CutTexture(lights, continent.texture, maxWidth),
                        out + "/" + continent.base + "_Light");
        }
        const content::GeoRect world;
        SaveTexture(content::CutTexture(day, world, maxWidth), out + "/Ocean_Poles_G");
        SaveTexture(content::CutTexture(lights, world, maxWidth), out + "/Continents_GL");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_earth: %s\n", e.what());
        return 1;
    }
    return 0;
}
