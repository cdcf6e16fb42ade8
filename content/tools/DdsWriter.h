// Block-compressed DDS textures with their whole mip chain, for the content
// builder: BC1 (DXT1) for opaque maps, BC3 (DXT5) where the alpha channel
// matters. Compression by libsquish, a build-time tool only.
#pragma once

#include "content/tools/ContentImage.h"

#include <string>
#include <vector>

namespace content {

enum class BlockFormat { Bc1, Bc3 };

// The mip chain of an image: the image itself, then each level half the size
// of the one before (at least one pixel), down to 1 x 1, each pixel the
// average of those it covers.
std::vector<Image> MipChain(const Image& image);

// The bytes of a DDS file ("DDS ", its 124-byte header, then every level,
// largest first). BC1 treats the image as opaque whatever its alpha holds.
std::string EncodeDds(const Image& image, BlockFormat format);

// The bytes of an uncompressed DDS file: 32-bit BGRA pixels, every level of
// the mip chain, largest first.
std::string EncodeUncompressedDds(const Image& image);

// The bytes of an uncompressed DDS file of one 8-bit luminance channel holding
// the image's alpha, every level of the mip chain, largest first: a cover
// that needs no colour, sampled without decoding blocks at a quarter of the
// memory of 32-bit pixels (as much as BC3).
std::string EncodeLuminanceDds(const Image& image);

// EncodeDds written through WriteFileAtomically.
void SaveDdsAtomically(const Image& image, const std::string& path, BlockFormat format);

}  // namespace content
