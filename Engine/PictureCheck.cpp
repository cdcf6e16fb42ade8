/*
 * Reads sizes and pixel formats from TGA, DDS, PVR and PNG headers, works out how many bytes of
 * data they call for and compares that with the bytes there are. Each checker first makes sure the
 * header bytes are present, then bounds the sides through CheckPictureSize, and only then
 * multiplies, in 64 bits. The TGA check is given the whole data, the others a header and the
 * file's size. An empty result means a pass; nothing is kept between calls.
 */
#include "Engine/PictureCheck.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Little-endian, put together byte by byte, so p needs no alignment and the host's byte order does
// not matter.
std::uint32_t Read16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }

// Each byte is widened before its shift: a plain byte becomes an int, and p[3] << 24 could then
// reach the sign bit.
std::uint32_t Read32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// PNG stores its numbers with the highest byte first, unlike the other three formats here.
std::uint32_t Read32BigEndian(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

// Depth, faces, surfaces and array layers: far more than any texture here.
constexpr std::uint32_t kMaxLayers = 2048;

// The number of mip levels a picture of that largest side can have.
std::uint32_t UsableLevels(std::uint32_t largestSide) { return std::bit_width(std::max(largestSide, 1u)); }

// How a DDS pixel format stores its pixels: in 4 x 4 blocks of blockBytes,
// else bitsPerPixel a pixel.
struct DdsStorage {
    // Any value but 0 selects block storage, and bitsPerPixel is then ignored.
    std::uint32_t blockBytes = 0;
    std::uint32_t bitsPerPixel = 4;  // the fewest of any format
};

// The code is four bytes with no terminator, so it is compared by memcmp over exactly four. The
// letters are tried first; what matches none of them is read as a little-endian number.
DdsStorage StorageOfFourCc(const std::uint8_t* code) {
    const auto is = [code](const char* name) { return std::memcmp(code, name, 4) == 0; };
    if (is("DXT1") || is("ATI1") || is("BC4U") || is("BC4S")) return {8, 0};
    if (is("DXT2") || is("DXT3") || is("DXT4") || is("DXT5") || is("ATI2") || is("BC5U") || is("BC5S")) return {16, 0};
    // Direct3D format numbers in place of a code: the floating-point formats.
    switch (Read32(code)) {
        case 36: return {0, 64};   // A16B16G16R16
        case 111: return {0, 16};  // R16F
        case 112: return {0, 32};  // G16R16F
        case 113: return {0, 64};  // A16B16G16R16F
        case 114: return {0, 32};  // R32F
        case 115: return {0, 64};  // G32R32F
        case 116: return {0, 128};  // A32B32G32R32F
        // An unknown code gets the struct's defaults, 4 bits a pixel, so the picture is still
        // measured rather than refused.
        default: return {};
    }
}

// The compressed ranges are tested first and the plain ones follow by bits a pixel. A number in no
// range, such as 0, falls through to the default of 4 bits.
DdsStorage StorageOfDxgiFormat(std::uint32_t format) {
    if ((format >= 70 && format <= 72) || (format >= 79 && format <= 81)) return {8, 0};  // BC1, BC4
    if ((format >= 73 && format <= 78) || (format >= 82 && format <= 84) || (format >= 94 && format <= 99))
        return {16, 0};  // BC2, BC3, BC5, BC6H, BC7
    if (format >= 1 && format <= 4) return {0, 128};
    if (format >= 5 && format <= 8) return {0, 96};
    if (format >= 9 && format <= 22) return {0, 64};
    if (format >= 23 && format <= 47) return {0, 32};
    if (format >= 48 && format <= 59) return {0, 16};
    if (format >= 60 && format <= 65) return {0, 8};
    if (format >= 85 && format <= 86) return {0, 16};
    if (format >= 87 && format <= 93) return {0, 32};
    return {};
}

std::string Sides(std::uint32_t width, std::uint32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

// The other checks rely on this bound: with sides of at most 16384, width times height is at most
// 2^28, which leaves ample room in 64 bits for the factors that follow.
std::string CheckPictureSize(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0) return "it has no pixels";
    if (width > kMaxPictureSide || height > kMaxPictureSide)
        return "it claims " + std::to_string(width) + " x " + std::to_string(height) + " pixels, more than " +
               std::to_string(kMaxPictureSide) + " a side";
    return {};
}

// The tests run from header to type, depth, map, sides and data length, and the first that fails
// gives the answer. Later steps lean on earlier ones: the map's byte count, for instance, is
// worked out only after its entry size is known to be one of four values.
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

    // Types 9 to 11 are the run-length forms of 1 to 3, so type 10 gives kind 2, true colour. Type
    // 0, a file without a picture, gives kind 0 and is refused.
    const bool runLength = imageType >= 9;
    const std::uint32_t kind = runLength ? imageType - 8 : imageType;
    if (kind < 1 || kind > 3 || (imageType > 3 && imageType < 9) || imageType > 11)
        return "its image type " + std::to_string(imageType) + " is not a TGA picture";
    if (colourMapType > 1) return "its colour map type " + std::to_string(colourMapType) + " is unknown";
    // Only kind 1 must have a colour map. The other kinds may carry one as well, and its bytes are
    // still counted below.
    if (kind == 1 && (colourMapType != 1 || depth != 8 || mapLength == 0))
        return "it is a colour-mapped picture without a colour map of 8-bit indices";
    if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32)
        return "its pixel depth " + std::to_string(depth) + " is not one TGA has";
    if (colourMapType == 1 && mapEntryBits != 15 && mapEntryBits != 16 && mapEntryBits != 24 && mapEntryBits != 32)
        return "its colour map entries of " + std::to_string(mapEntryBits) + " bits are not ones TGA has";
    if (std::string why = CheckPictureSize(width, height); !why.empty()) return why;

    // Everything before the pixels, then the pixels themselves.
    const std::uint64_t mapBytes = colourMapType == 1 ? std::uint64_t{mapLength} * ((mapEntryBits + 7) / 8) : 0;
    // With a 10-byte ID and a map of 256 entries of 24 bits, the pixels start at 18 + 10 + 768 =
    // 796. Entries of 15 bits take 2 bytes each.
    const std::uint64_t start = kHeader + idLength + mapBytes;
    // Has to come before size - start below, which is unsigned and would wrap to a huge number.
    if (start > size) return "its ID field or colour map runs past the end of the data";
    const std::uint64_t pixels = std::uint64_t{width} * height;
    // Rounded up to whole bytes: a depth of 15 takes 2. For 100 x 100 pixels of 24 bits, raw data
    // needs 10000 * 3 = 30000 bytes, while run-length data needs at least 79 packets of 4 bytes,
    // 316 in all.
    const std::uint64_t pixelBytes = (depth + 7) / 8;
    // A run-length packet makes at most 128 pixels from a count byte and one pixel.
    const std::uint64_t needed = runLength ? (pixels + 127) / 128 * (1 + pixelBytes) : pixels * pixelBytes;
    if (size - start < needed)
        return "its " + std::to_string(width) + " x " + std::to_string(height) + " pixels need more than the " +
               std::to_string(size - start) + " bytes of data";
    return {};
}

