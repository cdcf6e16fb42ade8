// Output files of the content builder: each appears whole or not at all, so
// an interrupted build never leaves a file that looks finished.
#pragma once

#include "content/tools/ContentImage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace content {

// Writes the bytes to a temporary file beside path, then renames it.
void WriteFileAtomically(const std::string& path, const std::string& bytes);
void SavePngAtomically(const Image& image, const std::string& path, bool withAlpha = false);
std::string ReadWholeFile(const std::string& path);

// Mesh data as the scene files store it: floats in machine order, and 16-bit
// little-endian indices (each index must be below 65,536).
std::string FloatBytes(const std::vector<float>& floats);
std::string Index16Bytes(const std::vector<std::uint32_t>& indices);

}  // namespace content
