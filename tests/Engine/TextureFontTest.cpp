// Bitmap font files: parsing, refusal of files whose header does not match
// their data, glyph lookup, padding and the font texture on the GL render
// system.
#include "Engine/TextureFont.h"

#include <OgreTextureManager.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "tests/Engine/FontFixtures.h"
#include "tests/support/OgreFixture.h"

using font_fixtures::FontFile;
using font_fixtures::SmallFont;

namespace {

// Loading a font creates a texture, so even the parsing tests need the render system that the base
// fixture provides.
class TextureFontTest : public testing_support::RenderTest {
protected:
    static bool LoadBytes(TextureFont& font, const std::string& bytes) {
        return font.Load(bytes.data(), static_cast<int>(bytes.size()));
    }
    // The lookup searches all resource groups and yields an empty pointer for an unknown name,
    // which the cast turns into false.
    static bool TextureExists(const std::string& name) {
        return static_cast<bool>(Ogre::TextureManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT));
    }
};

TEST_F(TextureFontTest, AFileWithVersionOneLoadsItsGlyphsKerningAndEmbeddedTexture) {
    FontFile file = SmallFont();
    // Text after the leading 1 does not matter to the version check, whereas "2.0" is refused in
    // the next test.
    file.version = "1abc";
    TextureFont font;
    ASSERT_TRUE(LoadBytes(font, file.Bytes()));

    EXPECT_EQ(font.GetLineHeight(), 12);
    // The last entry is an invalid placeholder, so code that walks the glyphs has to check the
    // valid flag.
    EXPECT_EQ(font.GetGlyphs().size(), 4u) << "one entry per record and an empty one after them";
    EXPECT_FALSE(font.GetGlyphs().back().valid);

    const TextureFont::Glyph& a = font.GetGlyph(L'A');
    ASSERT_TRUE(a.valid);
    EXPECT_FLOAT_EQ(a.xOffset, 1.0f);
    EXPECT_FLOAT_EQ(a.yOffset, 2.0f);
    EXPECT_FLOAT_EQ(a.width, 8.0f);
    EXPECT_FLOAT_EQ(a.height, 10.0f);
    EXPECT_FLOAT_EQ(a.advance, 9.0f);
    // Texture measures are fractions of the 32-pixel picture, while the box itself stays in
    // pixels.
    EXPECT_FLOAT_EQ(a.texWidth, 8.0f / 32.0f);
    const TextureFont::Glyph& b = font.GetGlyph(L'B');
    // Corners run top left, top right, bottom right, bottom left. "B" occupies columns 10 to 17
    // and rows 0 to 10 of the picture.
    EXPECT_EQ(b.corners[0], Ogre::Vector2(10.0f / 32, 0.0f));
    EXPECT_EQ(b.corners[1], Ogre::Vector2(17.0f / 32, 0.0f));
    EXPECT_EQ(b.corners[2], Ogre::Vector2(17.0f / 32, 10.0f / 32));
    EXPECT_EQ(b.corners[3], Ogre::Vector2(10.0f / 32, 10.0f / 32));
    // A kerning amount is stored with the first character of the pair and looked up by the second.
    ASSERT_EQ(a.kerning.count(L'B'), 1u);
    EXPECT_FLOAT_EQ(a.kerning.at(L'B'), -2.0f);

    EXPECT_TRUE(Log().Contains("Loading internal texture."));
    ASSERT_TRUE(font.GetTexture());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The rest of the name varies with each load.
    EXPECT_EQ(font.GetTextureName().rfind("font_texture", 0), 0u) << font.GetTextureName();
    EXPECT_EQ(font.GetTexture()->getWidth(), 32u);
    EXPECT_TRUE(TextureExists(font.GetTextureName()));
}

