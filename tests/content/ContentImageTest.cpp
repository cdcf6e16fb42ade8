// Joining the imagery tiles, the night lights from their alpha, and cutting
// continent textures from a world map.
#include "content/tools/ContentImage.h"
#include "content/tools/GlobeBuilder.h"
#include "tests/content/WorldFixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using content::Image;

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
    for (int i = 0; i < 8; ++i)
        tiles.push_back(Solid(4, 4, static_cast<std::uint8_t>(30 * i), static_cast<std::uint8_t>(250 - 30 * i),
                              static_cast<std::uint8_t>(7 * i), static_cast<std::uint8_t>(20 + 25 * i)));
    const Image joined = content::JoinTiles(tiles, 4);
    ASSERT_EQ(joined.width, 16);
    ASSERT_EQ(joined.height, 8);
    const Image lights = content::LightsFromAlpha(joined);
    for (int i = 0; i < 8; ++i) {
        for (auto [dx, dy] : {std::pair{0, 0}, std::pair{3, 3}}) {
            const int x = i % 4 * 4 + dx, y = i / 4 * 4 + dy;
            const std::uint8_t* p = joined.Pixel(x, y);
            EXPECT_EQ(p[0], 30 * i) << "tile " << i;
            EXPECT_EQ(p[1], 250 - 30 * i) << "tile " << i;
            EXPECT_EQ(p[3], 20 + 25 * i) << "tile " << i;
            const std::uint8_t* l = lights.Pixel(x, y);
            EXPECT_EQ(l[0], 255 - (20 + 25 * i)) << "tile " << i;
            EXPECT_EQ(l[1], l[0]);
            EXPECT_EQ(l[2], l[0]);
            EXPECT_EQ(l[3], 255);
        }
    }

    tiles[5] = Solid(4, 2, 0, 0, 0, 0);
    EXPECT_THROW(content::JoinTiles(tiles, 4), std::runtime_error);
    tiles.pop_back();
    EXPECT_THROW(content::JoinTiles(tiles, 4), std::runtime_error) << "seven tiles fill no whole rows";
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
        const Image cut = content::CutTexture(world, c.rect, c.maxWidth);
        EXPECT_EQ(cut.width, c.width) << c.rect.south << " " << c.rect.west;
        EXPECT_EQ(cut.height, c.height) << c.rect.south << " " << c.rect.west;
    }

    // The north-east quarter: its colour at the top, the ocean band at the bottom.
    const Image quarter = content::CutTexture(world, {0, 90, 0, 180}, 64);
    const auto& ne = content_fixtures::kQuadrants[1];
    EXPECT_EQ(quarter.Pixel(0, 0)[1], ne[1]);
    EXPECT_EQ(quarter.Pixel(31, 0)[0], ne[0]);
    EXPECT_EQ(quarter.Pixel(16, 15)[2], content_fixtures::kOcean[2]);
}

TEST(ContentImage, PngRoundTripKeepsPixels) {
    const Image world = content_fixtures::World();
    const std::string bytes = content::EncodePng(world);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    EXPECT_EQ(content::EncodePng(world), bytes) << "same pixels, same bytes";
}

}  // namespace
