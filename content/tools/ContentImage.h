// Images of the content builder: 8-bit RGBA pixels in memory, row 0 at the
// top (north for the world maps), read and written through FreeImage.
#pragma once

#include <cstdint>
#include <string>
#include <string>
#include <vector>

namespace content {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes

    Image() = default;
    Image(int w, int h) : width(w), height(h), rgba(static_cast<size_t>(w) * h * 4, 0) {}

    std::uint8_t* Pixel(int x, int y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
    const std::uint8_t* Pixel(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// Reads any image file FreeImage knows; throws std::runtime_error naming the file.
Image LoadImage(const std::string& path);
// Writes a PNG, with its alpha channel only when withAlpha. Throws on failure.
void SavePng(const Image& image, const std::string& path, bool withAlpha = false);
// Writes an uncompressed TGA with its alpha channel. Throws on failure.
void SaveTga(const Image& image, const std::string& path);
// Writes a JPEG (no alpha). Throws on failure.
void SaveJpeg(const Image& image, const std::string& path);
// Writes a TGA when tga, else a PNG (with alpha only when withAlpha).
void Save(const Image& image, const std::string& path, bool withAlpha, bool tga);

// Equal-sized tiles, given row by row from the top left, joined into one
// image. Tiles that repeat `border` pixels of their neighbours along every
// side give them up first, so that nothing shows twice where they meet.
Image JoinTiles(const std::vector<Image>& tiles, int columns, int border = 0);
// The tiles of the 8K imagery (day, night lights and clouds) each repeat 16
// pixels of their neighbours along every side: 2016 x 2016 of their 2048 x
// 2048 pixels are their own, 90 degrees a side.
constexpr int kImageryTileBorder = 16;
// The day imagery from a tool's arguments: "tiles" followed by the eight
// tiles of the 8K imagery (N1 to N4, then S1 to S4), joined; or "map" followed
// by one whole-world map. Throws on any other arguments.
Image LoadDayImagery(const std::vector<std::string>& arguments);
// Mends the joins of a world map put together from columns x rows tiles
// whose pictures do not meet (taken at other times): along a join where the
// pixels either side differ far more than neighbours inside the tiles do, the
// two sides fade into each other's mirror image over `reach` pixels, so that
// the step becomes a soft ramp; along stretches where the tiles meet already,
// nothing changes. The map wraps round, so its west edge is a join too.
void MendTileSeams(Image& image, int columns, int rows, int reach);
// The night lights of a day image whose alpha is 1 - lights: grey = 255 - alpha.
Image LightsFromAlpha(const Image& day);
// A rectangle of the image; it must lie inside.
Image Crop(const Image& image, int x, int y, int width, int height);
// The image resampled to the new size: each target pixel averages the source
// pixels it covers (the nearest one when it covers none).
Image Resize(const Image& image, int width, int height);

// The smallest power of two not below n (n >= 1).
int CeilPowerOfTwo(int n);

}  // namespace content

namespace content {
// The PNG file bytes of an image, with its alpha channel.
std::string EncodePng(const Image& image);
}  // namespace content
