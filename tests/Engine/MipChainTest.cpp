// The processor-made chain of smaller levels that decoded pictures carry.
#include "Engine/MipChain.h"

#include <gtest/gtest.h>

#include <OgreColourValue.h>
#include <OgreImage.h>

#include <cstdint>
#include <vector>

namespace {

// A picture of black and white pixels in a checkerboard.
Ogre::Image Checkerboard(std::uint32_t width, std::uint32_t height, Ogre::PixelFormat format) {
    Ogre::Image image;
    image.create(format, width, height);
    // Pixel (0, 0) is black and (1, 0) white. An aligned 2 x 2 block holds two of each, so its
    // average is 0.5.
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            image.setColourAt((x + y) % 2 ? Ogre::ColourValue::White : Ogre::ColourValue::Black, x, y, 0);
    return image;
}

TEST(MipChain, LevelsRunDownToOnePixelAndAverageTheLevelAbove) {
    struct Case {
        // Here levels counts the smaller ones below the top. 16 x 4 gives 8 x 2, 4 x 1, 2 x 1 and
        // 1 x 1, so 4: a side that has reached 1 stays there while the other goes on halving.
        std::uint32_t width, height, levels;
        Ogre::PixelFormat format;
    };
    const std::vector<Case> cases = {
        {8, 8, 3, Ogre::PF_BYTE_RGBA}, {16, 4, 4, Ogre::PF_BYTE_RGB}, {2, 32, 5, Ogre::PF_L8},
        {6, 6, 2, Ogre::PF_BYTE_RGBA},  // not a power of two: 6, 3, 1
        {2, 1, 1, Ogre::PF_BYTE_RGBA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << Ogre::PixelUtil::getFormatName(c.format));
        Ogre::Image image = Checkerboard(c.width, c.height, c.format);
        // The checks below fetch levels by number, so without a chain there is nothing to go on
        // with.
        ASSERT_TRUE(AddMipChain(image));
        EXPECT_EQ(image.getNumMipmaps(), c.levels);
        EXPECT_EQ(image.getWidth(), c.width);
        // The size covers the whole chain. For 8 x 8 RGBA that is 256 + 64 + 16 + 4 = 340 bytes.
        EXPECT_EQ(image.getSize(), Ogre::Image::calculateSize(c.levels, 1, c.width, c.height, 1, c.format));
        // The top level is the picture as it was.
        EXPECT_EQ(image.getColourAt(0, 0, 0), Ogre::ColourValue::Black);
        EXPECT_EQ(image.getColourAt(1, 0, 0), Ogre::ColourValue::White);
        // Every smaller level of an even checkerboard is its grey.
        const Ogre::PixelBox last = image.getPixelBox(0, c.levels);
        EXPECT_EQ(last.getWidth(), 1u);
        EXPECT_EQ(last.getHeight(), 1u);
        // With an even width and height, the pixels of level 1 each cover a full 2 x 2 block. The
        // 2 x 1 case has no such blocks and is left to the check of the last level.
        if (c.width % 2 == 0 && c.height % 2 == 0) {
            const Ogre::PixelBox first = image.getPixelBox(0, 1);
            for (std::uint32_t y = 0; y < first.getHeight(); ++y)
                for (std::uint32_t x = 0; x < first.getWidth(); ++x)
                    EXPECT_NEAR(first.getColourAt(x, y, 0).r, 0.5f, 0.01f) << x << "," << y;
        }
        // The wider tolerance leaves room for 8-bit rounding repeated from level to level, five
        // times for 2 x 32.
        EXPECT_NEAR(last.getColourAt(0, 0, 0).r, 0.5f, 0.1f);
    }
}

TEST(MipChain, PicturesThatCannotTakeAChainStayAsTheyAre) {
    // A single pixel has no smaller level to make.
    Ogre::Image single = Checkerboard(1, 1, Ogre::PF_BYTE_RGBA);
    EXPECT_FALSE(AddMipChain(single));
    EXPECT_EQ(single.getNumMipmaps(), 0u);

    // Already levelled: its own levels stay.
    Ogre::Image levelled = Checkerboard(4, 4, Ogre::PF_BYTE_RGBA);
    ASSERT_TRUE(AddMipChain(levelled));
    // The colour is copied before the second call, so that the check covers the content of the
    // level and not just the number of levels.
    const Ogre::ColourValue grey = levelled.getPixelBox(0, 1).getColourAt(0, 0, 0);
    EXPECT_FALSE(AddMipChain(levelled));
    EXPECT_EQ(levelled.getNumMipmaps(), 2u);
    EXPECT_EQ(levelled.getPixelBox(0, 1).getColourAt(0, 0, 0), grey);

    // Block-compressed data cannot be averaged pixel by pixel.
    std::vector<Ogre::uchar> blocks(Ogre::PixelUtil::getMemorySize(8, 8, 1, Ogre::PF_DXT1), 0);
    Ogre::Image compressed;
    // The image uses this buffer without taking ownership. The vector is declared first and so
    // outlives the image.
    compressed.loadDynamicImage(blocks.data(), 8, 8, 1, Ogre::PF_DXT1);
    EXPECT_FALSE(AddMipChain(compressed));
    EXPECT_EQ(compressed.getNumMipmaps(), 0u);
}

// Grey glyphs: white with a coverage ramp in alpha, levels made below.
Ogre::Image GreyGlyphs(Ogre::PixelFormat format) {
    Ogre::Image image;
    image.create(format, 4, 4);
    // Alpha rises from 0 to 1 over the sixteen pixels, a different value for each, so a pixel
    // written to the wrong place would show up.
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 4; ++x)
            image.setColourAt(Ogre::ColourValue(0.8f, 0.8f, 0.8f, static_cast<float>(x + 4 * y) / 15.0f), x, y, 0);
    // Adds 2 x 2 and 1 x 1, which gives the tests three levels to look at.
    AddMipChain(image);
    return image;
}

