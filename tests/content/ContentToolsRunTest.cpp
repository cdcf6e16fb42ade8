// The builder programs end to end: eight imagery tiles in, the globe scenes
// and textures out; the same inputs give the same bytes.
#include "content/tools/ContentFiles.h"
#include "content/tools/ContentImage.h"
#include "content/tools/MapsBuilder.h"
#include "tests/content/WorldFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;

using testing_support::RunProgram;

// Name -> bytes of every file in a folder.
std::map<std::string, std::string> Files(const fs::path& folder) {
    // Keyed by file name, so the order in which the folder is listed doesn't matter, and comparing
    // two maps with == checks names and bytes together. The listing isn't recursive and every
    // entry is read as a file.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = content::ReadWholeFile(entry.path().string());
    return files;
}

// The synthetic world as eight tiles N1..N4, S1..S4 of 16x16 pixels of their
// own within the imagery's border, with the alpha of each tile telling it
// apart.
std::vector<std::string> WriteTiles(const fs::path& folder) {
    const std::vector<content::Image> tiles =
        content_fixtures::BorderedTiles(content_fixtures::World(), content::kImageryTileBorder);
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) {
        content::Image tile = tiles[static_cast<size_t>(i)];
        // Alpha is the fourth byte of each RGBA pixel, hence the start at 3 and the step of 4.
        // Tile 0 gets 255, tile 7 gets 255 - 70 = 185. The step of 10 keeps neighbouring tiles
        // distinct and stays far from wrapping a byte.
        for (size_t p = 3; p < tile.rgba.size(); p += 4) tile.rgba[p] = static_cast<std::uint8_t>(255 - 10 * i);
        // The index runs through the north row, then the south: 0 to 3 give N1 to N4, 4 to 7 give
        // S1 to S4, so i = 5 is "world_S2.png". The paths go on the command line in this same
        // order.
        const std::string name = std::string("world_") + (i < 4 ? "N" : "S") + std::to_string(i % 4 + 1) + ".png";
        paths.push_back((folder / name).string());
        content::SavePng(tile, paths.back(), true);
    }
    return paths;
}

TEST(ContentTools, EarthFromTilesIsCompleteAndRepeatable) {
    testing_support::TempDir work;
    const std::vector<std::string> tiles = WriteTiles(work.Path());
    // Both runs read the same tiles but write to folders of their own, so the second can't pass by
    // finding the first one's output. A failed run ends the test at once, since the comparisons
    // below need both folders filled.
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
    // Two scenes plus, for each of two extensions, 2 + 6 x 2 = 14 pictures: 30 files in all. The
    // sets are compared for equality, so a file too many fails as well as one missing.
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
    EXPECT_TRUE(roots.count("Ocean01") && roots.count("Arctic_cap01") && roots.count("Antarctic_cap01"));
    EXPECT_TRUE(roots.count("Continent_Eurasia") && roots.count("Continent_S_Am_Euro_Islands"));

    // The night lights of the whole world are 1 - alpha of the tiles: 10 x tile index.
    const fs::path lightsPath = work.Path() / "first" / "Continents_GL.png";
    // The first pixel lies in tile N1 with alpha 255, giving 255 - 255 = 0. The last lies in S4
    // with alpha 185, giving 255 - 185 = 70. Opposite corners thus show that the tiles are joined
    // in the right order and none is flipped to the other end.
    const content::Image lights = content::LoadImage(lightsPath.string());
    EXPECT_EQ(lights.Pixel(0, 0)[0], 0);
    EXPECT_EQ(lights.Pixel(lights.width - 1, lights.height - 1)[0], 70);
}

// A land with an inland sea of the turbid green the Sea of Azov shows and a
// bay of lighter green beside it, both outside the one country's outline (a
// hole in it); the ocean along the equator, other land south of it.
class MapsFromTiles : public ::testing::Test {
protected:
    // These colours are compared byte for byte with the finished maps, so they must stay distinct.
    // In both the inland sea and the bay green is the strongest channel, not blue, so a plain
    // search for blue would miss them.
    static constexpr std::array<std::uint8_t, 3> kSteppe = {66, 66, 38};
    static constexpr std::array<std::uint8_t, 3> kInlandSea = {4, 22, 5};
    static constexpr std::array<std::uint8_t, 3> kBay = {26, 52, 16};
    static constexpr std::array<std::uint8_t, 3> kSouth = {150, 120, 80};

