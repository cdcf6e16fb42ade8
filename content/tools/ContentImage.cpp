#include "content/tools/ContentImage.h"

#include <FreeImage.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace content {

namespace {

struct BitmapDeleter {
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

// FreeImage keeps its global state until the process ends; one call suffices.
void EnsureFreeImage() {
    static const bool initialised = [] {
        FreeImage_Initialise(FALSE);
        return true;
    }();
    (void)initialised;
}

}  // namespace

Image LoadImage(const std::string& path) {
    EnsureFreeImage();
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
    if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(path.c_str());
    if (format == FIF_UNKNOWN) throw std::runtime_error("unknown image format: " + path);
    Bitmap loaded(FreeImage_Load(format, path.c_str(), 0));
    if (!loaded) throw std::runtime_error("cannot read image: " + path);
    Bitmap bitmap(FreeImage_ConvertTo32Bits(loaded.get()));
    if (!bitmap) throw std::runtime_error("cannot convert image: " + path);

    Image image(static_cast<int>(FreeImage_GetWidth(bitmap.get())), static_cast<int>(FreeImage_GetHeight(bitmap.get())));
    for (int y = 0; y < image.height; ++y) {
        // FreeImage stores the bottom row first.
        const BYTE* row = FreeImage_GetScanLine(bitmap.get(), image.height - 1 - y);
        for (int x = 0; x < image.width; ++x) {
            const BYTE* source = row + x * 4;
            std::uint8_t* target = image.Pixel(x, y);
            target[0] = source[FI_RGBA_RED];
            target[1] = source[FI_RGBA_GREEN];
            target[2] = source[FI_RGBA_BLUE];
            target[3] = source[FI_RGBA_ALPHA];
        }
    }
    return image;
}

void SavePng(const Image& image, const std::string& path, bool withAlpha) { Save(image, path, withAlpha, false); }

void SaveTga(const Image& image, const std::string& path) { Save(image, path, true, true); }

void SaveJpeg(const Image& image, const std::string& path) {
    EnsureFreeImage();
    Bitmap bitmap(FreeImage_Allocate(image.width, image.height, 24, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK,
                                     FI_RGBA_BLUE_MASK));
    if (!bitmap) throw std::runtime_error("cannot allocate image for " + path);
    for (int y = 0; y < image.height; ++y) {
        BYTE* row = FreeImage_GetScanLine(bitmap.get(), image.height - 1 - y);
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* source = image.Pixel(x, y);
            BYTE* target = row + x * 3;
            target[FI_RGBA_RED] = source[0];
            target[FI_RGBA_GREEN] = source[1];
            target[FI_RGBA_BLUE] = source[2];
        }
    }
    if (!FreeImage_Save(FIF_JPEG, bitmap.get(), path.c_str(), JPEG_QUALITYSUPERB))
        throw std::runtime_error("cannot write " + path);
}

void Save(const Image& image, const std::string& path, bool withAlpha, bool tga) {
    EnsureFreeImage();
    const int bytes = withAlpha ? 4 : 3;
    Bitmap bitmap(FreeImage_Allocate(image.width, image.height, bytes * 8, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK,
                                     FI_RGBA_BLUE_MASK));
    if (!bitmap) throw std::runtime_error("cannot allocate image for " + path);
    for (int y = 0; y < image.height; ++y) {
        BYTE* row = FreeImage_GetScanLine(bitmap.get(), image.height - 1 - y);
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* source = image.Pixel(x, y);
            BYTE* target = row + x * bytes;
            target[FI_RGBA_RED] = source[0];
            target[FI_RGBA_GREEN] = source[1];
            target[FI_RGBA_BLUE] = source[2];
            if (withAlpha) target[FI_RGBA_ALPHA] = source[3];
        }
    }
    if (!FreeImage_Save(tga ? FIF_TARGA : FIF_PNG, bitmap.get(), path.c_str(), tga ? TARGA_DEFAULT : PNG_DEFAULT))
        throw std::runtime_error("cannot write " + path);
}

