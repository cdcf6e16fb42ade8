// Writes the stand-in population of the sample content into a folder:
//   make_population <out dir>
// "buildings_LOD.SSS", "animals_LOD.SSS", and the planes: "planes.SSS" with
// their body texture "Planes_livery.png".
#include "content/tools/ContentFiles.h"
#include "content/tools/PlanesBuilder.h"
#include "content/tools/PopulationBuilder.h"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_population <out dir>\n");
        return 2;
    }
    const std::string out = argv[1];
    try {
        auto write = [&](const std::string& name, const ScenePack::Scene& scene) {
            std::string bytes;
            if (!scene.SerializeToString(&bytes)) throw std::runtime_error("cannot serialise " + name);
            content::WriteFileAtomically(out + "/" + name, bytes);
        };
        write("buildings_LOD.SSS", content::BuildBuildingsScene());
        write("animals_LOD.SSS", content::BuildAnimalsScene());
        write("planes.SSS", content::BuildPlanesScene());
        content::SavePng(content::BuildPlanesLivery(), out + "/" + content::kPlanesLiveryTexture);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_population: %s\n", e.what());
        return 1;
    }
    return 0;
}
