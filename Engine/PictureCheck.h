// Checks of a picture's header against its data, made before anything
// decodes it: a picture that claims more than its data can hold, or a size
// out of all proportion, is refused before a decoder allocates for it or
// reads past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The largest picture side the programs decode: their own pictures are far
// smaller.
inline constexpr std::uint32_t kMaxPictureSide = 16384;

// A TGA file: its header, ID field and colour map lie within the data, its
// image type and pixel depth are ones TGA has, each side is 1 to
// kMaxPictureSide pixels, and the data holds all its pixels (uncompressed) or
// at least the fewest run-length packets that could make them. Empty when it
// passes, else why not.
std::string CheckTgaPicture(const std::uint8_t* data, std::size_t size);

// A picture's claimed size: each side 1 to kMaxPictureSide pixels. Empty when
// it passes, else why not.
std::string CheckPictureSize(std::uint32_t width, std::uint32_t height);

// The sizes a DDS header claims, as CheckDdsPicture read them.
struct DdsClaim {
    std::uint32_t width = 0, height = 0, levels = 0;
};

// A DDS file of fileSize bytes whose first headerSize bytes (at least the 128
// of the header, 148 with the DX10 extension) are given: its sides, depth,
// faces and mip levels are ones a picture can have, and the file holds every
// level it declares (for a pixel format the check does not know, at least
// half a byte a pixel). Empty when it passes, else why not; claim receives
// the header's sizes.
std::string CheckDdsPicture(const std::uint8_t* header, std::size_t headerSize, std::uint64_t fileSize,
                            DdsClaim* claim = nullptr);

// A PVR version 3 file: sides, depth, surfaces and faces a picture can have,
// a level count of at most 32, and at least the top level's bytes after the
// header and metadata (2 bits a pixel for a format the check does not know).
// Other versions pass. headerSize is at least 52.
std::string CheckPvrPicture(const std::uint8_t* header, std::size_t headerSize, std::uint64_t fileSize);

// A PNG file: the IHDR chunk first, sides of 1 to kMaxPictureSide pixels,
// and no more pixel bytes than deflate can pack into the file (at most 1032
// to 1). headerSize is at least 26.
std::string CheckPngPicture(const std::uint8_t* header, std::size_t headerSize, std::uint64_t fileSize);