Image JoinTiles(const std::vector<Image>& tiles, int columns) {
    if (tiles.empty() || columns <= 0 || tiles.size() % static_cast<size_t>(columns) != 0)
        throw std::runtime_error("tiles do not fill whole rows");
    const int tileWidth = tiles.front().width;
    const int tileHeight = tiles.front().height;
    for (const Image& tile : tiles)
        if (tile.width != tileWidth || tile.height != tileHeight) throw std::runtime_error("tiles differ in size");
    const int rows = static_cast<int>(tiles.size()) / columns;
    Image joined(tileWidth * columns, tileHeight * rows);
    for (size_t i = 0; i < tiles.size(); ++i) {
        const int left = static_cast<int>(i) % columns * tileWidth;
        const int top = static_cast<int>(i) / columns * tileHeight;
        for (int y = 0; y < tileHeight; ++y)
            std::memcpy(joined.Pixel(left, top + y), tiles[i].Pixel(0, y), static_cast<size_t>(tileWidth) * 4);
    }
    return joined;
}

Image LightsFromAlpha(const Image& day) {
    Image lights(day.width, day.height);
    for (size_t i = 0; i < day.rgba.size(); i += 4) {
        const std::uint8_t grey = static_cast<std::uint8_t>(255 - day.rgba[i + 3]);
        lights.rgba[i] = lights.rgba[i + 1] = lights.rgba[i + 2] = grey;
        lights.rgba[i + 3] = 255;
    }
    return lights;
}

Image Crop(const Image& image, int x, int y, int width, int height) {
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > image.width || y + height > image.height)
        throw std::runtime_error("crop rectangle outside the image");
    Image cropped(width, height);
    for (int row = 0; row < height; ++row)
        std::memcpy(cropped.Pixel(0, row), image.Pixel(x, y + row), static_cast<size_t>(width) * 4);
    return cropped;
}

Image Resize(const Image& image, int width, int height) {
    if (width == image.width && height == image.height) return image;
    Image resized(width, height);
    for (int y = 0; y < height; ++y) {
        const int y0 = static_cast<int>(static_cast<long long>(y) * image.height / height);
        const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<long long>(y + 1) * image.height / height));
        for (int x = 0; x < width; ++x) {
            const int x0 = static_cast<int>(static_cast<long long>(x) * image.width / width);
            const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<long long>(x + 1) * image.width / width));
            unsigned sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 4; ++c) sum[c] += image.Pixel(sx, sy)[c];
            const unsigned count = static_cast<unsigned>((y1 - y0) * (x1 - x0));
            for (int c = 0; c < 4; ++c) resized.Pixel(x, y)[c] = static_cast<std::uint8_t>((sum[c] + count / 2) / count);
        }
    }
    return resized;
}

int CeilPowerOfTwo(int n) {
    int power = 1;
    while (power < n) power *= 2;
    return power;
}

}  // namespace content

namespace content {

std::string EncodePng(const Image& image) {
    EnsureFreeImage();
    Bitmap bitmap(FreeImage_Allocate(image.width, image.height, 32, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK,
                                     FI_RGBA_BLUE_MASK));
    if (!bitmap) throw std::runtime_error("cannot allocate image");
    for (int y = 0; y < image.height; ++y) {
        BYTE* row = FreeImage_GetScanLine(bitmap.get(), image.height - 1 - y);
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* source = image.Pixel(x, y);
            row[x * 4 + FI_RGBA_RED] = source[0];
            row[x * 4 + FI_RGBA_GREEN] = source[1];
            row[x * 4 + FI_RGBA_BLUE] = source[2];
            row[x * 4 + FI_RGBA_ALPHA] = source[3];
        }
    }
    FIMEMORY* memory = FreeImage_OpenMemory();
    std::string bytes;
    if (FreeImage_SaveToMemory(FIF_PNG, bitmap.get(), memory, PNG_DEFAULT)) {
        BYTE* data = nullptr;
        DWORD size = 0;
        FreeImage_AcquireMemory(memory, &data, &size);
        bytes.assign(reinterpret_cast<const char*>(data), size);
    }
    FreeImage_CloseMemory(memory);
    if (bytes.empty()) throw std::runtime_error("cannot encode PNG");
    return bytes;
}

}  // namespace content