    static content::Image World() {
        // At 64 x 32 a pixel spans 360 / 64 = 180 / 32 = 5.625 degrees each way, the factor Ring
        // uses to turn pixel edges into coordinates.
        content::Image world(64, 32);
        for (int y = 0; y < world.height; ++y)
            for (int x = 0; x < world.width; ++x) {
                // The first match wins: the ocean takes rows 12 to 19 (22.5 N to 22.5 S) and the
                // south everything below, so the sea and bay boxes only matter in the northern
                // rows. Upper bounds are exclusive: (45, 7) is bay, (46, 7) is steppe.
                const auto& rgb = (y >= 12 && y < 20)                              ? content_fixtures::kOcean
                                  : y >= 20                                        ? kSouth
                                  : (x >= 34 && x < 42 && y >= 5 && y < 9)         ? kInlandSea
                                  : (x >= 42 && x < 46 && (y == 6 || y == 7))      ? kBay
                                                                                   : kSteppe;
                std::copy(rgb.begin(), rgb.end(), world.Pixel(x, y));
                world.Pixel(x, y)[3] = 255;
            }
        return world;
    }

    // A ring along pixel edges (x0, y0) to (x1, y1) of the 64 x 32 map, less
    // than half the globe wide.
    static std::string Ring(const std::string& header, int x0, int y0, int x1, int y1) {
        // Edge 0 is -180 and edge 32 is 0. The country's edges 20 and 50 become -67.5 and 101.25,
        // 168.75 degrees apart, which keeps within the half globe asked for above.
        auto lon = [](int x) { return std::to_string(-180.0 + x * 5.625); };
        // Rows count down from the north pole, so latitude falls as y grows: edge 2 is 78.75, edge
        // 12 is 22.5.
        auto lat = [](int y) { return std::to_string(90.0 - y * 5.625); };
        // Five points, the first repeated at the end to close the ring.
        return header + "\n" + lon(x0) + " " + lat(y0) + "\n" + lon(x1) + " " + lat(y0) + "\n" + lon(x1) + " " +
               lat(y1) + "\n" + lon(x0) + " " + lat(y1) + "\n" + lon(x0) + " " + lat(y0) + "\n";
    }
};

