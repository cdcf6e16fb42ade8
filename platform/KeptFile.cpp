/*
 * Turns a path, or a byte source given as a callback, into a KeptFile holding either all the bytes
 * or the reason there are none. ReadKeptFile opens and examines the file, then hands its measured
 * size and a reader over the descriptor to ReadKeptBytes, which does the checking and filling. The
 * callback is called at most twice, header first, and must carry on where it stopped.
 */
#include "platform/KeptFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

KeptFile Refused(std::string why) {
    KeptFile result;
    result.outcome = KeptFile::Outcome::Refused;
    result.why = std::move(why);
    return result;
}

// Closes the descriptor on every way out.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads exactly count bytes; false at an error or an early end.
bool ReadAll(int fd, std::uint8_t* into, std::size_t count) {
    while (count > 0) {
        const ssize_t got = ::read(fd, into, count);
        if (got < 0 && errno == EINTR) continue;
        // Zero means the file ended before count bytes came, as when it shrank after being
        // measured.
        if (got <= 0) return false;
        into += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

KeptFile ReadKeptBytes(std::uint64_t size, const KeptFileFormat& format,
                       const std::function<bool(std::uint8_t* into, std::size_t count)>& read) {
    // Must come before the resize, so that an oversized file never costs its allocation.
    if (size > format.maxSize)
        return Refused("its " + std::to_string(size) + " bytes exceed the " + std::to_string(format.maxSize) +
                       " its format allows");
    try {
        KeptFile result;
        result.bytes.resize(static_cast<std::size_t>(size));
        // With a headerSize of 16 and a size of 10, header is 10 and the second read is skipped.
        // The check still runs, even on a length of 0, so it must look at length first.
        const std::size_t header = static_cast<std::size_t>(std::min<std::uint64_t>(format.headerSize, size));
        if (header > 0 && !read(result.bytes.data(), header)) return Refused("its header cannot be read");
        if (format.checkHeader) {
            std::string why = format.checkHeader(result.bytes.data(), header, size);
            if (!why.empty()) return Refused(std::move(why));
        }
        if (size > header && !read(result.bytes.data() + header, static_cast<std::size_t>(size - header)))
            return Refused("it cannot be read whole");
        result.outcome = KeptFile::Outcome::Read;
        return result;
    } catch (const std::bad_alloc&) {
        return Refused("no memory for its " + std::to_string(size) + " bytes");
    } catch (const std::length_error&) {
        return Refused("no memory for its " + std::to_string(size) + " bytes");
    }
}

KeptFile ReadKeptFile(const std::filesystem::path& file, const KeptFileFormat& format) {
    // Without waiting: a FIFO opened for reading would block until a writer
    // comes. A regular file ignores the flag.
    Descriptor in;
    in.fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (in.fd < 0) {
        const int error = errno;
        // ENOTDIR means a parent in the path is no directory, so the file counts as missing too.
        if (error == ENOENT || error == ENOTDIR) return KeptFile();
        return Refused(std::string("it cannot be opened: ") + std::strerror(error));
    }
    struct stat status {};
    // Asks the open descriptor, not the path, so the file examined is the one read even if the
    // path is replaced meanwhile.
    if (::fstat(in.fd, &status) != 0) return Refused(std::string("it cannot be examined: ") + std::strerror(errno));
    if (!S_ISREG(status.st_mode)) return Refused("it is not a regular file");
    const int flags = ::fcntl(in.fd, F_GETFL);
    if (flags >= 0) ::fcntl(in.fd, F_SETFL, flags & ~O_NONBLOCK);
    const std::uint64_t size = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    KeptFile result = ReadKeptBytes(size, format, [&](std::uint8_t* into, std::size_t count) {
        return ReadAll(in.fd, into, count);
    });
    // A file that grew while it was read is not the file that was measured.
    if (result.IsRead()) {
        std::uint8_t more = 0;
        ssize_t got = 0;
        // One byte past the measured size must give 0, the end of the file; a byte or an error
        // refuses the whole result.
        do got = ::read(in.fd, &more, 1);
        while (got < 0 && errno == EINTR);
        if (got != 0) return Refused("it changed while it was read");
    }
    return result;
}

}  // namespace platform
