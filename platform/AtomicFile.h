// Writing a whole file so that readers see the old content or the new one,
// never part of either: settings, caches, playlists and every other file the
// programs write.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Writes the bytes to a temporary file in the same folder, with that mode,
// syncs it, renames it over the target and syncs the folder. On any error the
// target is left as it was and no temporary file stays behind. Returns an
// empty text on success, else what failed ("rename /a/b: Is a directory"),
// for the caller to log; *error (when given) gets the failed step's errno, 0
// on success.
std::string WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                                int* error = nullptr);

}  // namespace platform