// Finds the storage of one pixel or block first, then the number of layers and levels, and last
// adds up the bytes of all of them. Only the header bytes are read; the pixel data counts through
// fileSize alone.
std::string CheckDdsPicture(const std::uint8_t* header, std::size_t headerSize, std::uint64_t fileSize,
                            DdsClaim* claim) {
    // 128 is the four magic bytes and the 124-byte header; the DX10 extension adds 20 more.
    constexpr std::size_t kHeader = 128, kDx10Header = 148;
    constexpr std::uint32_t kFourCcFlag = 0x4, kCubeMap = 0x200, kCubeFaces = 0xFC00, kVolume = 0x200000;
    if (!header || headerSize < kHeader || fileSize < kHeader || std::memcmp(header, "DDS ", 4) != 0)
        return "it has no DDS header";
    const std::uint32_t height = Read32(header + 12), width = Read32(header + 16);
    const std::uint32_t caps2 = Read32(header + 112);
    // A level count of 0 stands for a picture with only its top level.
    const std::uint32_t levels = std::max(Read32(header + 28), 1u);
    // Filled in before the sizes are judged, so a caller can report them for a refused picture
    // too. It stays untouched when there is no DDS header.
    if (claim) *claim = {width, height, levels};
    if (std::string why = CheckPictureSize(width, height); !why.empty()) return why;
    // The depth field counts only when the volume flag is set; otherwise whatever it holds is
    // ignored.
    const std::uint32_t depth = (caps2 & kVolume) ? std::max(Read32(header + 24), 1u) : 1;
    // Each cube face present has its own bit, so a full cube gives 6. A cube flag without face
    // bits counts as one face.
    std::uint32_t layers = (caps2 & kCubeMap) ? std::max<std::uint32_t>(std::popcount(caps2 & kCubeFaces), 1) : 1;

    std::uint64_t start = kHeader;
    DdsStorage storage;
    if (Read32(header + 80) & kFourCcFlag) {
        if (std::memcmp(header + 84, "DX10", 4) == 0) {
            if (headerSize < kDx10Header || fileSize < kDx10Header) return "its DX10 header is cut short";
            start = kDx10Header;
            storage = StorageOfDxgiFormat(Read32(header + 128));
            // The array size multiplies the faces: 4 elements of a six-faced cube make 24 layers.
            layers *= std::max(Read32(header + 140), 1u);
        } else {
            storage = StorageOfFourCc(header + 84);
        }
    } else {
        // Without a four-character code the header gives the bits a pixel directly; whole bytes up
        // to 16 a pixel are accepted.
        const std::uint32_t bits = Read32(header + 88);
        if (bits == 0 || bits > 128 || bits % 8 != 0)
            return "its pixels of " + std::to_string(bits) + " bits are not ones DDS has";
        storage = {0, bits};
    }
    if (depth > kMaxLayers || layers > kMaxLayers)
        return "it claims " + std::to_string(depth) + " slices and " + std::to_string(layers) + " faces";
    // A largest side of 1024 allows 11 levels, 1024 down to 1. At 16384 the limit is 15, which
    // also keeps the shifts in the loop below well under the 32 bits of the operands.
    if (levels > UsableLevels(std::max({width, height, depth})))
        return "it claims " + std::to_string(levels) + " mip levels, more than " + Sides(width, height) +
               " pixels have";

    // Every level of every face; the sizes above keep the sum far from wrapping.
    std::uint64_t needed = 0;
    // Sides halve at each level but stop at 1, and a level smaller than a block still takes a
    // whole one. An 8 x 8 DXT1 picture with 4 levels needs 32 + 8 + 8 + 8 = 56 bytes. Unblocked
    // rows are rounded up to whole bytes.
    for (std::uint32_t level = 0; level < levels; ++level) {
        const std::uint64_t w = std::max(width >> level, 1u), h = std::max(height >> level, 1u),
                            d = std::max(depth >> level, 1u);
        needed += storage.blockBytes ? (w + 3) / 4 * ((h + 3) / 4) * storage.blockBytes * d
                                     : (w * storage.bitsPerPixel + 7) / 8 * h * d;
    }
    // Each layer holds its own full chain of levels.
    needed *= layers;
    // Cannot wrap: fileSize was found to be at least start when the header was checked.
    if (fileSize - start < needed)
        return "its " + Sides(width, height) + " pixels in " + std::to_string(levels) + " levels need " +
               std::to_string(needed) + " bytes, the file holds " + std::to_string(fileSize - start);
    return {};
}

