// Writes the rivers' caption rows and their objects-database rows:
//   make_rivers <river dump> <out dir> <out sql>
// The dump is GMT's multi-segment text of the GSHHG river lines.
#include "content/tools/ContentFiles.h"
#include "content/tools/RiversScene.h"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

// Makes one caption row per major river from the dumped lines, then writes the scene and its SQL
// from the same rows. The river list is fixed in the program; the dump supplies only the lines. An
// exception ends the run with status 1.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_rivers <river dump> <out dir> <out sql>\n");
        return 2;
    }
    try {
        const std::vector<content::Segment> lines = content::ParseSegments(content::ReadWholeFile(argv[1]));
        const std::vector<content::RiverSpec>& rivers = content::MajorRivers();
        std::vector<std::vector<std::pair<double, double>>> rows;
        for (const content::RiverSpec& river : rivers) {
            // Rows are added in river order, so rows[i] belongs to rivers[i]; both builders below
            // receive the two lists side by side.
            rows.push_back(content::RiverCaptionRow(river, lines));
            std::printf("%s: %zu points from %.2f, %.2f to %.2f, %.2f\n", river.name.c_str(), rows.back().size(),
                        rows.back().front().first, rows.back().front().second, rows.back().back().first,
                        rows.back().back().second);
        }
        std::string bytes;
        // Serialising comes before either write, so a failure here leaves both output files as
        // they were.
        if (!content::BuildRiversScene(rivers, rows).SerializeToString(&bytes))
            throw std::runtime_error("cannot serialise rivers.SSS");
        content::WriteFileAtomically(std::string(argv[2]) + "/rivers.SSS", bytes);
        content::WriteFileAtomically(argv[3], content::RiversSql(rivers, rows));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_rivers: %s\n", e.what());
        return 1;
    }
    return 0;
}
