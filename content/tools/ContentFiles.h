// Output files of the content builder: each appears whole or not at all, so
// an interrupted build never leaves a file that looks finished.
#pragma once

#include "content/tools/ContentImage.h"

#include <string>

namespace content {

// Writes the bytes to a temporary file beside path, then renames it.
void WriteFileAtomically(const std::string& path, const std::string& bytes);
void SavePngAtomically(const Image& image, const std::string& path, bool withAlpha = false);
std::string ReadWholeFile(const std::string& path);

}  // namespace content
