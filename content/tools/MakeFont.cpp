// Renders a TrueType font into the engine's bitmap font file ("fnt0"): a
// header, one record per glyph with its box in the atlas, the kerning pairs,
// and the atlas itself as an embedded TGA image (white, coverage in alpha).
// Optionally writes an outline atlas: the same layout with every glyph dilated,
// drawn behind the text so that it stays readable on any background.
//
//   make_font --font <file.ttf> --size <pixels> --fnt <out.fnt>
//             [--outline <out.tga>] [--outline-radius <pixels>]
//             [--ranges <first-last,...>] [--chars <utf-8 text file>]
//             [--fallback <code>]
//
// Code points are written as 0x20, U+0410 or decimal; a range is "a-b" or a
// single code. --chars adds every character of a UTF-8 text file (for example
// the texts one font has to show). The fallback glyph ('?' unless told) comes
// first in the file: the engine draws it for characters the font lacks. Code
// points above 0xFFFF do not fit the file's 16-bit codes and are left out.
#include <FreeImage.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"

namespace {

struct Options {
    std::string font, fnt, outline;
    int size = 0;
    int outlineRadius = 2;
    std::set<std::uint32_t> codes;
    std::uint32_t fallback = '?';
};

struct Glyph {
    std::uint32_t code = 0;
    unsigned index = 0;  // glyph index in the face
    int xOffset = 0, yOffset = 0, advance = 0;
    int width = 0, height = 0;
    int left = 0, top = 0;  // box in the atlas
    std::vector<std::uint8_t> coverage;
};

struct KerningPair {
    std::uint16_t first, second;
    std::int32_t kerning;
};

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "make_font: %s\n", message.c_str());
    std::exit(1);
}

std::uint32_t ParseCode(const std::string& text) {
    std::string digits = text;
    int base = 10;
    if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0 || digits.rfind("U+", 0) == 0 ||
        digits.rfind("u+", 0) == 0) {
        digits = digits.substr(2);
        base = 16;
    }
    if (digits.empty()) Fail("empty code point in \"" + text + "\"");
    char* end = nullptr;
    const unsigned long value = std::strtoul(digits.c_str(), &end, base);
    if (*end != '\0' || value > 0x10FFFF) Fail("bad code point \"" + text + "\"");
    return static_cast<std::uint32_t>(value);
}

void AddRanges(const std::string& list, std::set<std::uint32_t>& codes) {
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (item.empty()) continue;
        const std::size_t dash = item.find('-');
        const std::uint32_t first = ParseCode(item.substr(0, dash));
        const std::uint32_t last = dash == std::string::npos ? first : ParseCode(item.substr(dash + 1));
        if (last < first) Fail("range \"" + item + "\" runs backwards");
        for (std::uint32_t code = first; code <= last; ++code) codes.insert(code);
    }
}

// Every character of a UTF-8 file except the control characters.
void AddCharactersOfFile(const std::string& path, std::set<std::uint32_t>& codes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) Fail(path + " is not UTF-8 text");
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) Fail(path + " is not UTF-8 text");
            code = (code << 6) | (next & 0x3F);
        }
        if (code >= 0x20 && code != 0x7F) codes.insert(code);
        i += length;
    }
}

Options ParseArguments(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) Fail("missing value after " + arg);
        const std::string value = argv[++i];
        if (arg == "--font") options.font = value;
        else if (arg == "--size") options.size = std::atoi(value.c_str());
        else if (arg == "--fnt") options.fnt = value;
        else if (arg == "--outline") options.outline = value;
        else if (arg == "--outline-radius") options.outlineRadius = std::atoi(value.c_str());
        else if (arg == "--ranges") AddRanges(value, options.codes);
        else if (arg == "--chars") AddCharactersOfFile(value, options.codes);
        else if (arg == "--fallback") options.fallback = ParseCode(value);
        else Fail("unknown option " + arg);
    }
    if (options.font.empty() || options.fnt.empty() || options.size <= 0)
        Fail("usage: make_font --font <file.ttf> --size <pixels> --fnt <out.fnt> [--outline <out.tga>] "
             "[--outline-radius <pixels>] [--ranges <first-last,...>] [--chars <file>] [--fallback <code>]");
    if (options.size > 256) Fail("size above 256 pixels");
    if (options.outlineRadius < 0 || options.outlineRadius > 16) Fail("outline radius out of range 0..16");
    if (options.codes.empty()) AddRanges("0x20-0x7E", options.codes);
    return options;
}