TEST(MipChain, GreyPicturesKeepTheirSampledColourInHalfTheBytes) {
    // The two formats order their channels differently, so the packing must find grey and alpha by
    // format and not at fixed bytes.
    for (const Ogre::PixelFormat format : {Ogre::PF_A8R8G8B8, Ogre::PF_A8B8G8R8}) {
        SCOPED_TRACE(Ogre::PixelUtil::getFormatName(format));
        // Packing changes its argument in place, so an identical second picture is built to
        // compare with.
        const Ogre::Image before = GreyGlyphs(format);
        Ogre::Image packed = GreyGlyphs(format);
        ASSERT_TRUE(PackGreyAsLuminanceAlpha(packed));
        EXPECT_EQ(packed.getFormat(), Ogre::PF_BYTE_LA);
        EXPECT_EQ(packed.getNumMipmaps(), before.getNumMipmaps());
        // Four bytes a pixel become two. The levels have 16 + 4 + 1 = 21 pixels, so 84 bytes
        // shrink to 42.
        EXPECT_EQ(packed.getSize(), before.getSize() / 2);
        // Every level, every pixel: the same colour and alpha, as the device
        // reads luminance into all three channels.
        for (std::uint32_t level = 0; level <= before.getNumMipmaps(); ++level) {
            const Ogre::PixelBox a = before.getPixelBox(0, level), b = packed.getPixelBox(0, level);
            for (std::uint32_t y = 0; y < a.getHeight(); ++y)
                for (std::uint32_t x = 0; x < a.getWidth(); ++x) {
                    // Both formats hold 8 bits a channel, so a byte carried over unchanged reads
                    // back as the same float and can be compared exactly. Red stands for all three
                    // colours, as the source is grey.
                    const Ogre::ColourValue was = a.getColourAt(x, y, 0), is = b.getColourAt(x, y, 0);
                    EXPECT_EQ(is.r, was.r) << level << ": " << x << "," << y;
                    EXPECT_EQ(is.a, was.a) << level << ": " << x << "," << y;
                }
        }
    }
}

TEST(MipChain, PicturesWithColourOrWithoutAlphaAreNotRepacked) {
    // One coloured pixel, in the smallest level only.
    Ogre::Image tinted = GreyGlyphs(Ogre::PF_A8R8G8B8);
    // The pixel box points into the picture's own memory, so this write changes the picture. A
    // test for grey that looked at the top level alone would miss it.
    tinted.getPixelBox(0, tinted.getNumMipmaps()).setColourAt(Ogre::ColourValue(1, 0.5f, 0.5f, 1), 0, 0, 0);
    Ogre::Image rgb = Checkerboard(4, 4, Ogre::PF_BYTE_RGB);
    Ogre::Image luminance = Checkerboard(4, 4, Ogre::PF_L8);
    // The checkerboards hold just black and white, so it is the lack of alpha and not a tint that
    // rules them out.
    for (Ogre::Image* image : {&tinted, &rgb, &luminance}) {
        // Format and size are noted before the call, which could change the picture through the
        // reference.
        const Ogre::PixelFormat format = image->getFormat();
        const size_t size = image->getSize();
        EXPECT_FALSE(PackGreyAsLuminanceAlpha(*image)) << Ogre::PixelUtil::getFormatName(format);
        EXPECT_EQ(image->getFormat(), format);
        EXPECT_EQ(image->getSize(), size);
    }
}

}  // namespace