TEST_F(MapsFromTiles, ThePoliticalMapCoversTheGlobeAsTheImageryDoesAndLeavesItsSeasOut) {
    testing_support::TempDir work;
    std::vector<std::string> tiles;
    const std::vector<content::Image> bordered =
        content_fixtures::BorderedTiles(World(), content::kImageryTileBorder);
    for (int i = 0; i < 8; ++i) {
        tiles.push_back((work.Path() / (std::string("world_") + (i < 4 ? "N" : "S") + std::to_string(i % 4 + 1) +
                                        ".png"))
                            .string());
        content::SavePng(bordered[static_cast<size_t>(i)], tiles.back());
    }
    const std::string dump = (work.Path() / "countries.txt").string();
    // The outline takes in columns 20 to 49 and rows 2 to 11. The hole, columns 34 to 45 and rows
    // 5 to 8, holds the whole inland sea and the bay, along with a few steppe pixels above and
    // below the bay.
    content::WriteFileAtomically(dump, Ring("> Land Segment 0", 20, 2, 50, 12) +
                                           Ring("> -Ph Land Segment 1", 34, 5, 46, 9));
    const std::string table = (work.Path() / "families.txt").string();
    content::WriteFileAtomically(table, "family|Test|200 100 50\ncountry|Land|Test\n");
    // The order matters: output folder, map width, family table, the word "tiles", the eight
    // pictures, and the outline dump last. The output lands in the folder that also holds the
    // inputs.
    std::vector<std::string> command = {MAKE_MAPS_TOOL, work.Path().string(), "64", table, "tiles"};
    command.insert(command.end(), tiles.begin(), tiles.end());
    command.push_back(dump);
    ASSERT_EQ(RunProgram(command), 0);

    const content::Image ocean = content::LoadImage((work.Path() / "Ocean_Poles_P.png").string());
    const content::Image patches = content::LoadImage((work.Path() / "S_Am_Euro_Islands_P.png").string());
    // The size is asserted, not just expected, because the pixel reads below index into the
    // picture by fixed coordinates.
    ASSERT_EQ(ocean.width, 64);
    ASSERT_EQ(ocean.height, 32);
    auto rgb = [](const content::Image& image, int x, int y) {
        const std::uint8_t* p = image.Pixel(x, y);
        return std::array<std::uint8_t, 3>{p[0], p[1], p[2]};
    };
    // Joined as the geographical map is, each tile giving up the border it
    // repeats of its neighbours: the ocean lies on the equator's rows.
    EXPECT_EQ(rgb(ocean, 5, 11), kSteppe);
    // Rows 12 and 19 are the first and last of the ocean, rows 11 and 20 their neighbours on land.
    // A single border row kept or dropped by mistake would shift one of these edges. Column 5 lies
    // west of the country, so the imagery's own colours are expected there.
    EXPECT_EQ(rgb(ocean, 5, 12), content_fixtures::kOcean);
    EXPECT_EQ(rgb(ocean, 5, 19), content_fixtures::kOcean);
    EXPECT_EQ(rgb(ocean, 5, 20), kSouth);

    const auto& palette = content::PoliticalPalette();
    // Pixel (24, 4) is inside the outline and clear of the hole. Any palette colour will do, so
    // the test doesn't depend on which one the country is given.
    EXPECT_NE(std::find(palette.begin(), palette.end(), rgb(ocean, 24, 4)), palette.end()) << "the country";
    EXPECT_EQ(patches.Pixel(24, 4)[3], 255);
    for (int x = 34; x < 42; ++x)
        for (int y = 5; y < 9; ++y) {
            EXPECT_EQ(rgb(ocean, x, y), kInlandSea) << "the inland sea is no country's: " << x << " " << y;
            EXPECT_EQ(patches.Pixel(x, y)[3], 0) << "the ocean shows through: " << x << " " << y;
        }
    for (int x = 42; x < 46; ++x)
        for (int y = 6; y < 8; ++y) EXPECT_EQ(rgb(ocean, x, y), kBay) << "nor is the bay: " << x << " " << y;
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
    // at() throws if the file is missing, so this asks for a file that exists and is empty.
    EXPECT_EQ(first.at("planets.SSS"), "");
    // The sky boxes are made in every build, with their pictures beside them.
    for (const auto& [file, boxes] : {std::pair{"space.SSS", std::vector<std::string>{"Space01", "Space02", "Space03"}},
                                      std::pair{"space_low.SSS", std::vector<std::string>{"Space_low01"}}}) {
        // The names are compared as a vector, so the order of the boxes in the scene counts too.
        ScenePack::Scene scene;
        ASSERT_TRUE(scene.ParseFromString(first.at(file))) << file;
        std::vector<std::string> names;
        for (const ScenePack::GeomObject& object : scene.objects()) names.push_back(object.properties().name());
        EXPECT_EQ(names, boxes) << file;
        for (const ScenePack::Material& material : scene.materials())
            EXPECT_TRUE(first.count(material.maps(0).files(0))) << material.maps(0).files(0);
    }
    EXPECT_NE(RunProgram({MAKE_SCENES_TOOL}), 0) << "no folder given";
}

