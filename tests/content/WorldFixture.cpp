/*
 * Paints a small world map in memory and cuts maps of that shape into eight overlapping tiles. A
 * tile's own side is a quarter of the map's width, so the two rows cover the map only when its
 * height is half its width.
 */
#include "tests/content/WorldFixture.h"

#include <algorithm>

namespace content_fixtures {

content::Image World() {
    content::Image world(64, 32);
    for (int y = 0; y < world.height; ++y)
        for (int x = 0; x < world.width; ++x) {
            const bool ocean = y >= 12 && y < 20;
            // The land index adds the row's half to the column's: (40, 25) gives 2 + 1 = 3, the
            // south-east colour.
            const auto& colour = ocean ? kOcean : kQuadrants[(y < 16 ? 0 : 2) + (x < 32 ? 0 : 1)];
            std::uint8_t* p = world.Pixel(x, y);
            p[0] = colour[0];
            p[1] = colour[1];
            p[2] = colour[2];
            p[3] = 255;
        }
    return world;
}

std::vector<content::Image> BorderedTiles(const content::Image& world, int border) {
    const int own = world.width / 4;
    std::vector<content::Image> tiles;
    for (int i = 0; i < 8; ++i) {
        content::Image tile(own + 2 * border, own + 2 * border);
        for (int y = 0; y < tile.height; ++y)
            for (int x = 0; x < tile.width; ++x) {
                // The remainder of a negative number is negative, hence the second step: with
                // border 2, tile 0's first column gives (-2 % 64 + 64) % 64 = 62.
                const int wx = ((i % 4 * own + x - border) % world.width + world.width) % world.width;
                const int wy = std::clamp(i / 4 * own + y - border, 0, world.height - 1);
                std::copy_n(world.Pixel(wx, wy), 4, tile.Pixel(x, y));
            }
        tiles.push_back(tile);
    }
    return tiles;
}

std::vector<content::ContinentSpec> TwoContinents() {
    return {
        {"North", "North 01", {"Continent_North"}, {{0, 90, -180, 180}}, {0, 90, -180, 180}},
        {"South", "South 01", {"Continent_South"}, {}, {-90, 0, -180, 180}, true},
    };
}

}  // namespace content_fixtures
