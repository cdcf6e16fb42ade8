/*
 * Loads, saves and reshapes the content builder's images. FreeImage does the decoding and
 * encoding, and between the two an Image holds four bytes a pixel, red, green, blue, alpha, with
 * the top row first. Every load and save therefore flips the rows and reorders the channels.
 * Joining, seam mending, cropping and resizing work on Image alone, without FreeImage. Errors are
 * thrown as runtime_error.
 */
#include "content/tools/ContentImage.h"

#include <FreeImage.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace content {

namespace {

// Lets Bitmap unload its FreeImage bitmap at the end of the scope, also when an exception leaves
// it.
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
    // The file's content decides first; the name is asked only when the content shows no known
    // format, as for TGA files, which may carry no signature.
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
    if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(path.c_str());
    if (format == FIF_UNKNOWN) throw std::runtime_error("unknown image format: " + path);
    Bitmap loaded(FreeImage_Load(format, path.c_str(), 0));
    if (!loaded) throw std::runtime_error("cannot read image: " + path);
    // One layout for all sources: with 32 bits a pixel the copy below can step by 4, whatever
    // depth the file had.
    Bitmap bitmap(FreeImage_ConvertTo32Bits(loaded.get()));
    if (!bitmap) throw std::runtime_error("cannot convert image: " + path);

