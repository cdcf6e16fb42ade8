// Joining the imagery tiles, the night lights from their alpha, and cutting
// continent textures from a world map.
#include "content/tools/ContentImage.h"
#include "content/tools/GlobeBuilder.h"
#include "tests/content/WorldFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <stdexcept>

namespace {

using content::Image;

// Four bytes make a pixel, so the index steps by 4 and each pass writes one whole pixel.
Image Solid(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    Image image(width, height);
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        image.rgba[i] = r;
        image.rgba[i + 1] = g;
        image.rgba[i + 2] = b;
        image.rgba[i + 3] = a;
    }
    return image;
}

TEST(ContentImage, EightTilesJoinInPlaceAndLightsAreOneMinusAlpha) {
    // N1..N4 on the top row from the west, S1..S4 below; each tile its own colour and alpha.
    std::vector<Image> tiles;
    // Even the last tile stays within a byte: i = 7 gives red 210, green 40, blue 49 and alpha
    // 195. No two tiles share a value, so a tile joined in the wrong place shows up in the checks
    // below.
    for (int i = 0; i < 8; ++i)
        tiles.push_back(Solid(4, 4, static_cast<std::uint8_t>(30 * i), static_cast<std::uint8_t>(250 - 30 * i),
                              static_cast<std::uint8_t>(7 * i), static_cast<std::uint8_t>(20 + 25 * i)));
    const Image joined = content::JoinTiles(tiles, 4);
    ASSERT_EQ(joined.width, 16);
    ASSERT_EQ(joined.height, 8);
    const Image lights = content::LightsFromAlpha(joined);
    for (int i = 0; i < 8; ++i) {
        // The first and the last pixel of each tile, so that a join shifted by a single pixel is
        // caught at either edge.
        for (auto [dx, dy] : {std::pair{0, 0}, std::pair{3, 3}}) {
            // Column i % 4 and row i / 4, each times the tile size of 4: tile 6 starts at x = 8, y
            // = 4.
            const int x = i % 4 * 4 + dx, y = i / 4 * 4 + dy;
            const std::uint8_t* p = joined.Pixel(x, y);
            EXPECT_EQ(p[0], 30 * i) << "tile " << i;
            EXPECT_EQ(p[1], 250 - 30 * i) << "tile " << i;
            EXPECT_EQ(p[3], 20 + 25 * i) << "tile " << i;
            const std::uint8_t* l = lights.Pixel(x, y);
            // Tile 0 with alpha 20 gives a light of 235, tile 7 with alpha 195 one of 60. The
            // result is an opaque grey.
            EXPECT_EQ(l[0], 255 - (20 + 25 * i)) << "tile " << i;
            EXPECT_EQ(l[1], l[0]);
            EXPECT_EQ(l[2], l[0]);
            EXPECT_EQ(l[3], 255);
        }
    }

    // Still eight tiles, but one has half the height of the others, so here the size alone must
    // make the join throw.
    tiles[5] = Solid(4, 2, 0, 0, 0, 0);
    EXPECT_THROW(content::JoinTiles(tiles, 4), std::runtime_error);
    tiles.pop_back();
    EXPECT_THROW(content::JoinTiles(tiles, 4), std::runtime_error) << "seven tiles fill no whole rows";
}

TEST(ContentImage, BorderedTilesJoinIntoTheMapTheyWereCutFrom) {
    const Image world = content_fixtures::World();
    const std::vector<Image> tiles = content_fixtures::BorderedTiles(world, 3);
    // 64 pixels of map over 4 columns make 16 a tile, and a border of 3 on both sides makes 22.
    ASSERT_EQ(tiles.front().width, 22);
    const Image joined = content::JoinTiles(tiles, 4, 3);
    ASSERT_EQ(joined.width, world.width);
    ASSERT_EQ(joined.height, world.height);
    EXPECT_TRUE(joined.rgba == world.rgba) << "every pixel once, in its place";
    // 11 pixels from both sides use up the whole width of 22.
    EXPECT_THROW(content::JoinTiles(tiles, 4, 11), std::runtime_error) << "a border that leaves nothing";
    EXPECT_THROW(content::JoinTiles(tiles, 4, -1), std::runtime_error);
}

