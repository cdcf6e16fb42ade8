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
