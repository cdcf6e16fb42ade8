// A small font for texts along curves, written by the tests: block letters
// in cells of a 64 x 16 texture, each drawn opaque in the middle of its cell
// and transparent in a two-texel margin, and an outline texture that covers
// the whole cells. Line height 12 pixels.
#pragma once

#include "Engine/SplinePath.h"
#include "tests/Engine/FontFixtures.h"

#include <OgreVector.h>

#include <string>
#include <vector>

namespace text3d_fixtures {

constexpr int kLineHeight = 12;
constexpr int kTextureWidth = 64;
constexpr int kTextureHeight = 16;
constexpr int kMargin = 2;

inline std::vector<font_fixtures::GlyphRecord> Glyphs() {
    // code, x offset, y offset, left, top, width, height, advance
    return {
        {'?', 0, 1, 56, 0, 6, 10, 7}, {'A', 1, 2, 0, 0, 8, 10, 9},   {'B', 0, 2, 8, 0, 7, 10, 8},
        {'.', 0, 8, 16, 0, 2, 2, 3},  {'H', 0, 1, 20, 0, 8, 10, 9},  {'E', 0, 1, 28, 0, 8, 10, 9},
        {'L', 0, 1, 36, 0, 8, 10, 9}, {'O', 0, 1, 44, 0, 8, 10, 9},
    };
}

// A 32-bit TGA, rows from the top: white, opaque inside the glyph cells shrunk
// by the inset on every side.
inline std::string CellImage(int inset) {
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = static_cast<char>(kTextureWidth);
    tga[14] = static_cast<char>(kTextureHeight);
    tga[16] = 32;
    tga[17] = 0x28;
    const auto glyphs = Glyphs();
    for (int y = 0; y < kTextureHeight; ++y)
        for (int x = 0; x < kTextureWidth; ++x) {
            bool inside = false;
            for (const auto& g : glyphs)
                inside = inside || (x >= g.left + inset && x < g.left + g.width - inset && y >= g.top + inset &&
                                    y < g.top + g.height - inset);
            tga += std::string(3, '\xFF');
            tga += inside ? '\xFF' : '\0';
        }
    return tga;
}

inline std::string FontBytes() {
    font_fixtures::FontFile font;
    font.lineHeight = kLineHeight;
    font.textureWidth = kTextureWidth;
    font.textureHeight = kTextureHeight;
    font.glyphs = Glyphs();
    font.kerning = {{'A', 'B', -2}};
    font.image = CellImage(kMargin);
    return font.Bytes();
}

inline std::string OutlineBytes() { return CellImage(0); }

// A straight path of evenly spaced points from a to b; the many points keep
// arc length and distance along the line in step.
inline CSplinePath StraightPath(const Ogre::Vector3& a, const Ogre::Vector3& b, int points = 101) {
    CSplinePath path;
    for (int i = 0; i < points; ++i) path.AddPoint(a + (b - a) * (static_cast<float>(i) / (points - 1)), false);
    return path;
}

}  // namespace text3d_fixtures
