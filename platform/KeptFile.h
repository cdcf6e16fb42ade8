// The one way the program reads back a file it keeps (its caches): only a
// regular file is opened, without waiting on a FIFO or a device; its size is
// held against the largest its format allows before anything is read; the
// header is read and checked first, and only then the rest. Any failure,
// a failed allocation included, is a refusal with its reason, never an
// exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct KeptFile {
    enum class Outcome {
        Read,     // bytes holds the whole file
        Missing,  // no file of that name
        Refused,  // there is something, but it is not to be read; why says what
    };
    Outcome outcome = Outcome::Missing;
    std::vector<std::uint8_t> bytes;
    std::string why;

    bool IsRead() const { return outcome == Outcome::Read; }
    bool IsRefused() const { return outcome == Outcome::Refused; }
};

// Checks a file's first bytes (at most the header size; fewer when the file
// is shorter) against the file's whole size; an empty answer accepts it,
// anything else is the reason it is refused.
using KeptFileHeaderCheck =
    std::function<std::string(const std::uint8_t* header, std::size_t length, std::uint64_t fileSize)>;

// What a kept file's format allows.
struct KeptFileFormat {
    std::uint64_t maxSize = 0;         // the largest file the format allows
    std::size_t headerSize = 0;        // bytes read and checked before the rest
    KeptFileHeaderCheck checkHeader;   // may be empty: no check
};

// Reads a kept file by its path.
KeptFile ReadKeptFile(const std::filesystem::path& file, const KeptFileFormat& format);

// The same steps over bytes that come from elsewhere (an archive): the size
// is checked, then readHeader fills the header and readRest the remaining
// bytes; each returns false when it cannot read them all.
KeptFile ReadKeptBytes(std::uint64_t size, const KeptFileFormat& format,
                       const std::function<bool(std::uint8_t* into, std::size_t count)>& read);

}  // namespace platform
