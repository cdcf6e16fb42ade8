// The builder programs end to end: eight imagery tiles in, the globe scenes
// and textures out; the same inputs give the same bytes.
#include "content/tools/ContentFiles.h"
#include "content/tools/ContentImage.h"
#include "tests/content/WorldFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;

using testing_support::RunProgram;

// Name -> bytes of every file in a folder.
std::map<std::string, std::string> Files(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = content::ReadWholeFile(entry.path().string());
    return files;
}

// The synthetic world as eight 16x16 tiles N1..N4, S1..S4, with the alpha of
// each tile telling it apart.
std::vector<std::string> WriteTiles(const fs::path& folder) {
    const content::Image world = content_fixtures::World();
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) {
        content::Image tile = content::Crop(world, i % 4 * 16, i / 4 * 16, 16, 16);
        for (size_t p = 3; p < tile.rgba.size(); p += 4) tile.rgba[p] = static_cast<std::uint8_t>(255 - 10 * i);
        const std::string name = std::string("world_") + (i < 4 ? "N" : "S") + std::to_string(i % 4 + 1) + ".png";
        paths.push_back((folder / name).string());
        content::SavePng(tile, paths.back(), true);
    }
    return paths;
}

TEST(ContentTools, EarthFromTilesIsCompleteAndRepeatable) {
    testing_support::TempDir work;
    const std::vector<std::string> tiles = WriteTiles(work.Path());
    for (const char* run : {"first", "second"}) {
        fs::create_directory(work.Path() / run);
        std::vector<std::string> command = {MAKE_EARTH_TOOL, (work.Path() / run).string(), "64", "tiles"};
        command.insert(command.end(), tiles.begin(), tiles.end());
        ASSERT_EQ(RunProgram(command), 0);
    }
    const auto first = Files(work.Path() / "first");
    EXPECT_EQ(first, Files(work.Path() / "second")) << "two runs, equal bytes";

    std::set<std::string> names;
    for (const auto& [name, bytes] : first) names.insert(name);
    std::set<std::string> expected = {"earth.SSS", "earth_low.SSS"};
    for (const char* extension : {".dds", ".png"}) {
        expected.insert(std::string("Ocean_Poles_G") + extension);
        expected.insert(std::string("Continents_GL") + extension);
        for (const char* base : {"Africa", "Eurasia", "North_America", "Australia", "S_Am_Euro_Islands", "Crimea"}) {
            expected.insert(std::string(base) + "_G" + extension);
            expected.insert(std::string(base) + "_Light" + extension);
        }
    }
    EXPECT_EQ(names, expected);

    ScenePack::Scene earth;
    ASSERT_TRUE(earth.ParseFromString(first.at("earth.SSS")));
    std::set<std::string> roots;
    for (const ScenePack::GeomObject& object : earth.objects()) roots.insert(object.properties().name());
    EXPECT_TRUE(roots.count("Ocean01") && roots.count("Arctic_star01") && roots.count("Antarctic_star01"));
    EXPECT_TRUE(roots.count("Continent_Eurasia") && roots.count("Continent_S_Am_Euro_Islands"));

    // The night lights of the whole world are 1 - alpha of the tiles: 10 x tile index.
    const fs::path lightsPath = work.Path() / "first" / "Continents_GL.png";
    const content::Image lights = content::LoadImage(lightsPath.string());
    EXPECT_EQ(lights.Pixel(0, 0)[0], 0);
    EXPECT_EQ(lights.Pixel(lights.width - 1, lights.height - 1)[0], 70);
}

TEST(ContentTools, SmallScenesAreRepeatable) {
    testing_support::TempDir work;
    for (const char* run : {"first", "second"}) {
        fs::create_directory(work.Path() / run);
        ASSERT_EQ(RunProgram({MAKE_SCENES_TOOL, (work.Path() / run).string()}), 0);
    }
    const auto first = Files(work.Path() / "first");
    EXPECT_EQ(first, Files(work.Path() / "second"));
    EXPECT_TRUE(first.count("sun.SSS") && first.count("atmosphere.SSS") && first.count("poles_letters.SSS"));
    EXPECT_EQ(first.at("space.SSS"), "");
    EXPECT_NE(RunProgram({MAKE_SCENES_TOOL}), 0) << "no folder given";
}

}  // namespace
