// The DDS writer: the header the scene loader and OGRE read, the whole mip
// chain at the offsets the level-dropping arithmetic expects, and blocks that
// decode to the image's colours (BC1 opaque whatever the alpha, BC3 keeping it),
// and the one-channel file of an image's alpha.
#include "content/tools/DdsWriter.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

std::uint32_t U32(const std::string& bytes, size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[offset + i]);
    return value;
}

// Left half red, right half blue; alpha 40 on the left, 220 on the right.
content::Image Halves(int width, int height) {
    content::Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = image.Pixel(x, y);
            const bool left = x < width / 2;
            p[0] = left ? 200 : 0;
            p[1] = 30;
            p[2] = left ? 0 : 180;
            p[3] = left ? 40 : 220;
        }
    return image;
}

TEST(DdsWriter, MipChainHalvesDownToOnePixelAveragingWhatItCovers) {
    const auto chain = content::MipChain(Halves(16, 4));
    ASSERT_EQ(chain.size(), 5u);  // 16x4 8x2 4x1 2x1 1x1
    const int sizes[][2] = {{16, 4}, {8, 2}, {4, 1}, {2, 1}, {1, 1}};
    for (size_t i = 0; i < chain.size(); ++i) {
        EXPECT_EQ(chain[i].width, sizes[i][0]) << i;
        EXPECT_EQ(chain[i].height, sizes[i][1]) << i;
    }
    EXPECT_EQ(chain[3].Pixel(0, 0)[0], 200) << "each half keeps its colour down to 2x1";
    EXPECT_EQ(chain[3].Pixel(1, 0)[2], 180);
    EXPECT_EQ(chain[4].Pixel(0, 0)[0], 100) << "the last level is the mean";
    EXPECT_EQ(chain[4].Pixel(0, 0)[2], 90);
}

TEST(DdsWriter, HeaderAndLevelsAsTheLoaderReadsThem) {
    const struct {
        content::BlockFormat format;
        const char* fourCc;
        int blockBytes;
        int squishFlag;
    } cases[] = {{content::BlockFormat::Bc1, "DXT1", 8, squish::kDxt1},
                 {content::BlockFormat::Bc3, "DXT5", 16, squish::kDxt5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fourCc);
        const content::Image image = Halves(64, 32);
        const std::string dds = content::EncodeDds(image, c.format);
        ASSERT_GE(dds.size(), 128u);
        EXPECT_EQ(dds.substr(0, 4), "DDS ");
        EXPECT_EQ(U32(dds, 4), 124u);
        EXPECT_EQ(U32(dds, 12), 32u) << "height";
        EXPECT_EQ(U32(dds, 16), 64u) << "width";
        EXPECT_EQ(U32(dds, 20), 64u * 32 / 16 * c.blockBytes) << "size of the top level";
        EXPECT_EQ(U32(dds, 28), 7u) << "64x32 down to 1x1";
        EXPECT_EQ(U32(dds, 76), 32u);
        EXPECT_EQ(U32(dds, 80) & 0x4, 0x4u) << "four-character code in use";
        EXPECT_EQ(dds.substr(84, 4), c.fourCc);

        // Level after level, each in whole 4x4 blocks; the top levels take
        // width x height / 2 (BC1) or width x height bytes, as the loader
        // counts when it drops them.
        size_t offset = 128;
        const auto chain = content::MipChain(image);
        for (size_t level = 0; level < chain.size(); ++level) {
            const content::Image& expected = chain[level];
            const size_t bytes = static_cast<size_t>((expected.width + 3) / 4) * ((expected.height + 3) / 4) * c.blockBytes;
            if (expected.width >= 4 && expected.height >= 4) {
                EXPECT_EQ(bytes, static_cast<size_t>(expected.width) * expected.height / (c.blockBytes == 8 ? 2 : 1));
            }
            ASSERT_LE(offset + bytes, dds.size()) << "level " << level;
            content::Image decoded(expected.width, expected.height);
            squish::DecompressImage(decoded.rgba.data(), expected.width, expected.height, dds.data() + offset,
                                    c.squishFlag);
            for (int y = 0; y < expected.height; ++y)
                for (int x = 0; x < expected.width; ++x)
                    for (int channel = 0; channel < 4; ++channel) {
                        const int want = channel == 3 && c.format == content::BlockFormat::Bc1
                                             ? 255
                                             : expected.Pixel(x, y)[channel];
                        ASSERT_NEAR(decoded.Pixel(x, y)[channel], want, 12)
                            << "level " << level << " at " << x << "," << y << " channel " << channel;
                    }
            offset += bytes;
        }
        EXPECT_EQ(offset, dds.size()) << "nothing after the last level";
    }
}

// One byte a pixel, the alpha of every level of the chain, packed row after
// row: the size the loader's level arithmetic gives DXT5 blocks.
TEST(DdsWriter, ALuminanceDdsHoldsTheAlphaOfEveryLevel) {
    const content::Image image = Halves(64, 32);
    const std::string dds = content::EncodeLuminanceDds(image);
    ASSERT_GE(dds.size(), 128u);
    EXPECT_EQ(dds.substr(0, 4), "DDS ");
    EXPECT_EQ(U32(dds, 12), 32u) << "height";
    EXPECT_EQ(U32(dds, 16), 64u) << "width";
    EXPECT_EQ(U32(dds, 8) & 0x8, 0u) << "no pitch";
    EXPECT_EQ(U32(dds, 28), 7u);
    EXPECT_EQ(U32(dds, 80), 0x20000u) << "luminance, no four-character code";
    EXPECT_EQ(U32(dds, 88), 8u);
    EXPECT_EQ(U32(dds, 92), 0xffu);
    EXPECT_EQ(U32(dds, 96) | U32(dds, 100) | U32(dds, 104), 0u);
    size_t offset = 128;
    for (const content::Image& level : content::MipChain(image)) {
        ASSERT_LE(offset + static_cast<size_t>(level.width) * level.height, dds.size());
        for (int y = 0; y < level.height; ++y)
            for (int x = 0; x < level.width; ++x)
                ASSERT_EQ(static_cast<std::uint8_t>(dds[offset++]), level.Pixel(x, y)[3])
                    << level.width << "x" << level.height << " at " << x << "," << y;
    }
    EXPECT_EQ(offset, dds.size());
}

TEST(DdsWriter, AnEmptyImageIsRefused) {
    EXPECT_THROW(content::EncodeDds(content::Image(), content::BlockFormat::Bc1), std::runtime_error);
    EXPECT_THROW(content::EncodeLuminanceDds(content::Image()), std::runtime_error);
}

}  // namespace