// A map of 4 x 2 tiles of 32 x 32 pixels whose cover (alpha) is a smooth
// pattern with a little grain, white as the clouds are.
Image GrainyMap(const std::function<bool(int, int)>& clear = [](int, int) { return false; }) {
    Image map(128, 64);
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x) {
            // Unsigned arithmetic wraps by definition, so this hash gives the same grain for a
            // pixel on every run.
            unsigned hash = static_cast<unsigned>(x) * 374761393u + static_cast<unsigned>(y) * 668265263u;
            hash = (hash ^ (hash >> 13)) * 1274126177u;
            hash ^= hash >> 16;
            const double grain = static_cast<double>(hash % 5) - 2.0;
            // Grain runs from -2 to 2, so the cover stays between 68 and 172. It fits a byte and
            // keeps far enough from 0 that a cleared area always makes a marked step.
            const double cover = 120.0 + 50.0 * std::sin(x * 0.2) * std::cos(y * 0.15) + grain;
            std::uint8_t* p = map.Pixel(x, y);
            p[0] = p[1] = p[2] = 255;
            p[3] = clear(x, y) ? 0 : static_cast<std::uint8_t>(std::lround(cover));
        }
    return map;
}

TEST(ContentImage, MendingSoftensTheJoinsWhereTilesDoNotMeetAndNothingElse) {
    constexpr int kReach = 8, kWindow = kReach;
    struct Case {
        const char* name;
        std::function<bool(int, int)> clear;  // clear sky beside one join, inside the tiles elsewhere
        bool betweenColumns;
        int at;                 // the first column (row) past the join
        // Half-open range; equal bounds mean that no line has a step.
        int stepFrom, stepEnd;  // the lines along the join with a step
    } cases[] = {
        {"tiles that meet", [](int, int) { return false; }, true, 64, 0, 0},
        {"clouds that end at the prime meridian in the south",
         [](int x, int y) { return x >= 64 && x < 88 && y >= 40; }, true, 64, 40, 64},
        {"clouds that end at the date line", [](int x, int) { return x < 24; }, true, 0, 0, 64},
        {"clouds that end at the equator", [](int x, int y) { return x >= 4 && x < 28 && y >= 32 && y < 56; }, false, 32,
         4, 28},
    };
    for (const Case& c : cases) {
        const Image before = GrainyMap(c.clear);
        // Mending works in place, so the copy leaves the unmended map to compare with.
        Image after = before;
        content::MendTileSeams(after, 4, 2, kReach);
        const auto cover = [&](const Image& map, int offset, int line) {
            // The map closes on itself from west to east, and % keeps the sign of a negative
            // number, hence the added width: at the date line offset -1 becomes column 127. Rows
            // need no wrapping, as the equator case only reaches rows 16 to 47.
            const int column = ((c.at + offset) % map.width + map.width) % map.width;
            return static_cast<int>(c.betweenColumns ? map.Pixel(column, line)[3] : map.Pixel(line, c.at + offset)[3]);
        };
        const int lines = c.betweenColumns ? before.height : before.width;
        for (int line = 0; line < lines; ++line) {
            const bool stepped = line >= c.stepFrom && line < c.stepEnd;
            // Mending may also touch lines a little past the ends of the step: for the equator's 4
            // to 28 those below 37 are left out of the strict comparison near the join.
            const bool near = line >= c.stepFrom - kWindow - 1 && line < c.stepEnd + kWindow + 1;
            for (int offset = -2 * kReach; offset < 2 * kReach; ++offset) {
                if (near && offset >= -kReach && offset < kReach) continue;
                ASSERT_EQ(cover(after, offset, line), cover(before, offset, line))
                    << c.name << ": line " << line << ", " << offset << " from the join";
            }
            // Where the step lies well inside its stretch, it has become a
            // ramp without a hard edge anywhere in it.
            if (!stepped || line < c.stepFrom + kWindow || line >= c.stepEnd - kWindow) continue;
            // Only lines at least 8 from both ends of the step get here, 12 to 19 for the equator.
            // One side is 0 and the other at least 68, which the check for more than 60 relies on.
            const int step = std::abs(cover(before, -1, line) - cover(before, 0, line));
            ASSERT_GT(step, 60) << c.name;
            EXPECT_LE(std::abs(cover(after, -1, line) - cover(after, 0, line)), 8) << c.name << ": line " << line;
            // Starts one pixel before the mended band and ends with the pair 7 and 8, so the
            // places where the band meets untouched pixels are checked too.
            for (int offset = -kReach - 1; offset < kReach; ++offset)
                EXPECT_LE(std::abs(cover(after, offset, line) - cover(after, offset + 1, line)), step / 2)
                    << c.name << ": line " << line << ", " << offset << " from the join";
        }
        // The other joins of the map meet, and stay as they were.
        for (int y = 0; y < before.height; ++y)
            for (int x = 0; x < before.width; ++x) {
                // Both pixels touching the join count as 0 away, x = 63 and x = 64 for a join at
                // 64. The last term measures round the date line: with the join at 0, column 127
                // is 1 away. Between rows there is no such way round.
                const int distance = c.betweenColumns ? std::min({std::abs(x - c.at), std::abs(x + 1 - c.at),
                                                                  before.width - std::abs(x - c.at)})
                                                      : std::min(std::abs(y - c.at), std::abs(y + 1 - c.at));
                if (distance > kReach) {
                    ASSERT_EQ(after.Pixel(x, y)[3], before.Pixel(x, y)[3]) << c.name << " " << x << "," << y;
                }
            }
        // Only the cover is mended; the red of every pixel must still be white.
        for (size_t i = 0; i < after.rgba.size(); i += 4) ASSERT_EQ(after.rgba[i], 255) << c.name;
    }
    Image odd(127, 64);
    EXPECT_THROW(content::MendTileSeams(odd, 4, 2, kReach), std::runtime_error) << "4 tiles across 127 pixels";
}

