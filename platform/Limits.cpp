#include "platform/Limits.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace platform {

bool OpenFileLimitReached(std::uint64_t* limit) {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && limit) *limit = files.rlim_cur;
    // What failed to open may have let go of the descriptors it had taken
    // (a display connection takes several): so few left counts as none.
    constexpr int kFewest = 4;
    int taken[kFewest];
    int count = 0;
    bool exhausted = false;
    for (; count < kFewest; ++count) {
        taken[count] = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (taken[count] < 0) taken[count] = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (taken[count] < 0) {
            exhausted = errno == EMFILE;
            break;
        }
    }
    for (int i = 0; i < count; ++i) close(taken[i]);
    return exhausted;
}

std::string OpenFileLimitReason() {
    std::uint64_t limit = 0;
    if (!OpenFileLimitReached(&limit)) return {};
    return "Too many open files: the program has used up its limit of " + std::to_string(limit) +
           " open files (ulimit -n)";
}

std::optional<std::uint64_t> AddressSpaceLeft(std::uint64_t* limit) {
    rlimit space{};
    if (getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY) return std::nullopt;
    if (limit) *limit = space.rlim_cur;
    // The address space in use: VmSize, in kB.
    std::ifstream status("/proc/self/status");
    std::string line;
    std::uint64_t used = 0;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) used = std::stoull(line.substr(7)) * 1024;
    return used >= space.rlim_cur ? 0 : space.rlim_cur - used;
}

}  // namespace platform
