// Output files of the content builder: each appears whole or not at all, so
// an interrupted build never leaves a file that looks finished.
#pragma once

#include "content/tools/ContentImage.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace content {

// Writes the bytes to a temporary file beside path, then renames it.
void WriteFileAtomically(const std::string& path, const std::string& bytes);
void SavePngAtomically(const Image& image, const std::string& path, bool withAlpha = false);
std::string ReadWholeFile(const std::string& path);

// Calls each with every line of a text table that is neither empty nor a
// comment ('#' first), without its carriage return, and the line's number
// (from 1) for error messages.
void ForEachDataLine(const std::string& text, const std::function<void(const std::string& line, int number)>& each);

// Mesh data as the scene files store it: floats in machine order, and 16-bit
// little-endian indices (each index must be below 65,536).
std::string FloatBytes(const std::vector<float>& floats);
std::string Index16Bytes(const std::vector<std::uint32_t>& indices);

}  // namespace content