TEST_F(TextureFontTest, FilesWhoseHeaderDoesNotMatchTheirDataAreRefused) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Every edited file starts from a fresh copy of the good font with one field changed, so a
    // refusal can be put down to that field alone.
    const auto edited = [](auto edit) {
        FontFile file = SmallFont();
        edit(file);
        return file.Bytes();
    };
    const std::string good = SmallFont().Bytes();
    // The counts have to be checked in arithmetic wider than 32 bits: 0x08000001 times 32, for
    // example, wraps round to just 32 and would then seem to fit. The last row lacks a single
    // byte, which shows that the size comparison is exact.
    const Case cases[] = {
        {"shorter than the header", good.substr(0, 31)},
        {"wrong magic", edited([](FontFile& f) { f.magic = "fnt1"; })},
        {"wrong version", edited([](FontFile& f) { f.version = "2.0"; })},
        {"more glyphs announced than stored", edited([](FontFile& f) { f.glyphCountOverride = 1000; })},
        {"a glyph count that overflows 32-bit sizes", edited([](FontFile& f) { f.glyphCountOverride = 0x08000001; })},
        {"more kerning pairs announced than stored", edited([](FontFile& f) { f.pairCountOverride = 0x7FFFFFFF; })},
        {"a larger image announced than stored", edited([](FontFile& f) { f.imageSizeOverride = 1 << 20; })},
        {"a negative image size", edited([](FontFile& f) { f.negativeImageSize = true; })},
        {"a texture width of 0", edited([](FontFile& f) { f.textureWidth = 0; })},
        {"a negative texture height", edited([](FontFile& f) { f.textureHeight = -32; })},
        {"more glyphs than 16-bit codes reach", edited([](FontFile& f) { f.glyphCountOverride = 70000; })},
        {"the data cut inside the image", good.substr(0, good.size() - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the log for each row keeps an earlier refusal from satisfying the checks below.
        Log().Clear();
        TextureFont font;
        EXPECT_FALSE(LoadBytes(font, c.bytes));
        EXPECT_FALSE(font.GetTexture());
        EXPECT_FALSE(font.GetGlyph(L'A').valid) << "a refused file leaves an empty font";
        EXPECT_FALSE(Log().Contains("Loading internal texture."));
        EXPECT_TRUE(Log().Contains("TextureFont::Load")) << "the refusal is logged";
    }
    TextureFont font;
    // A null pointer is refused even though the size claims data behind it.
    EXPECT_FALSE(font.Load(nullptr, 100));
}

// The embedded picture's own header is checked against its data before the
// decoder sees it: each damaged picture is refused with a log line, at once.
TEST_F(TextureFontTest, EmbeddedPicturesThatClaimMoreThanTheirDataAreRefused) {
    const std::string tga = font_fixtures::MakeTga(32, 32, {});
    // Overwrites consecutive bytes in a copy of the good picture, starting at the given offset, so
    // the rows do not affect each other.
    const auto with = [&](std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
        std::string edited = tga;
        for (std::uint8_t b : bytes) edited[offset++] = static_cast<char>(b);
        return edited;
    };
    // Builds the 18-byte TGA header with the image type at byte 2, width at 12, height at 14 and
    // depth at 16. Sizes are 16-bit with the low byte first, so 65315 is stored as 0x23, 0xFF and
    // has to be read as unsigned.
    const auto header = [](std::uint8_t type, int width, int height, std::uint8_t depth) {
        std::string h(18, '\0');
        h[2] = static_cast<char>(type);
        h[12] = static_cast<char>(width & 0xFF);
        h[13] = static_cast<char>(width >> 8);
        h[14] = static_cast<char>(height & 0xFF);
        h[15] = static_cast<char>(height >> 8);
        h[16] = static_cast<char>(depth);
        return h;
    };
    // A run-length packet covers at most 128 pixels and takes 5 bytes at 32 bits per pixel. The 64
    // data bytes hold 12 whole packets, or 1536 pixels, far short of the claimed million. In the
    // colour map row, 65535 entries of 3 bytes run well beyond the picture.
    const struct {
        const char* what;
        std::string image;
        const char* why;
    } cases[] = {
        {"an ID field running past the picture", with(0, {0xFF}).substr(0, 18 + 100), "ID field"},
        {"82 bytes claiming 30000 x 30000 run-length pixels", header(10, 30000, 30000, 32) + std::string(64, '\x7F'),
         "more than 16384"},
        {"50 bytes claiming 2080 x 65315", header(10, 2080, 65315, 24) + std::string(32, '\x7F'), "more than 16384"},
        {"run-length pixels that cannot fit the data", header(10, 1000, 1000, 32) + std::string(64, '\x7F'),
         "need more than"},
        {"uncompressed pixels cut short", tga.substr(0, tga.size() - 4), "need more than"},
        {"no pixels", header(2, 0, 32, 32) + std::string(64, '\0'), "no pixels"},
        {"an unknown image type", with(2, {7}), "image type 7"},
        {"a pixel depth TGA lacks", with(16, {12}), "pixel depth 12"},
        {"a colour map past the data", with(1, {1, 2, 0, 0, 0xFF, 0xFF, 24}), "colour map runs past"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Log().Clear();
        FontFile file = SmallFont();
        file.image = c.image;
        TextureFont font;
        // The time limit tells a check of the header from an attempt to decode: 30000 x 30000
        // pixels of 4 bytes would be 3.6 billion bytes.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(LoadBytes(font, file.Bytes()));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_FALSE(font.GetTexture());
        EXPECT_FALSE(font.GetGlyph(L'A').valid);
        EXPECT_TRUE(Log().Contains("the font's picture is refused: ")) << "logged";
        // Matching the reason as well makes sure that a row fails for its own defect and not for
        // some other one.
        EXPECT_TRUE(Log().Contains(c.why)) << "the reason";
    }
}

TEST_F(TextureFontTest, LookupFallsBackToTheFirstGlyphAndLaterRecordsWin) {
    FontFile file = SmallFont();
    // A second record for "B" and a kerning pair whose first character has no glyph.
    file.glyphs.push_back({'B', 0, 0, 0, 20, 5, 5, 42});
    file.kerning.push_back({'Z', 'A', 5});
    TextureFont font;
    ASSERT_TRUE(LoadBytes(font, file.Bytes()));

    EXPECT_FLOAT_EQ(font.GetGlyph(L'B').advance, 42.0f) << "the later record with the same code";
    // The codes cover an ordinary letter, one outside Latin, the top of the 16-bit range and one
    // beyond it. Where wchar_t has 16 bits, the last is cut to 0xF600, which has no glyph either.
    for (wchar_t missing : {L'Z', L'\u0416', static_cast<wchar_t>(0xFFFF), static_cast<wchar_t>(0x1F600)}) {
        SCOPED_TRACE(static_cast<int>(missing));
        // Comparing addresses shows that the fallback is the first glyph itself and not a
        // look-alike.
        EXPECT_EQ(&font.GetGlyph(missing), &font.GetGlyphs().front());
    }
    EXPECT_EQ(font.GetGlyphIndex('Z'), TextureFont::kNoGlyph) << "the kerning pair made no glyph";
    // The pair for "Z" must vanish altogether. If kerning were stored through the normal lookup,
    // its fallback would attach the pair to the first glyph.
    for (const TextureFont::Glyph& glyph : font.GetGlyphs()) EXPECT_EQ(glyph.kerning.count(L'A'), 0u);

    TextureFont empty;
    EXPECT_FALSE(empty.GetGlyph(L'A').valid) << "a font never loaded has no glyphs";
}

TEST_F(TextureFontTest, PaddingGrowsEveryBoxOnceHoweverOftenItIsSet) {
    TextureFont font;
    ASSERT_TRUE(LoadBytes(font, SmallFont().Bytes()));
    // This and the next result are copied because the lookup returns a reference to the font's own
    // glyph, which a later padding call changes.
    const TextureFont::Glyph before = font.GetGlyph(L'A');

    font.SetPadding(Ogre::Vector2(2.0f, 1.0f));
    const TextureFont::Glyph once = font.GetGlyph(L'A');
    font.SetPadding(Ogre::Vector2(2.0f, 1.0f));
    const TextureFont::Glyph& twice = font.GetGlyph(L'A');

    // Padding applies to both sides, so a padding of 2 by 1 adds 4 to the width and 2 to the
    // height. Opposite corners move outwards by the same pixels divided by the picture size of 32.
    EXPECT_FLOAT_EQ(once.width, before.width + 4.0f);
    EXPECT_FLOAT_EQ(once.height, before.height + 2.0f);
    EXPECT_FLOAT_EQ(once.texWidth, before.texWidth + 4.0f / 32);
    EXPECT_FLOAT_EQ(once.corners[0].x, before.corners[0].x - 2.0f / 32);
    EXPECT_FLOAT_EQ(once.corners[0].y, before.corners[0].y - 1.0f / 32);
    EXPECT_FLOAT_EQ(once.corners[2].x, before.corners[2].x + 2.0f / 32);
    EXPECT_FLOAT_EQ(once.corners[2].y, before.corners[2].y + 1.0f / 32);
    // Setting the same padding again changes nothing, because each call starts from the unpadded
    // box instead of growing the current one.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(twice.corners[i], once.corners[i]);
    EXPECT_FLOAT_EQ(twice.width, once.width);
    EXPECT_FLOAT_EQ(twice.texHeight, once.texHeight);

    font.SetPadding(Ogre::Vector2::ZERO);
    EXPECT_FLOAT_EQ(font.GetGlyph(L'A').width, before.width) << "back to no padding";
}

TEST_F(TextureFontTest, EachLoadGetsItsOwnTextureAndAnExternalTextureWins) {
    // Both font files have the same contents. Only the second has a picture of the same base name
    // beside it, and that picture alone decides which texture is used.
    WriteResource("Small.fnt", SmallFont().Bytes());
    WriteResource("Outer.fnt", SmallFont().Bytes());
    WriteResource("Outer.tga", font_fixtures::MakeTga(16, 16, {}));
    MountResources();

    // Held by pointer so that this font can be destroyed while the other one is still alive.
    auto first = std::make_unique<TextureFont>();
    TextureFont second;
    // No outline picture was written, yet the load succeeds: the outline name is kept without
    // needing its file.
    ASSERT_TRUE(first->LoadFromResource("Small.fnt", "Outline.tga"));
    ASSERT_TRUE(second.LoadFromResource("Small.fnt", ""));
    EXPECT_NE(first->GetTextureName(), second.GetTextureName());
    EXPECT_TRUE(TextureExists(first->GetTextureName()));
    EXPECT_TRUE(TextureExists(second.GetTextureName()));
    EXPECT_EQ(first->GetOutlineTextureName(), "Outline.tga");

    // Deleting a font removes its texture, not the other font's.
    const std::string firstTexture = first->GetTextureName();
    first.reset();
    EXPECT_FALSE(TextureExists(firstTexture));
    EXPECT_TRUE(TextureExists(second.GetTextureName()));

    // The earlier loads logged the internal texture message, which would break the negative check
    // below.
    Log().Clear();
    TextureFont outer;
    ASSERT_TRUE(outer.LoadFromResource("Outer.fnt", ""));
    EXPECT_TRUE(Log().Contains("External texture used."));
    EXPECT_FALSE(Log().Contains("Loading internal texture."));
    EXPECT_EQ(outer.GetTextureName(), "Outer.tga");
    ASSERT_TRUE(outer.GetTexture());
    // The outer picture is 16 pixels wide and the embedded one 32, so the width reveals which was
    // loaded.
    EXPECT_EQ(outer.GetTexture()->getWidth(), 16u) << "the file's texture, not the embedded one";

    TextureFont missing;
    // A missing file is reported through the return value.
    EXPECT_FALSE(missing.LoadFromResource("Missing.fnt", ""));
}

}  // namespace
