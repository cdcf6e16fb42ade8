// Small bitmap font files written by the tests themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace font_fixtures {

struct GlyphRecord {
    std::uint16_t code = 0;
    std::int32_t xOffset = 0, yOffset = 0;
    std::int32_t left = 0, top = 0, width = 0, height = 0;
    std::int32_t advance = 0;
};

struct KerningRecord {
    std::uint16_t first = 0, second = 0;
    std::int32_t kerning = 0;
};

// An uncompressed 32-bit TGA image, rows from the top: white, opaque inside
// the glyph boxes and transparent elsewhere.
inline std::string MakeTga(int width, int height, const std::vector<GlyphRecord>& glyphs) {
    std::string tga(18, '\0');
    tga[2] = 2;  // uncompressed true colour
    tga[12] = static_cast<char>(width & 0xFF);
    tga[13] = static_cast<char>(width >> 8);
    tga[14] = static_cast<char>(height & 0xFF);
    tga[15] = static_cast<char>(height >> 8);
    tga[16] = 32;
    tga[17] = 0x28;  // 8 alpha bits, first row at the top
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            bool inside = false;
            for (const GlyphRecord& g : glyphs)
                inside = inside || (x >= g.left && x < g.left + g.width && y >= g.top && y < g.top + g.height);
            tga += std::string(3, '\xFF');
            tga += inside ? '\xFF' : '\0';
        }
    return tga;
}

// A font file; the header fields can be set apart from what follows them.
struct FontFile {
    std::string magic = "fnt0";
    std::string version = "1\x7Fz\0";  // only the first byte counts
    std::int32_t lineHeight = 12;
    std::int32_t textureWidth = 32, textureHeight = 32;
    std::vector<GlyphRecord> glyphs;
    std::vector<KerningRecord> kerning;
    std::string image;  // the TGA image; MakeTga of the glyphs when empty
    // Header values that differ from the data when set.
    std::int64_t imageSizeOverride = -1;
    std::int64_t glyphCountOverride = -1;
    std::int64_t pairCountOverride = -1;
    bool negativeImageSize = false;

    std::string Bytes() const {
        const std::string tga = image.empty() ? MakeTga(textureWidth, textureHeight, glyphs) : image;
        std::string out = magic.substr(0, 4);
        out += std::string(version.data(), 4);
        Put(out, static_cast<std::uint32_t>(lineHeight));
        Put(out, static_cast<std::uint32_t>(textureWidth));
        Put(out, static_cast<std::uint32_t>(textureHeight));
        Put(out, negativeImageSize ? 0xFFFFFFF0u
                                   : static_cast<std::uint32_t>(imageSizeOverride >= 0 ? imageSizeOverride : tga.size()));
        Put(out, static_cast<std::uint32_t>(glyphCountOverride >= 0 ? glyphCountOverride : glyphs.size()));
        Put(out, static_cast<std::uint32_t>(pairCountOverride >= 0 ? pairCountOverride : kerning.size()));
        for (const GlyphRecord& g : glyphs) {
            Put16(out, g.code);
            Put16(out, 0xBEEF);
            for (std::int32_t v : {g.xOffset, g.yOffset, g.left, g.top, g.width, g.height, g.advance})
                Put(out, static_cast<std::uint32_t>(v));
        }
        for (const KerningRecord& k : kerning) {
            Put16(out, k.first);
            Put16(out, k.second);
            Put(out, static_cast<std::uint32_t>(k.kerning));
        }
        return out + tga;
    }

    static void Put(std::string& out, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    static void Put16(std::string& out, std::uint16_t v) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(v >> 8));
    }
};

// "?" first (the fallback), then "A" and "B" side by side, with the pair
// "AB" kerned by -2 pixels.
inline FontFile SmallFont() {
    FontFile font;
    font.glyphs = {{'?', 0, 1, 24, 0, 6, 10, 7}, {'A', 1, 2, 0, 0, 8, 10, 9}, {'B', 0, 2, 10, 0, 7, 10, 8}};
    font.kerning = {{'A', 'B', -2}};
    return font;
}

}  // namespace font_fixtures