TEST(ContentTools, SkyFromCataloguesIsCompleteAndRepeatable) {
    testing_support::TempDir work;
    const fs::path kstars = work.Path() / "kstars";
    fs::create_directory(kstars);
    // Three stars with HD numbers 11, 12 and 13, the numbers the constellation lines below refer
    // to. Their positions, RA 1.0 to 1.2 and Dec 10 to 12, fall inside the boundary box of 0.5 to
    // 1.5 by 5 to 15.
    content::WriteFileAtomically((work.Path() / "BSC").string(),
                                 "# Dec RA Mag Name BSN HD SAO\n"
                                 " 10.0 1.0 1.0 \"   Alp Tst\" 1 11 1\n"
                                 " 11.0 1.1 2.0 \"   Bet Tst\" 2 12 2\n"
                                 " 12.0 1.2 3.0 \"   Gam Tst\" 3 13 3\n");
    content::WriteFileAtomically((kstars / "cnames.dat").string(), "C Western\n011000+110000Tst TESTUM\n");
    content::WriteFileAtomically((kstars / "clines.dat").string(),
                                 "C Western\n# Testum\nM 11\nD 12\nD 13\nC Western (other)\n# Testum\nM 13\nD 11\n");
    content::WriteFileAtomically((kstars / "cbounds.dat").string(), ":Testum\n 0.5 5 1\n 1.5 5 1\n 1.5 15 1\n 0.5 15 1\n");
    for (const char* run : {"first", "second"}) {
        fs::create_directory(work.Path() / run);
        // The SQL file is written into the run's own folder, so the comparison of the two folders
        // covers it as well.
        ASSERT_EQ(RunProgram({MAKE_SKY_TOOL, (work.Path() / run).string(), (work.Path() / run / "sky.sql").string(),
                              (work.Path() / "BSC").string(), kstars.string()}),
                  0);
    }
    const auto first = Files(work.Path() / "first");
    EXPECT_EQ(first, Files(work.Path() / "second")) << "two runs, equal bytes";
    // One record of 92 bytes for each of the three catalogue stars, 276 bytes in all, which leaves
    // no room for a header.
    EXPECT_EQ(first.at("stars.bin").size(), 3u * 92u);
    EXPECT_EQ(first.at("constellations.SSS"), "") << "no art without stellarium's data";
    EXPECT_FALSE(first.count("space.SSS")) << "the sky boxes stay those of make_scenes";

    ScenePack::Scene planets;
    ASSERT_TRUE(planets.ParseFromString(first.at("planets.SSS")));
    std::vector<std::string> names;
    for (const ScenePack::GeomObject& object : planets.objects()) {
        names.push_back(object.properties().name());
        const ScenePack::Mesh& sphere = object.frames(0).meshes(0);
        // Starting from 0 means a sphere without vertices fails the check below instead of passing
        // unnoticed.
        float largest = 0;
        for (int i = 0; i < sphere.vertex_count(); ++i) {
            float p[3];
            // A vertex takes 32 bytes here and begins with its position as three floats. Copying
            // them out avoids reading floats through a pointer into a byte string, which may not
            // be aligned for them.
            std::memcpy(p, sphere.vertices().data() + i * 32, sizeof p);
            for (float c : p) largest = std::max(largest, std::fabs(c));
        }
        EXPECT_NEAR(largest, 0.5f, 1e-5f) << object.properties().name() << " fills the box from -0.5 to 0.5";
    }
    EXPECT_EQ(names, (std::vector<std::string>{"PLANET_Moon", "PLANET_Mercury", "PLANET_Venus", "PLANET_Mars",
                                               "PLANET_Jupiter", "PLANET_Saturn", "PLANET_Uranus", "PLANET_Neptune",
                                               "PLANET_Pluto"}));
    for (const ScenePack::Material& material : planets.materials())
        EXPECT_TRUE(first.count(material.maps(0).files(0))) << material.maps(0).files(0);
    // The quotes are part of the search, so a longer name that merely begins with CON_Testum
    // doesn't count.
    EXPECT_NE(first.at("sky.sql").find("'CON_Testum'"), std::string::npos);

    // A broken catalogue stops the tool with an error before it writes the
    // constellations.
    content::WriteFileAtomically((kstars / "cbounds.dat").string(), ":Testum\n 0.5 5 1\n");
    // A fresh folder makes the last check meaningful: no constellations.bin can be left there from
    // an earlier run.
    fs::create_directory(work.Path() / "third");
    EXPECT_NE(RunProgram({MAKE_SKY_TOOL, (work.Path() / "third").string(), (work.Path() / "third" / "sky.sql").string(),
                          (work.Path() / "BSC").string(), kstars.string()}),
              0);
    EXPECT_FALSE(fs::exists(work.Path() / "third" / "constellations.bin"));
}

}  // namespace