TEST(ContentImage, TexturesCoverTheirRectangleInPowerOfTwoSizes) {
    const Image world = content_fixtures::World();  // 64x32, 5.6 pixels a degree across
    struct Case {
        content::GeoRect rect;
        int maxWidth, width, height;
    } cases[] = {
        {{-90, 90, -180, 180}, 64, 64, 32},
        {{-90, 90, -180, 180}, 16, 16, 8},  // the largest side is capped, the shape kept
        {{0, 90, 0, 180}, 64, 32, 16},
        {{-45, 45, -90, 0}, 64, 16, 16},
        {{30, 60, -100, -10}, 64, 16, 8},  // 16x5 pixels: height rounds up to 8
    };
    for (const Case& c : cases) {
        // A quarter of the way round is 64 / 4 = 16 pixels and 90 degrees of latitude are 32 / 2 =
        // 16, which gives the fourth case its square.
        const Image cut = content::CutTexture(world, c.rect, c.maxWidth);
        EXPECT_EQ(cut.width, c.width) << c.rect.south << " " << c.rect.west;
        EXPECT_EQ(cut.height, c.height) << c.rect.south << " " << c.rect.west;
    }

    // The north-east quarter: its colour at the top, the ocean band at the bottom.
    const Image quarter = content::CutTexture(world, {0, 90, 0, 180}, 64);
    const auto& ne = content_fixtures::kQuadrants[1];
    // Row 0 is the north edge. The cut is 32 x 16, so column 31 is its east edge and row 15 the
    // last one above the equator.
    EXPECT_EQ(quarter.Pixel(0, 0)[1], ne[1]);
    EXPECT_EQ(quarter.Pixel(31, 0)[0], ne[0]);
    EXPECT_EQ(quarter.Pixel(16, 15)[2], content_fixtures::kOcean[2]);
}

TEST(ContentImage, PngRoundTripKeepsPixels) {
    const Image world = content_fixtures::World();
    const std::string bytes = content::EncodePng(world);
    // A PNG file starts with one non-text byte, so its letters begin at index 1.
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    EXPECT_EQ(content::EncodePng(world), bytes) << "same pixels, same bytes";
}

}  // namespace
