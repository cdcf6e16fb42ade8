// The bitmap fonts and the places' characters: the font builder takes the
// characters of a text file, and the built fonts that draw captions have a
// glyph for every character of the places in the archive's objects database.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A "fnt0" file as the builder writes it: header, 32-byte glyph records,
// 8-byte kerning pairs and the atlas as an embedded TGA image.
struct FontFile {
    struct Glyph {
        std::uint32_t code = 0;
        std::int32_t left = 0, top = 0, width = 0, height = 0;
        bool operator==(const Glyph&) const = default;
    };
    std::uint32_t width = 0, height = 0;
    std::vector<Glyph> glyphs;
    std::string tga;

    std::set<std::uint32_t> Codes() const {
        std::set<std::uint32_t> codes;
        for (const Glyph& glyph : glyphs) codes.insert(glyph.code);
        return codes;
    }
};

std::uint32_t Get32(const std::string& bytes, size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

// Parses the file; a malformed one fails the test that reads it.
FontFile ReadFont(const fs::path& path) {
    const std::string bytes = testing_support::ReadFile(path);
    FontFile font;
    EXPECT_EQ(bytes.substr(0, 8), std::string("fnt01.0\0", 8)) << path;
    if (bytes.size() < 32) return font;
    font.width = Get32(bytes, 12);
    font.height = Get32(bytes, 16);
    const std::uint32_t tgaSize = Get32(bytes, 20), glyphCount = Get32(bytes, 24), pairCount = Get32(bytes, 28);
    size_t at = 32;
    for (std::uint32_t i = 0; i < glyphCount && at + 32 <= bytes.size(); ++i, at += 32) {
        FontFile::Glyph glyph;
        glyph.code = Get32(bytes, at) & 0xFFFF;
        glyph.left = static_cast<std::int32_t>(Get32(bytes, at + 12));
        glyph.top = static_cast<std::int32_t>(Get32(bytes, at + 16));
        glyph.width = static_cast<std::int32_t>(Get32(bytes, at + 20));
        glyph.height = static_cast<std::int32_t>(Get32(bytes, at + 24));
        font.glyphs.push_back(glyph);
    }
    at += 8 * static_cast<size_t>(pairCount);
    EXPECT_EQ(at + tgaSize, bytes.size()) << path << ": the image ends the file";
    if (at <= bytes.size()) font.tga = bytes.substr(at);
    return font;
}

// Every glyph box lies inside the atlas, whose image has the header's size.
void ExpectConsistent(const FontFile& font, const fs::path& path) {
    ASSERT_GE(font.tga.size(), 18u) << path;
    EXPECT_EQ(static_cast<unsigned char>(font.tga[12]) | static_cast<unsigned char>(font.tga[13]) << 8, font.width);
    EXPECT_EQ(static_cast<unsigned char>(font.tga[14]) | static_cast<unsigned char>(font.tga[15]) << 8, font.height);
    for (const FontFile::Glyph& glyph : font.glyphs) {
        EXPECT_TRUE(glyph.left >= 0 && glyph.top >= 0 && glyph.width >= 0 && glyph.height >= 0 &&
                    static_cast<std::uint32_t>(glyph.left + glyph.width) <= font.width &&
                    static_cast<std::uint32_t>(glyph.top + glyph.height) <= font.height)
            << path << ": U+" << std::hex << glyph.code;
    }
}

// The alpha channel of an uncompressed 32-bit TGA image, row 0 at the top;
// empty when the image is of another kind.
struct Alpha {
    int width = 0, height = 0;
    std::vector<std::uint8_t> values;
    std::uint8_t At(int x, int y) const { return values[static_cast<size_t>(y) * width + x]; }
};

Alpha ReadTgaAlpha(const std::string& tga) {
    Alpha alpha;
    if (tga.size() < 18 || tga[2] != 2 || static_cast<unsigned char>(tga[16]) != 32) {
        ADD_FAILURE() << "not an uncompressed 32-bit TGA image";
        return alpha;
    }
    const int width = static_cast<unsigned char>(tga[12]) | static_cast<unsigned char>(tga[13]) << 8;
    const int height = static_cast<unsigned char>(tga[14]) | static_cast<unsigned char>(tga[15]) << 8;
    const bool topDown = (static_cast<unsigned char>(tga[17]) & 0x20) != 0;
    const size_t start = 18 + static_cast<unsigned char>(tga[0]);
    if (tga.size() < start + static_cast<size_t>(width) * height * 4) {
        ADD_FAILURE() << "the TGA image is cut short";
        return alpha;
    }
    alpha.width = width;
    alpha.height = height;
    alpha.values.resize(static_cast<size_t>(width) * height);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            const int y = topDown ? row : height - 1 - row;
            alpha.values[static_cast<size_t>(y) * width + x] =
                static_cast<unsigned char>(tga[start + (static_cast<size_t>(row) * width + x) * 4 + 3]);
        }
    return alpha;
}

// The code points of UTF-8 text, without the control characters.
std::set<std::uint32_t> CodePoints(const std::string& text) {
    std::set<std::uint32_t> codes;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length && i + k < text.size(); ++k) code = code << 6 | (text[i + k] & 0x3F);
        if (code >= 0x20 && code != 0x7F) codes.insert(code);
        i += length;
    }
    return codes;
}

// Every label and description of the database, as one text.
std::string PlaceTexts(const std::string& database) {
    sqlite3* db = nullptr;
    std::string texts;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << database;
        sqlite3_close(db);
        return texts;
    }
    for (const char* sql : {"SELECT label FROM objectLabels", "SELECT coalesce(short, '') || coalesce(long, '') "
                                                              "FROM descriptions"}) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
            continue;
        }
        while (sqlite3_step(statement) == SQLITE_ROW)
            if (const unsigned char* text = sqlite3_column_text(statement, 0))
                texts += reinterpret_cast<const char*>(text) + std::string("\n");
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return texts;
}

