#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// The errno of the first step that failed, for callers that tell the user why.
thread_local int t_FailureErrno = 0;

std::string Failure(const char* step, const std::filesystem::path& path, int error) {
    if (t_FailureErrno == 0) t_FailureErrno = error;
    return std::string(step) + " " + path.string() + ": " + std::strerror(error);
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Fills the temporary file and closes it; the failure text, or empty.
std::string FillTemporary(int fd, const std::filesystem::path& temporary, std::string_view bytes, mode_t mode) {
    std::string failure;
    if (fchmod(fd, mode) != 0)
        failure = Failure("chmod", temporary, errno);
    else if (!WriteAll(fd, bytes))
        failure = Failure("write", temporary, errno);
    else if (fsync(fd) != 0)
        failure = Failure("fsync", temporary, errno);
    // A close that fails after a good write may still have lost the data.
    if (::close(fd) != 0 && failure.empty()) failure = Failure("close", temporary, errno);
    return failure;
}

}  // namespace

std::string WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                                int* error) {
    t_FailureErrno = 0;
    const auto answer = [error](std::string failure) {
        if (error) *error = failure.empty() ? 0 : t_FailureErrno;
        return failure;
    };
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::string temporary = (folder / (path.filename().string() + ".XXXXXX")).string();
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return answer(Failure("create a temporary file in", folder, errno));

    std::string failure = FillTemporary(fd, temporary, bytes, mode);
    if (failure.empty() && ::rename(temporary.c_str(), path.c_str()) != 0) failure = Failure("rename", path, errno);
    if (!failure.empty()) {
        ::unlink(temporary.c_str());
        return answer(failure);
    }
    // The rename itself is durable only once the folder is synced.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
    return answer({});
}

}  // namespace platform
