#include "platform/Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/Log.h"
#include "platform/PrivatePath.h"

namespace platform {
namespace {

std::filesystem::path FromEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
    return {};
}

// A folder of this user's own in the system temporary folder,
// "orbisle3d-<uid>", made with mode 0700; empty (logged) when the one there
// is not private: another user made it first.
std::filesystem::path PrivateTempDir() {
    std::error_code ec;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    const std::filesystem::path folder = temp / ("orbisle3d-" + std::to_string(geteuid()));
    // An existing folder is checked as it is: never followed, never changed;
    // others may not even read what it holds.
    mkdir(folder.c_str(), 0700);
    const std::string problem = NotPrivate(folder, PrivateRules{PrivateKind::Folder, true, true});
    if (problem.empty()) return folder;
    LogMessageOnce("Private folder " + folder.string() + " refused: " + problem);
    return {};
}

// The home folder: $HOME, else the one of the user's account. Without
// either (a service's user, an empty environment) there is no shared
// stand-in: the private temporary folder, or nothing (then nothing is kept).
std::filesystem::path HomeDir() {
    auto home = FromEnv("HOME");
    if (!home.empty() && home.is_absolute()) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') return pw->pw_dir;
    return PrivateTempDir();
}

// $variable when it is an absolute path, else the folder below the home
// folder; empty when there is no home folder.
std::filesystem::path XdgDir(const char* variable, const char* fallbackBelowHome) {
    auto dir = FromEnv(variable);
    if (!dir.empty() && dir.is_absolute()) return dir;
    const std::filesystem::path home = HomeDir();
    return home.empty() ? home : home / fallbackBelowHome;
}

std::filesystem::path Below(const std::filesystem::path& folder, const char* name) {
    return folder.empty() ? folder : folder / name;
}

}  // namespace

std::filesystem::path ExecutableDir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path();
    return exe.parent_path();
}

std::filesystem::path DataDir() {
    auto overridden = FromEnv("ORBISLE_DATA_DIR");
    return overridden.empty() ? ExecutableDir() : overridden;
}

std::filesystem::path StateDir() { return Below(XdgDir("XDG_STATE_HOME", ".local/state"), "orbisle3d"); }

std::filesystem::path CacheDir() { return Below(XdgDir("XDG_CACHE_HOME", ".cache"), "orbisle3d"); }

std::filesystem::path ConfigHome() { return XdgDir("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path RegistryRoot() {
    auto overridden = FromEnv("ORBISLE_REGISTRY_ROOT");
    if (!overridden.empty()) return overridden;
    return Below(ConfigHome(), "kestrune");
}

std::filesystem::path RuntimeDir() {
    auto dir = FromEnv("XDG_RUNTIME_DIR");
    if (dir.empty()) return PrivateTempDir();
    const std::string problem = NotPrivate(dir);
    if (problem.empty()) return dir;
    LogMessageOnce("Runtime folder " + dir.string() + " refused: " + problem);
    return PrivateTempDir();
}

}  // namespace platform