std::string Missing(const std::set<std::uint32_t>& wanted, const std::set<std::uint32_t>& have) {
    std::string missing;
    for (std::uint32_t code : wanted)
        if (!have.count(code)) missing += " U+" + std::to_string(code);
    return missing;
}

TEST(FontCharacters, TheBuilderDrawsEveryCharacterOfATextFile) {
    testing_support::TempDir work;
    const std::string text = "N'Djamena\nBucurești — Москва\n25 °C\n";
    const fs::path chars = work.Path() / "places.txt";
    std::ofstream(chars, std::ios::binary) << text;
    const fs::path fnt = work.Path() / "places.fnt";
    ASSERT_EQ(testing_support::RunProgram({MAKE_FONT_TOOL, "--font", DEJAVU_SANS, "--size", "16", "--ranges",
                                           "0x41-0x43", "--chars", chars.string(), "--fnt", fnt.string()}),
              0);

    const FontFile font = ReadFont(fnt);
    ExpectConsistent(font, fnt);
    std::set<std::uint32_t> expected = CodePoints(text);
    expected.insert({'A', 'B', 'C', '?'});  // the ranges and the fallback glyph
    EXPECT_EQ(font.Codes(), expected);
    ASSERT_FALSE(font.glyphs.empty());
    EXPECT_EQ(font.glyphs.front().code, static_cast<std::uint32_t>('?')) << "the fallback glyph comes first";

    // A file that is not UTF-8 text is refused.
    std::ofstream(chars, std::ios::binary) << "caf\xE9\n";
    EXPECT_NE(testing_support::RunProgram({MAKE_FONT_TOOL, "--font", DEJAVU_SANS, "--size", "16", "--chars",
                                           chars.string(), "--fnt", (work.Path() / "bad.fnt").string()}),
              0);
}

TEST(FontCharacters, TheCaptionFontsDrawEveryCharacterOfThePlaces) {
    const std::set<std::uint32_t> places = CodePoints(PlaceTexts(ARCHIVE_OBJECTS_DB));
    ASSERT_GT(places.size(), 20u) << "the archive's database has labels";
    const fs::path fonts = BUILT_FONTS_DIR;
    for (const char* name : {"UTF16Font.fnt", "UTF16Font_italic.fnt", "UTF16Font_ru.fnt", "UTF16Font_italic_ru.fnt",
                             "captions.fnt"}) {
        SCOPED_TRACE(name);
        const FontFile font = ReadFont(fonts / name);
        ExpectConsistent(font, fonts / name);
        const std::set<std::uint32_t> codes = font.Codes();
        EXPECT_EQ(Missing(places, codes), "");
        EXPECT_TRUE(codes.count(0xB0)) << "the degree sign";
    }
    // The pop-up draws "captions.fnt" over the outline of "UTF16Font.fnt":
    // the glyph boxes must be the same.
    const FontFile captions = ReadFont(fonts / "captions.fnt");
    const FontFile screen = ReadFont(fonts / "UTF16Font.fnt");
    EXPECT_EQ(captions.width, screen.width);
    EXPECT_EQ(captions.height, screen.height);
    EXPECT_TRUE(captions.glyphs == screen.glyphs);
}

TEST(FontCharacters, EveryFontDrawnOverAnOutlineSharesItsLayout) {
    // The fonts the program draws over an outline picture, and that picture:
    // the outline holds every glyph of its font grown by a few pixels, so each
    // glyph's pixels lie inside the outline's pixels at the same place.
    const fs::path fonts = BUILT_FONTS_DIR;
    const std::pair<const char*, const char*> pairs[] = {
        {"UTF16Font.fnt", "Outline.tga"},       {"captions.fnt", "Outline.tga"},
        {"app_system_font.fnt", "Outline.tga"}, {"UTF16Font_italic.fnt", "Outline_italic.tga"},
        {"UTF16Font_ru.fnt", "Outline_ru.tga"}, {"UTF16Font_italic_ru.fnt", "Outline_italic_ru.tga"},
    };
    for (const auto& [fontName, outlineName] : pairs) {
        SCOPED_TRACE(std::string(fontName) + " over " + outlineName);
        const FontFile font = ReadFont(fonts / fontName);
        const Alpha glyphs = ReadTgaAlpha(font.tga);
        const Alpha outline = ReadTgaAlpha(testing_support::ReadFile(fonts / outlineName));
        ASSERT_EQ(glyphs.width, outline.width);
        ASSERT_EQ(glyphs.height, outline.height);
        int misplaced = 0;
        for (const FontFile::Glyph& glyph : font.glyphs) {
            bool inside = true;
            for (int y = glyph.top; y < glyph.top + glyph.height && inside; ++y)
                for (int x = glyph.left; x < glyph.left + glyph.width && inside; ++x)
                    inside = glyphs.At(x, y) <= outline.At(x, y);
            misplaced += inside ? 0 : 1;
        }
        EXPECT_EQ(misplaced, 0) << "of " << font.glyphs.size() << " glyphs";
    }

    // The check sees a font laid out for other glyphs.
    const FontFile cyrillic = ReadFont(fonts / "UTF16Font_ru.fnt");
    const Alpha other = ReadTgaAlpha(cyrillic.tga);
    const Alpha outline = ReadTgaAlpha(testing_support::ReadFile(fonts / "Outline.tga"));
    bool differs = other.width != outline.width || other.height != outline.height;
    for (size_t i = 0; !differs && i < other.values.size(); ++i) differs = other.values[i] > outline.values[i];
    EXPECT_TRUE(differs) << "the Cyrillic font does not fit the Latin outline";
}

}  // namespace
