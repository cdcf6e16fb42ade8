/*
 * Turns an image into the bytes of a DDS file in one of three pixel layouts: compressed blocks,
 * 32-bit colour or 8-bit luminance. The three encoders share one course: build the mip chain, fill
 * a zeroed 128-byte header through PutU32, then append the levels, largest first. Header fields
 * that are not set stay zero. For the block formats CompressLevel compresses one level at a time,
 * its threads joined before the next level starts, so the levels land in chain order.
 */
#include "content/tools/DdsWriter.h"

#include "content/tools/ContentFiles.h"

#include <squish.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace content {

namespace {

// Header flags of the DirectDraw surface layout.
constexpr std::uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPixelFormat = 0x1000, kMipMapCount = 0x20000,
                        kLinearSize = 0x80000;
constexpr std::uint32_t kFourCcFlag = 0x4;
constexpr std::uint32_t kCapsComplex = 0x8, kCapsTexture = 0x1000, kCapsMipMap = 0x400000;

// Writes the value lowest byte first, whatever the byte order of the machine: 124 becomes 7C 00 00
// 00. The string must already reach offset + 4, since nothing here grows it.
void PutU32(std::string& bytes, size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// Both the header's size field and the compression take their flags from here, so the two agree on
// the block size.
int SquishFlags(BlockFormat format) {
    return (format == BlockFormat::Bc1 ? squish::kDxt1 : squish::kDxt5) | squish::kColourClusterFit;
}

// One level compressed into blocks, bands of block rows spread over the cores.
std::string CompressLevel(const Image& level, BlockFormat format) {
    const int flags = SquishFlags(format);
    // Sizes are rounded up to whole 4 x 4 blocks: a 10 x 6 level in BC1 has 3 columns and 2 rows
    // of blocks, so 24 bytes a row and 48 in all. Even a 1 x 1 level takes a full block.
    const int blockBytes = format == BlockFormat::Bc1 ? 8 : 16;
    const int blockColumns = (level.width + 3) / 4;
    const int blockRows = (level.height + 3) / 4;
    const size_t rowBytes = static_cast<size_t>(blockColumns) * blockBytes;
    std::string blocks(rowBytes * blockRows, '\0');

    // BC1 would turn pixels of low alpha into its transparent black.
    Image opaque;
    const Image* source = &level;
    // The copy is declared outside this branch because source points into it until the last band
    // is done.
    if (format == BlockFormat::Bc1) {
        opaque = level;
        for (size_t i = 3; i < opaque.rgba.size(); i += 4) opaque.rgba[i] = 255;
        source = &opaque;
    }

    // hardware_concurrency may return 0, hence the lower bound of 1. The upper bound gives each
    // thread at least four block rows, and its own max keeps it from falling below the lower one,
    // which clamp does not allow.
    const int threads =
        std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, std::max(1, blockRows / 4));
    // Each block row has its own range of the preallocated output, so the bands write side by side
    // without a lock.
    auto band = [&](int first, int last) {
        for (int row = first; row < last; ++row) {
            const int top = row * 4;
            // The last row of blocks may cover fewer than four pixel rows: for a height of 6 the
            // second one gets 2, so that no pixels past the image are read.
            const int height = std::min(4, level.height - top);
            squish::CompressImage(source->Pixel(0, top), level.width, height, level.width * 4,
                                  blocks.data() + rowBytes * row, flags);
        }
    };
    if (threads <= 1) {
        band(0, blockRows);
    } else {
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back(band, blockRows * t / threads, blockRows * (t + 1) / threads);
        // The workers hold references to this function's locals, so all must finish before it
        // returns.
        for (std::thread& worker : workers) worker.join();
    }
    return blocks;
}

}  // namespace

// Each side halves rounding down and stops at 1 by itself: 8 x 2 gives 4 x 1, 2 x 1 and 1 x 1.
std::vector<Image> MipChain(const Image& image) {
    if (image.width <= 0 || image.height <= 0) throw std::runtime_error("an empty image has no mip chain");
    std::vector<Image> chain{image};
    while (chain.back().width > 1 || chain.back().height > 1) {
        const Image& last = chain.back();
        chain.push_back(Resize(last, std::max(1, last.width / 2), std::max(1, last.height / 2)));
    }
    return chain;
}

