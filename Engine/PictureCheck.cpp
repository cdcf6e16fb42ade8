#include "Engine/PictureCheck.h"

namespace {

std::uint32_t Read16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }

}  // namespace

std::string CheckPictureSize(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return "it has no pixels";
    if (width > kMaxPictureSide || height > kMaxPictureSide)
        return "it claims " + std::to_string(width) + " x " + std::to_string(height) + " pixels, more than " +
               std::to_string(kMaxPictureSide) + " a side";
    return {};
}

std::string CheckTgaPicture(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHeader = 18;
    if (!data || size < kHeader) return "it is shorter than a TGA header";
    const std::uint32_t idLength = data[0];
    const std::uint32_t colourMapType = data[1];
    const std::uint32_t imageType = data[2];
    const std::uint32_t mapLength = Read16(data + 5);
    const std::uint32_t mapEntryBits = data[7];
    const std::uint32_t width = Read16(data + 12);
    const std::uint32_t height = Read16(data + 14);
    const std::uint32_t depth = data[16];

    const bool runLength = imageType >= 9;
    const std::uint32_t kind = runLength ? imageType - 8 : imageType;
    if (kind < 1 || kind > 3 || (imageType > 3 && imageType < 9) || imageType > 11)
        return "its image type " + std::to_string(imageType) + " is not a TGA picture";
    if (colourMapType > 1) return "its colour map type " + std::to_string(colourMapType) + " is unknown";
    if (kind == 1 && (colourMapType != 1 || depth != 8 || mapLength == 0))
        return "it is a colour-mapped picture without a colour map of 8-bit indices";
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32)
        return "its pixel depth " + std::to_string(depth) + " is not one TGA has";
    if (colourMapType == 1 && mapEntryBits != 15 && mapEntryBits != 16 && mapEntryBits != 24 && mapEntryBits != 32)
        return "its colour map entries of " + std::to_string(mapEntryBits) + " bits are not ones TGA has";
    if (std::string why = CheckPictureSize(width, height); !why.empty()) return why;

    // Everything before the pixels, then the pixels themselves.
    const std::uint64_t mapBytes = colourMapType == 1 ? std::uint64_t{mapLength} * ((mapEntryBits + 7) / 8) : 0;
    const std::uint64_t start = kHeader + idLength + mapBytes;
    if (start > size) return "its ID field or colour map runs past the end of the data";
    const std::uint64_t pixels = std::uint64_t{width} * height;
    const std::uint64_t pixelBytes = (depth + 7) / 8;
    // A run-length packet makes at most 128 pixels from a count byte and one pixel.
    const std::uint64_t needed = runLength ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes;
    if (size - start < needed)
        return "its " + std::to_string(width) + " x " + std::to_string(height) + " pixels need more than the " +
               std::to_string(size - start) + " bytes of data";
    return {};
}