// Measures the top level only; the smaller levels are limited in number but not added to the bytes
// needed.
std::string CheckPvrPicture(const std::uint8_t* header, std::size_t headerSize, std::uint64_t fileSize) {
    constexpr std::size_t kHeader = 52;
    constexpr std::uint32_t kVersion3 = 0x03525650;
    if (!header || headerSize < kHeader || fileSize < kHeader) return "it is shorter than a PVR header";
    // The offsets below hold for version 3 alone, so anything with another first word passes
    // without a further look.
    if (Read32(header) != kVersion3) return {};
    // Height comes before width in this header.
    const std::uint32_t height = Read32(header + 24), width = Read32(header + 28);
    if (std::string why = CheckPictureSize(width, height); !why.empty()) return why;
    const std::uint32_t depth = Read32(header + 32), surfaces = Read32(header + 36), faces = Read32(header + 40);
    const std::uint32_t levels = Read32(header + 44);
    // A zero is refused here, not read as 1 as in the DDS check. The upper bounds also keep the
    // product below in range: 2^27 bytes times 2^33 layers is 2^60.
    if (depth == 0 || surfaces == 0 || faces == 0 || depth > kMaxLayers || surfaces > kMaxLayers ||
        faces > kMaxLayers)
        return "it claims " + std::to_string(depth) + " slices, " + std::to_string(surfaces) + " surfaces and " +
               std::to_string(faces) + " faces";
    if (levels > 32) return "it claims " + std::to_string(levels) + " mip levels";
    // Added in 64 bits, since a metadata size close to 2^32 would wrap a 32-bit sum.
    const std::uint64_t head = kHeader + std::uint64_t{Read32(header + 48)};
    // PVRTC at 2 bits a pixel in blocks of at least 32 bytes, else 4 bits.
    const std::uint32_t format = Read32(header + 8);
    // The format is a 64-bit field, and its high word must be 0 for the low word to be a format
    // number. At 2 bits, 256 x 256 pixels take 16384 bytes; 4 x 4 pixels at 4 bits would take 8
    // and are raised to 32.
    const std::uint32_t bits = (Read32(header + 12) == 0 && format <= 1) ? 2 : 4;
    const std::uint64_t top =
        std::max<std::uint64_t>(32, std::uint64_t{width} * height * bits / 8) * depth * surfaces * faces;
    // The first test protects the subtraction in the second from wrapping.
    if (head > fileSize || fileSize - head < top)
        return "its " + Sides(width, height) + " pixels need " + std::to_string(head + top) +
               " bytes, the file holds " + std::to_string(fileSize);
    return {};
}