    Image image(static_cast<int>(FreeImage_GetWidth(bitmap.get())), static_cast<int>(FreeImage_GetHeight(bitmap.get())));
    for (int y = 0; y < image.height; ++y) {
        // FreeImage stores the bottom row first.
        const BYTE* row = FreeImage_GetScanLine(bitmap.get(), image.height - 1 - y);
        for (int x = 0; x < image.width; ++x) {
            const BYTE* source = row + x * 4;
            std::uint8_t* target = image.Pixel(x, y);
            // The FI_RGBA constants are byte offsets that follow the platform's channel order, so
            // plain 0 to 3 would swap red and blue where FreeImage stores blue first.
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

// Always 24 bits, since JPEG has no alpha channel; the image's alpha is dropped.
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

// The common path of SavePng and SaveTga. Without alpha the bitmap has 3 bytes a pixel, and the
// step through the row and the depth both follow from that number.
void Save(const Image& image, const std::string& path, bool withAlpha, bool tga) {
    EnsureFreeImage();
    const int bytes = withAlpha ? 4 : 3;
    Bitmap bitmap(FreeImage_Allocate(image.width, image.height, bytes * 8, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK,
                                     FI_RGBA_BLUE_MASK));
    if (!bitmap) throw std::runtime_error("cannot allocate image for " + path);
    for (int y = 0; y < image.height; ++y) {
        // The row's address is asked for on each line because FreeImage pads rows to a multiple of
        // 4 bytes: 5 pixels of 3 bytes take 16, not 15.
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

// Accepts two forms: the word "tiles" with eight paths, the northern row from west to east and
// then the southern, or "map" with a single path. The tile order matters, as JoinTiles places them
// row by row, four to a row.
Image LoadDayImagery(const std::vector<std::string>& arguments) {
    if (arguments.size() == 9 && arguments[0] == "tiles") {
        std::vector<Image> parts;
        for (size_t i = 1; i < arguments.size(); ++i) parts.push_back(LoadImage(arguments[i]));
        return JoinTiles(parts, 4, kImageryTileBorder);
    }
    if (arguments.size() == 2 && arguments[0] == "map") return LoadImage(arguments[1]);
    throw std::runtime_error("the day imagery is \"tiles <N1> .. <N4> <S1> .. <S4>\" or \"map <day map>\"");
}

Image JoinTiles(const std::vector<Image>& tiles, int columns, int border) {
    // The columns are checked before the remainder is taken, so zero never becomes a divisor.
    if (tiles.empty() || columns <= 0 || tiles.size() % static_cast<size_t>(columns) != 0)
        throw std::runtime_error("tiles do not fill whole rows");
    const int tileWidth = tiles.front().width;
    const int tileHeight = tiles.front().height;
    for (const Image& tile : tiles)
        if (tile.width != tileWidth || tile.height != tileHeight) throw std::runtime_error("tiles differ in size");
    if (border < 0 || 2 * border >= tileWidth || 2 * border >= tileHeight)
        throw std::runtime_error("the tiles' border leaves nothing of them");
    // The border is cut from all four sides of each tile: 100 pixels with a border of 2 leave 96.
    const int ownWidth = tileWidth - 2 * border, ownHeight = tileHeight - 2 * border;
    const int rows = static_cast<int>(tiles.size()) / columns;
    Image joined(ownWidth * columns, ownHeight * rows);
    for (size_t i = 0; i < tiles.size(); ++i) {
        // Tiles fill the map row by row: with 4 columns, tile 5 lands in column 1 of row 1.
        const int left = static_cast<int>(i) % columns * ownWidth;
        const int top = static_cast<int>(i) / columns * ownHeight;
        for (int y = 0; y < ownHeight; ++y)
            std::memcpy(joined.Pixel(left, top + y), tiles[i].Pixel(border, border + y),
                        static_cast<size_t>(ownWidth) * 4);
    }
    return joined;
}

namespace {

// How far the step across a join may exceed the differences of neighbours
// inside the tiles: up to the first ratio the join is left as it is, from
// the second on it is mended in full, in between in part.
constexpr double kSeamRatioLeft = 1.5;
constexpr double kSeamRatioMended = 3.0;

// Sums the differences of all four channels, alpha included, so the result runs from 0 to 1020.
int Difference(const std::uint8_t* a, const std::uint8_t* b) {
    int sum = 0;
    for (int c = 0; c < 4; ++c) sum += std::abs(static_cast<int>(a[c]) - static_cast<int>(b[c]));
    return sum;
}

// The join before column (or row) `at`. Along it, line by line, the step
// across it is weighed against the differences of neighbours just inside
// either tile, summed over a window of lines so that single pixels do not
// decide; then each side takes in the other's mirror image, half and half
// at the join and less with the distance, none at `reach`.
void MendSeam(Image& image, bool betweenColumns, int at, int reach) {
    const int across = betweenColumns ? image.width : image.height;
    const int lines = betweenColumns ? image.height : image.width;
    // Between columns the map wraps, so half the width is the limit, which keeps the two sides
    // from overlapping. Between rows it does not, and the reach must stop at the image's top and
    // bottom.
    reach = betweenColumns ? std::min(reach, across / 2) : std::min({reach, at, across - at});
    // The comparison below reads two pixels on either side of the join, hence at least 2.
    if (reach < 2 || lines == 0) return;
    // Pixel `offset` from the join on the line: 0 the first past it, -1 the last before it.
    const auto pixel = [&](int offset, int line) {
        if (!betweenColumns) return image.Pixel(line, at + offset);
        // For the join at column 0, offset -1 is the map's last column. The second addition is
        // needed because % keeps the sign of a negative number.
        const int column = ((at + offset) % across + across) % across;  // round the map
        return image.Pixel(column, line);
    };
    // Running totals with a leading 0: the sum over lines first to end - 1 is sums[end] -
    // sums[first], so the cost per line does not grow with the window.
    std::vector<double> stepSums(static_cast<size_t>(lines) + 1, 0.0), insideSums(stepSums);
    for (int k = 0; k < lines; ++k) {
        stepSums[k + 1] = stepSums[k] + Difference(pixel(-1, k), pixel(0, k));
        insideSums[k + 1] =
            insideSums[k] + 0.5 * (Difference(pixel(-2, k), pixel(-1, k)) + Difference(pixel(0, k), pixel(1, k)));
    }
    const int window = std::max(1, reach);
    std::vector<double> strengths(static_cast<size_t>(lines));
    for (int k = 0; k < lines; ++k) {
        // The window is cut short at both ends of the join; count below follows its true length.
        const int first = std::max(0, k - window), end = std::min(lines, k + window + 1);
        // One level a line on both sides, so that a flat join counts as met.
        const double count = end - first;
        // On a flat join both sums are 0 and the ratio is count / count = 1, not a division by
        // zero. An average step of 9 against inner differences of 1 gives (9 + 1) / (1 + 1) = 5,
        // which is mended in full.
        const double ratio =
            (stepSums[end] - stepSums[first] + count) / (insideSums[end] - insideSums[first] + count);
        // Turns the ratio into 0 to 1: at 2.25, midway between the limits, the strength is 0.5.
        strengths[k] = std::clamp((ratio - kSeamRatioLeft) / (kSeamRatioMended - kSeamRatioLeft), 0.0, 1.0);
    }
    constexpr double kPi = 3.14159265358979323846;
    for (int k = 0; k < lines; ++k) {
        if (strengths[k] <= 0.0) continue;
        for (int d = 0; d < reach; ++d) {
            // A cosine falloff taken at pixel centres. At full strength and a reach of 2 the
            // shares are about 0.43 and 0.07; none exceeds 0.5, so the sides approach each other
            // but do not trade places.
            const double share = 0.25 * strengths[k] * (1.0 + std::cos(kPi * (d + 0.5) / reach));
            std::uint8_t* before = pixel(-1 - d, k);
            std::uint8_t* past = pixel(d, k);
            for (int c = 0; c < 4; ++c) {
                // Both values are read before either is written. Each side moves by the same
                // amount towards the other, so their sum is kept but for rounding.
                const double a = before[c], b = past[c];
                before[c] = static_cast<std::uint8_t>(std::lround(a + share * (b - a)));
                past[c] = static_cast<std::uint8_t>(std::lround(b + share * (a - b)));
            }
        }
    }
}

}  // namespace

// Works in place on a joined map whose size must be a multiple of the tile counts. The columns are
// mended first, so the rows are weighed on the result.
void MendTileSeams(Image& image, int columns, int rows, int reach) {
    if (columns <= 0 || rows <= 0 || image.width % columns != 0 || image.height % rows != 0)
        throw std::runtime_error("the tiles do not divide the map");
    // Starts at 0 because the map's left and right edges meet on the globe; the rows below start
    // at 1, as top and bottom do not.
    for (int column = 0; column < columns; ++column) MendSeam(image, true, column * (image.width / columns), reach);
    for (int row = 1; row < rows; ++row) MendSeam(image, false, row * (image.height / rows), reach);
}

// Takes the day image's alpha, inverted, as a grey picture: alpha 255 gives black and 200 gives
// 55. The day colours are not used, and the result is opaque.
Image LightsFromAlpha(const Image& day) {
    Image lights(day.width, day.height);
    for (size_t i = 0; i < day.rgba.size(); i += 4) {
        const std::uint8_t grey = static_cast<std::uint8_t>(255 - day.rgba[i + 3]);
        lights.rgba[i] = lights.rgba[i + 1] = lights.rgba[i + 2] = grey;
        lights.rgba[i + 3] = 255;
    }
    return lights;
}

// The rectangle must lie wholly inside the image and hold at least one pixel; it is refused, not
// clipped, so the row copies stay within both buffers.
Image Crop(const Image& image, int x, int y, int width, int height) {
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > image.width || y + height > image.height)
        throw std::runtime_error("crop rectangle outside the image");
    Image cropped(width, height);
    for (int row = 0; row < height; ++row)
        std::memcpy(cropped.Pixel(0, row), image.Pixel(x, y + row), static_cast<size_t>(width) * 4);
    return cropped;
}

// Each new pixel is the average of the block of old ones it covers. From 5 rows to 2 the blocks
// are rows 0 to 1 and 2 to 4, without gap or overlap.
Image Resize(const Image& image, int width, int height) {
    if (width == image.width && height == image.height) return image;
    Image resized(width, height);
    for (int y = 0; y < height; ++y) {
        const int y0 = static_cast<int>(static_cast<long long>(y) * image.height / height);
        // When enlarging, a block could be empty; taking at least one row repeats pixels instead
        // and keeps count above 0. The products are formed in long long so that large sizes do not
        // overflow.
        const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<long long>(y + 1) * image.height / height));
        for (int x = 0; x < width; ++x) {
            const int x0 = static_cast<int>(static_cast<long long>(x) * image.width / width);
            const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<long long>(x + 1) * image.width / width));
            unsigned sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 4; ++c) sum[c] += image.Pixel(sx, sy)[c];
            const unsigned count = static_cast<unsigned>((y1 - y0) * (x1 - x0));
            // Adding half the count rounds to the nearest value instead of down: a sum of 7 over 4
            // gives 2.
            for (int c = 0; c < 4; ++c) resized.Pixel(x, y)[c] = static_cast<std::uint8_t>((sum[c] + count / 2) / count);
        }
    }
    return resized;
}

// Gives 8 for both 5 and 8, and 1 for anything up to 1. n must not exceed 2^30, as the next
// doubling overflows int.
int CeilPowerOfTwo(int n) {
    int power = 1;
    while (power < n) power *= 2;
    return power;
}

}  // namespace content

namespace content {

// Like SavePng with alpha, but returns the encoded bytes instead of writing a file.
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
    // A failed save leaves bytes empty, and that is reported only after the stream is closed, so
    // the stream is released on this path too.
    if (FreeImage_SaveToMemory(FIF_PNG, bitmap.get(), memory, PNG_DEFAULT)) {
        BYTE* data = nullptr;
        DWORD size = 0;
        // data points into the stream's own buffer and is valid only until the stream is closed,
        // so the bytes are copied first.
        FreeImage_AcquireMemory(memory, &data, &size);
        bytes.assign(reinterpret_cast<const char*>(data), size);
    }
    FreeImage_CloseMemory(memory);
    if (bytes.empty()) throw std::runtime_error("cannot encode PNG");
    return bytes;
}

}  // namespace content
