/*
 * Reads and writes the content builder's files and packs mesh data into bytes. Failures to read or
 * write surface as exceptions. Text and bytes travel in std::string, so what ReadWholeFile returns
 * can go straight to ForEachDataLine or to a writer.
 */
#include "content/tools/ContentFiles.h"

#include "platform/AtomicFile.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace content {

// The platform call reports failure as a text, and an empty one means success; here that text
// becomes an exception naming the path.
void WriteFileAtomically(const std::string& path, const std::string& bytes) {
    const std::string error = platform::WriteFileAtomically(path, bytes, 0644);
    if (!error.empty()) throw std::runtime_error(path + " not written: " + error);
}

void ForEachDataLine(const std::string& text, const std::function<void(const std::string& line, int number)>& each) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // getline cuts at the line feed only, so a file with Windows line ends leaves a carriage
        // return. It goes before the test for emptiness, so that a blank line of such a file is
        // skipped too. Skipped lines still count in number.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        each(line, number);
    }
}

std::string FloatBytes(const std::vector<float>& floats) {
    std::string bytes(floats.size() * sizeof(float), '\0');
    std::memcpy(bytes.data(), floats.data(), bytes.size());
    return bytes;
}

std::string Index16Bytes(const std::vector<std::uint32_t>& indices) {
    std::string bytes(indices.size() * 2, '\0');
    for (size_t i = 0; i < indices.size(); ++i) {
        // Low byte first whatever the machine: 0x1234 is stored as 34 12.
        bytes[2 * i] = static_cast<char>(indices[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>((indices[i] >> 8) & 0xFF);
    }
    return bytes;
}

void SavePngAtomically(const Image& image, const std::string& path, bool withAlpha) {
    // Encoded into a scratch file, then written whole (synced) over the target.
    const std::string scratch = path + ".encode.png";
    SavePng(image, scratch, withAlpha);
    std::string bytes;
    // The scratch file is removed when reading it back fails as well, and the error is then passed
    // on.
    try {
        bytes = ReadWholeFile(scratch);
    } catch (...) {
        std::filesystem::remove(scratch);
        throw;
    }
    std::filesystem::remove(scratch);
    const std::string failure = platform::WriteFileAtomically(path, bytes, 0644);
    if (!failure.empty()) throw std::runtime_error(failure);
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream bytes;
    // An empty file inserts nothing, which sets the fail state of bytes alone; the result is an
    // empty string.
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace content