// The packed length of the pixels cannot be known from the header, so the check asks only whether
// the file is long enough for the best ratio deflate can reach.
std::string CheckPngPicture(const std::uint8_t* header, std::size_t headerSize, std::uint64_t fileSize) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    constexpr std::size_t kHeader = 26;  // signature, chunk length and type, width, height, depth, colour type
    if (!header || headerSize < kHeader || fileSize < kHeader || std::memcmp(header, kSignature, 8) != 0 ||
        std::memcmp(header + 12, "IHDR", 4) != 0)
        return "it has no PNG header";
    const std::uint32_t width = Read32BigEndian(header + 16), height = Read32BigEndian(header + 20);
    if (std::string why = CheckPictureSize(width, height); !why.empty()) return why;
    std::uint32_t channels = 0;
    // Samples a pixel: grey and palette 1, grey with alpha 2, RGB 3, RGBA 4.
    switch (header[25]) {
        case 0: case 3: channels = 1; break;
        case 2: channels = 3; break;
        case 4: channels = 2; break;
        case 6: channels = 4; break;
        default: return "its colour type " + std::to_string(header[25]) + " is not one PNG has";
    }
    const std::uint32_t depth = header[24];
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)
        return "its bit depth " + std::to_string(depth) + " is not one PNG has";
    // Each row starts with its filter byte.
    const std::uint64_t raw = (std::uint64_t{width} * channels * depth + 7) / 8 * height + height;
    constexpr std::uint64_t kDeflateRatio = 1032;
    // Dividing raw avoids a product of fileSize that could wrap, and rounding down favours the
    // file: 30100 / 1032 gives 29, so 29 bytes are enough.
    if (raw / kDeflateRatio > fileSize)
        return "its " + Sides(width, height) + " pixels cannot be packed into the file's " + std::to_string(fileSize) +
               " bytes";
    return {};
}