// Renders the glyphs the face has, the fallback first.
std::vector<Glyph> RenderGlyphs(FT_Face face, const Options& options, int ascender) {
    std::vector<std::uint32_t> order{options.fallback};
    for (std::uint32_t code : options.codes)
        if (code != options.fallback) order.push_back(code);

    std::vector<Glyph> glyphs;
    for (std::uint32_t code : order) {
        if (code > 0xFFFF) {
            std::fprintf(stderr, "make_font: U+%04X does not fit a 16-bit code, left out\n", code);
            continue;
        }
        const FT_UInt index = FT_Get_Char_Index(face, code);
        if (index == 0 && code != options.fallback) continue;  // not in the font
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) continue;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.rows > 0) Fail("unexpected bitmap format");
        Glyph glyph;
        glyph.code = code;
        glyph.index = index;
        glyph.width = static_cast<int>(bitmap.width);
        glyph.height = static_cast<int>(bitmap.rows);
        glyph.xOffset = slot->bitmap_left;
        glyph.yOffset = ascender - slot->bitmap_top;
        glyph.advance = static_cast<int>(std::lround(slot->advance.x / 64.0));
        glyph.coverage.resize(static_cast<std::size_t>(glyph.width) * glyph.height);
        for (int y = 0; y < glyph.height; ++y)
            std::memcpy(&glyph.coverage[static_cast<std::size_t>(y) * glyph.width], bitmap.buffer + y * bitmap.pitch,
                        glyph.width);
        glyphs.push_back(std::move(glyph));
    }
    return glyphs;
}

// Shelf packing, tallest first, into the smallest power-of-two square that
// fits. Every box keeps `margin` free pixels around it for the outline and
// for padding the boxes at run time.
int PackGlyphs(std::vector<Glyph>& glyphs, int margin) {
    std::vector<Glyph*> byHeight;
    for (Glyph& glyph : glyphs) byHeight.push_back(&glyph);
    std::stable_sort(byHeight.begin(), byHeight.end(), [](const Glyph* a, const Glyph* b) { return a->height > b->height; });
    for (int side = 64; side <= 8192; side *= 2) {
        int x = 0, y = 0, shelf = 0;
        bool fits = true;
        for (Glyph* glyph : byHeight) {
            const int w = glyph->width + 2 * margin, h = glyph->height + 2 * margin;
            if (x + w > side) {
                x = 0;
                y += shelf;
                shelf = 0;
            }
            if (w > side || y + h > side) {
                fits = false;
                break;
            }
            glyph->left = x + margin;
            glyph->top = y + margin;
            x += w;
            shelf = std::max(shelf, h);
        }
        if (fits) return side;
    }
    Fail("glyphs do not fit an 8192 pixel atlas");
}

// The atlas as coverage per pixel, rows from the top.
std::vector<std::uint8_t> DrawAtlas(const std::vector<Glyph>& glyphs, int side) {
    std::vector<std::uint8_t> atlas(static_cast<std::size_t>(side) * side, 0);
    for (const Glyph& glyph : glyphs)
        for (int y = 0; y < glyph.height; ++y)
            std::memcpy(&atlas[static_cast<std::size_t>(glyph.top + y) * side + glyph.left],
                        &glyph.coverage[static_cast<std::size_t>(y) * glyph.width], glyph.width);
    return atlas;
}

// Every pixel takes the largest coverage within the radius (a round brush).
std::vector<std::uint8_t> Dilate(const std::vector<std::uint8_t>& atlas, int side, int radius) {
    std::vector<std::uint8_t> result(atlas.size(), 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            std::uint8_t best = 0;
            for (int dy = -radius; dy <= radius; ++dy)
                for (int dx = -radius; dx <= radius; ++dx) {
                    const int sx = x + dx, sy = y + dy;
                    if (sx < 0 || sy < 0 || sx >= side || sy >= side || dx * dx + dy * dy > radius * radius) continue;
                    best = std::max(best, atlas[static_cast<std::size_t>(sy) * side + sx]);
                }
            result[static_cast<std::size_t>(y) * side + x] = best;
        }
    return result;
}

// White pixels with the coverage as alpha, as a 32-bit TGA image.
FIBITMAP* MakeImage(const std::vector<std::uint8_t>& coverage, int side) {
    FIBITMAP* image = FreeImage_Allocate(side, side, 32);
    if (!image) Fail("out of memory");
    for (int y = 0; y < side; ++y) {
        BYTE* row = FreeImage_GetScanLine(image, side - 1 - y);  // scan line 0 is the bottom
        for (int x = 0; x < side; ++x) {
            row[x * 4 + FI_RGBA_RED] = row[x * 4 + FI_RGBA_GREEN] = row[x * 4 + FI_RGBA_BLUE] = 255;
            row[x * 4 + FI_RGBA_ALPHA] = coverage[static_cast<std::size_t>(y) * side + x];
        }
    }
    return image;
}

