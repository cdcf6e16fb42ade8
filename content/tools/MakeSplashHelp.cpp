// Draws the help picture of the start-up splash: the lines of a UTF-8 text
// file, centred, in light grey on a transparent background, written as PNG.
// The picture is as wide as the logo (the splash draws it at the logo's
// width); the font shrinks from the given size until the widest line fits.
//
//   make_splash_help <font.ttf> <pixel size> <width> <text file> <output.png>
#include <FreeImage.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Code points of a UTF-8 line (malformed bytes are skipped).
std::vector<char32_t> DecodeUtf8(const std::string& text) {
    std::vector<char32_t> result;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The leading bits give the length: 0 means one byte, 110 two, 1110 three and 11110 four.
        // A continuation byte (10...) met in this place gets 0, as does a lead of 0xF8 or more.
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        // Also catches a sequence cut off by the end of the line. Moving on by a single byte lets
        // decoding resume at the next valid lead.
        if (length == 0 || i + length > text.size()) {
            ++i;
            continue;
        }
        // The mask drops the length bits of the lead. For the bytes C3 A9 it is 0x7F >> 2 = 0x1F,
        // which leaves 3; the loop then makes 3 << 6 | 0x29 = 0xE9.
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        result.push_back(code);
        i += static_cast<std::size_t>(length);
    }
    return result;
}

// Sums the advances at the face's current pixel size, so the result is stale once the size
// changes. Advances are in 64ths of a pixel, hence the shift by 6. A glyph that fails to load adds
// nothing, just as the drawing loop leaves it out.
int LineWidth(FT_Face face, const std::vector<char32_t>& line) {
    int width = 0;
    for (char32_t code : line)
        if (FT_Load_Char(face, code, FT_LOAD_DEFAULT) == 0) width += static_cast<int>(face->glyph->advance.x >> 6);
    return width;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s <font.ttf> <pixel size> <width> <text file> <output.png>\n", argv[0]);
        return 2;
    }
    int size = std::atoi(argv[2]);
    const int width = std::atoi(argv[3]);
    if (size < 6 || size > 200 || width < 16 || width > 4096) {
        std::fprintf(stderr, "%s: size out of range\n", argv[0]);
        return 2;
    }
    const char* textFile = argv[4];
    const char* output = argv[5];
    std::ifstream input(textFile);
    if (!input) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], textFile);
        return 1;
    }
    std::vector<std::vector<char32_t>> lines;
    for (std::string line; std::getline(input, line);) lines.push_back(DecodeUtf8(line));
    if (lines.empty()) {
        std::fprintf(stderr, "%s: %s has no lines\n", argv[0], textFile);
        return 1;
    }

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // The order matters: each call needs the result of the one before, and || stops at the first
    // failure. FreeType returns 0 for success.
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[1], 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) != 0) {
        std::fprintf(stderr, "%s: cannot load the font %s\n", argv[0], argv[1]);
        return 1;
    }
    // Measures all lines afresh on each call, because the loop below lowers the face's size
    // between calls. That loop keeps one font size free beside the widest line, half for each
    // side, and stops at 6 even if the line is still too wide.
    const auto widest = [&] {
        int result = 0;
        for (const auto& line : lines) result = std::max(result, LineWidth(face, line));
        return result;
    };
    while (size > 6 && widest() + size > width) FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(--size));
    // Taken from the size after shrinking. With size 20 a line is 30 high and the margin 10, so
    // three lines need 3 * 30 + 2 * 10 = 110 rows.
    const int lineHeight = size * 3 / 2, margin = size / 2;
    const int height = static_cast<int>(lines.size()) * lineHeight + 2 * margin;

    FreeImage_Initialise();
    FIBITMAP* image = FreeImage_Allocate(width, height, 32);
    if (!image) return 1;
    // Alpha 0 everywhere, so whatever no glyph covers stays transparent.
    for (int y = 0; y < height; ++y) std::fill_n(FreeImage_GetScanLine(image, y), width * 4, 0);
    // Read after the final FT_Set_Pixel_Sizes, as the metrics follow the size; they too are in
    // 64ths of a pixel.
    const int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
    for (std::size_t row = 0; row < lines.size(); ++row) {
        // Turns negative for a line wider than the picture, which is then cut at both ends by the
        // bounds test below.
        int penX = (width - LineWidth(face, lines[row])) / 2;
        const int baseline = margin + static_cast<int>(row) * lineHeight + ascender;
        for (char32_t code : lines[row]) {
            if (FT_Load_Char(face, code, FT_LOAD_RENDER) != 0) continue;
            const FT_GlyphSlot glyph = face->glyph;
            for (unsigned gy = 0; gy < glyph->bitmap.rows; ++gy) {
                for (unsigned gx = 0; gx < glyph->bitmap.width; ++gx) {
                    const int x = penX + glyph->bitmap_left + static_cast<int>(gx);
                    // Here y counts down from the top, while bitmap_top counts up from the
                    // baseline: with baseline 40 and bitmap_top 12 the glyph's first row is 28.
                    const int y = baseline - glyph->bitmap_top + static_cast<int>(gy);
                    if (x < 0 || y < 0 || x >= width || y >= height) continue;
                    // Rows are pitch bytes apart, which may be more than the glyph's width.
                    const unsigned char coverage = glyph->bitmap.buffer[gy * glyph->bitmap.pitch + gx];
                    BYTE* pixel = FreeImage_GetScanLine(image, height - 1 - y) + 4 * x;  // row 0 is the bottom
                    pixel[FI_RGBA_RED] = pixel[FI_RGBA_GREEN] = pixel[FI_RGBA_BLUE] = 0xD8;
                    // The colour is the same for every pixel, so alpha alone carries the shape.
                    // Taking the larger value keeps a glyph's empty corner from erasing a
                    // neighbour it overlaps.
                    pixel[FI_RGBA_ALPHA] = std::max<BYTE>(pixel[FI_RGBA_ALPHA], coverage);
                }
            }
            penX += static_cast<int>(glyph->advance.x >> 6);
        }
    }
    const bool saved = FreeImage_Save(FIF_PNG, image, output, PNG_DEFAULT);
    FreeImage_Unload(image);
    FreeImage_DeInitialise();
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (!saved) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], output);
        return 1;
    }
    return 0;
}