std::string EncodeDds(const Image& image, BlockFormat format) {
    const std::vector<Image> chain = MipChain(image);
    std::string bytes(128, '\0');
    std::memcpy(bytes.data(), "DDS ", 4);
    PutU32(bytes, 4, 124);
    PutU32(bytes, 8, kCaps | kHeight | kWidth | kPixelFormat | kMipMapCount | kLinearSize);
    PutU32(bytes, 12, static_cast<std::uint32_t>(image.height));
    PutU32(bytes, 16, static_cast<std::uint32_t>(image.width));
    // Counts the largest level only, not the whole chain.
    PutU32(bytes, 20, static_cast<std::uint32_t>(
                          squish::GetStorageRequirements(image.width, image.height, SquishFlags(format))));
    PutU32(bytes, 28, static_cast<std::uint32_t>(chain.size()));
    PutU32(bytes, 76, 32);  // pixel format record size
    PutU32(bytes, 80, kFourCcFlag);
    std::memcpy(bytes.data() + 84, format == BlockFormat::Bc1 ? "DXT1" : "DXT5", 4);
    PutU32(bytes, 108, kCapsTexture | kCapsComplex | kCapsMipMap);
    for (const Image& level : chain) bytes += CompressLevel(level, format);
    return bytes;
}

std::string EncodeUncompressedDds(const Image& image) {
    constexpr std::uint32_t kPitch = 0x8, kRgb = 0x40, kAlphaPixels = 0x1;
    const std::vector<Image> chain = MipChain(image);
    std::string bytes(128, '\0');
    std::memcpy(bytes.data(), "DDS ", 4);
    PutU32(bytes, 4, 124);
    PutU32(bytes, 8, kCaps | kHeight | kWidth | kPixelFormat | kMipMapCount | kPitch);
    PutU32(bytes, 12, static_cast<std::uint32_t>(image.height));
    PutU32(bytes, 16, static_cast<std::uint32_t>(image.width));
    PutU32(bytes, 20, static_cast<std::uint32_t>(image.width) * 4);
    PutU32(bytes, 28, static_cast<std::uint32_t>(chain.size()));
    PutU32(bytes, 76, 32);  // pixel format record size
    PutU32(bytes, 80, kRgb | kAlphaPixels);
    PutU32(bytes, 88, 32);  // bits per pixel
    // The masks apply to the pixel read as a little-endian number, so red, in bits 16 to 23, is
    // the third byte. They must match the byte order written below: RGBA (1, 2, 3, 4) is stored as
    // 3, 2, 1, 4.
    PutU32(bytes, 92, 0x00ff0000);
    PutU32(bytes, 96, 0x0000ff00);
    PutU32(bytes, 100, 0x000000ff);
    PutU32(bytes, 104, 0xff000000);
    PutU32(bytes, 108, kCapsTexture | kCapsComplex | kCapsMipMap);
    for (const Image& level : chain) {
        for (size_t i = 0; i < level.rgba.size(); i += 4) {
            const char bgra[4] = {static_cast<char>(level.rgba[i + 2]), static_cast<char>(level.rgba[i + 1]),
                                  static_cast<char>(level.rgba[i]), static_cast<char>(level.rgba[i + 3])};
            bytes.append(bgra, 4);
        }
    }
    return bytes;
}

std::string EncodeLuminanceDds(const Image& image) {
    constexpr std::uint32_t kLuminance = 0x20000;
    const std::vector<Image> chain = MipChain(image);
    std::string bytes(128, '\0');
    std::memcpy(bytes.data(), "DDS ", 4);
    PutU32(bytes, 4, 124);
    // No pitch: every level's rows lie packed, as readers assume without one.
    PutU32(bytes, 8, kCaps | kHeight | kWidth | kPixelFormat | kMipMapCount);
    PutU32(bytes, 12, static_cast<std::uint32_t>(image.height));
    PutU32(bytes, 16, static_cast<std::uint32_t>(image.width));
    PutU32(bytes, 28, static_cast<std::uint32_t>(chain.size()));
    PutU32(bytes, 76, 32);  // pixel format record size
    PutU32(bytes, 80, kLuminance);
    PutU32(bytes, 88, 8);  // bits per pixel
    PutU32(bytes, 92, 0x000000ff);
    PutU32(bytes, 108, kCapsTexture | kCapsComplex | kCapsMipMap);
    // Starts at 3 and steps by 4 to pick out the alpha bytes; red, green and blue are dropped.
    for (const Image& level : chain)
        for (size_t i = 3; i < level.rgba.size(); i += 4) bytes.push_back(static_cast<char>(level.rgba[i]));
    return bytes;
}

void SaveDdsAtomically(const Image& image, const std::string& path, BlockFormat format) {
    WriteFileAtomically(path, EncodeDds(image, format));
}

}  // namespace content