std::vector<std::uint8_t> EncodeTga(FIBITMAP* image) {
    FIMEMORY* memory = FreeImage_OpenMemory();
    if (!FreeImage_SaveToMemory(FIF_TARGA, image, memory, TARGA_DEFAULT)) Fail("cannot encode the TGA image");
    BYTE* data = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(memory, &data, &size);
    std::vector<std::uint8_t> bytes(data, data + size);
    FreeImage_CloseMemory(memory);
    return bytes;
}

std::vector<KerningPair> ReadKerning(FT_Face face, const std::vector<Glyph>& glyphs) {
    std::vector<KerningPair> pairs;
    if (!FT_HAS_KERNING(face)) return pairs;
    for (const Glyph& first : glyphs)
        for (const Glyph& second : glyphs) {
            FT_Vector delta;
            if (FT_Get_Kerning(face, first.index, second.index, FT_KERNING_DEFAULT, &delta) != 0) continue;
            const auto kerning = static_cast<std::int32_t>(std::lround(delta.x / 64.0));
            if (kerning != 0)
                pairs.push_back({static_cast<std::uint16_t>(first.code), static_cast<std::uint16_t>(second.code), kerning});
        }
    return pairs;
}

void Put32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
void Put16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

std::string BuildFontFile(int lineHeight, int side, const std::vector<Glyph>& glyphs,
                          const std::vector<KerningPair>& pairs, const std::vector<std::uint8_t>& tga) {
    std::string out = "fnt0";
    out += "1.0";
    out.push_back('\0');
    Put32(out, static_cast<std::uint32_t>(lineHeight));
    Put32(out, static_cast<std::uint32_t>(side));
    Put32(out, static_cast<std::uint32_t>(side));
    Put32(out, static_cast<std::uint32_t>(tga.size()));
    Put32(out, static_cast<std::uint32_t>(glyphs.size()));
    Put32(out, static_cast<std::uint32_t>(pairs.size()));
    for (const Glyph& glyph : glyphs) {
        Put16(out, static_cast<std::uint16_t>(glyph.code));
        Put16(out, 0);
        for (int value : {glyph.xOffset, glyph.yOffset, glyph.left, glyph.top, glyph.width, glyph.height, glyph.advance})
            Put32(out, static_cast<std::uint32_t>(value));
    }
    for (const KerningPair& pair : pairs) {
        Put16(out, pair.first);
        Put16(out, pair.second);
        Put32(out, static_cast<std::uint32_t>(pair.kerning));
    }
    out.append(reinterpret_cast<const char*>(tga.data()), tga.size());
    return out;
}

// A failed run leaves no half file.
void WriteFile(const std::string& path, const std::string& bytes) {
    const std::string failure = platform::WriteFileAtomically(path, bytes, 0644);
    if (!failure.empty()) Fail(failure);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseArguments(argc, argv);

    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) Fail("cannot start FreeType");
    FT_Face face;
    if (FT_New_Face(library, options.font.c_str(), 0, &face) != 0) Fail("cannot open " + options.font);
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(options.size)) != 0) Fail("cannot set the size");

    const int ascender = static_cast<int>(std::lround(face->size->metrics.ascender / 64.0));
    const int lineHeight = static_cast<int>(std::lround(face->size->metrics.height / 64.0));
    std::vector<Glyph> glyphs = RenderGlyphs(face, options, ascender);
    if (glyphs.empty()) Fail("the font has none of the characters");
    const std::vector<KerningPair> pairs = ReadKerning(face, glyphs);
    const int side = PackGlyphs(glyphs, options.outlineRadius + 2);
    const std::vector<std::uint8_t> atlas = DrawAtlas(glyphs, side);

    FreeImage_Initialise();
    FIBITMAP* image = MakeImage(atlas, side);
    const std::vector<std::uint8_t> tga = EncodeTga(image);
    FreeImage_Unload(image);
    WriteFile(options.fnt, BuildFontFile(lineHeight, side, glyphs, pairs, tga));

    if (!options.outline.empty()) {
        FIBITMAP* outline = MakeImage(Dilate(atlas, side, options.outlineRadius), side);
        const std::vector<std::uint8_t> outlineTga = EncodeTga(outline);
        FreeImage_Unload(outline);
        WriteFile(options.outline, std::string(outlineTga.begin(), outlineTga.end()));
    }
    FreeImage_DeInitialise();

    std::printf("%s: %zu glyphs, %zu kerning pairs, %dx%d atlas\n", options.fnt.c_str(), glyphs.size(), pairs.size(),
                side, side);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return 0;
}
