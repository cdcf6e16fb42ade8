// Writes the pick-shape scenes and their objects-database rows:
//   make_pick_shapes <table> <out dir> <out sql> <shore dump>
//                    [--continent <code> <dump>]... [--language <name> <dump>]...
// The dumps are multi-segment text: the shore dump holds the coastlines by
// level, the others country outlines.
#include "content/tools/ContentFiles.h"
#include "content/tools/PickShapes.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

// Turns a table and segment dumps into scene files, one SQL file and a printed tally. All input is
// read and parsed before BuildPickShapes runs, and nothing is written until it has returned its
// scenes, warnings and SQL. An exception on the way ends the run with status 1, though scenes
// already written stay in the folder.
int main(int argc, char** argv) {
    // Options come in threes after the four fixed arguments, so argc may be 5, 8, 11 and so on; 7
    // leaves a remainder of 2 and is refused.
    if (argc < 5 || (argc - 5) % 3 != 0) {
        std::fprintf(stderr, "usage: make_pick_shapes <table> <out dir> <out sql> <shore dump> "
                             "[--continent <code> <dump>]... [--language <name> <dump>]...\n");
        return 2;
    }
    try {
        const auto table = content::ParsePickShapeTable(content::ReadWholeFile(argv[1]));
        const std::string out = argv[2];
        content::PickShapeSources sources;
        sources.shore = content::ParseSegments(content::ReadWholeFile(argv[4]));
        for (int i = 5; i + 2 < argc; i += 3) {
            auto segments = content::ParseSegments(content::ReadWholeFile(argv[i + 2]));
            if (std::strcmp(argv[i], "--continent") == 0)
                sources.continents[argv[i + 1]] = std::move(segments);
            else if (std::strcmp(argv[i], "--language") == 0)
                sources.languages[argv[i + 1]] = std::move(segments);
            else
                throw std::runtime_error(std::string("unknown option ") + argv[i]);
        }
        const content::PickShapeOutput shapes = content::BuildPickShapes(table, sources);
        // Warnings go to stderr only: the scenes are still written and the exit status stays 0.
        for (const std::string& warning : shapes.warnings) std::fprintf(stderr, "make_pick_shapes: %s\n", warning.c_str());
        for (const auto& [name, scene] : shapes.scenes) {
            std::string bytes;
            if (!scene.SerializeToString(&bytes)) throw std::runtime_error("cannot serialise " + name);
            content::WriteFileAtomically(out + "/" + name, bytes);
            int triangles = 0;
            // Three indices make a triangle, so a mesh of 36 indices adds 12. The sum serves the
            // printed line alone.
            for (const auto& object : scene.objects())
                for (const auto& frame : object.frames())
                    for (const auto& mesh : frame.meshes()) triangles += mesh.index_count() / 3;
            std::printf("%s: %d shapes, %d triangles\n", name.c_str(), scene.objects_size(), triangles);
        }
        // The SQL goes last, so a scene that fails to serialise leaves the SQL file untouched.
        content::WriteFileAtomically(argv[3], shapes.sql);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_pick_shapes: %s\n", e.what());
        return 1;
    }
    return 0;
}
