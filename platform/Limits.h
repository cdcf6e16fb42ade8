// How near the process stands to its resource limits (ulimit -n, ulimit -v),
// so that a start that fails for one of them can say so, rather than blame
// the file or the display it could not open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// True when the process holds (nearly) as many open files as its limit
// allows: fewer than four more could be opened now. *limit (when given) gets
// that limit.
bool OpenFileLimitReached(std::uint64_t* limit = nullptr);
// "Too many open files: the program has used up its limit of <n> open files
// (ulimit -n)" while OpenFileLimitReached; empty otherwise.
std::string OpenFileLimitReason();

// How many bytes the address space may still grow by under its limit
// (RLIMIT_AS); nullopt when it has no limit. *limit (when given) gets the
// limit in bytes.
std::optional<std::uint64_t> AddressSpaceLeft(std::uint64_t* limit = nullptr);

}  // namespace platform
