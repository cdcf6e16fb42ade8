#include "platform/Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/Log.h"

namespace platform {
namespace {

std::filesystem::path FromEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
    return {};
}

std::filesystem::path HomeDir() {
    auto home = FromEnv("HOME");
    if (!home.empty()) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

std::filesystem::path XdgDir(const char* variable, const char* fallbackBelowHome) {
    auto dir = FromEnv(variable);
    if (!dir.empty() && dir.is_absolute()) return dir;
    return HomeDir() / fallbackBelowHome;
}

// Why the folder cannot hold our lock files, or null when it can.
const char* PrivateFolderProblem(const std::filesystem::path& folder) {
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0) return std::strerror(errno);
    if (S_ISLNK(info.st_mode)) return "it is a symbolic link";
    if (!S_ISDIR(info.st_mode)) return "it is not a folder";
    if (info.st_uid != geteuid()) return "it belongs to another user";
    if (info.st_mode & (S_IRWXG | S_IRWXO)) return "it is open to other users";
    return nullptr;
}

std::filesystem::path PrivateTempDir() {
    std::error_code ec;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    const std::filesystem::path folder = temp / ("orbisle3d-" + std::to_string(geteuid()));
    // An existing folder is checked as it is: never followed, never changed.
    mkdir(folder.c_str(), 0700);
    if (const char* problem = PrivateFolderProblem(folder)) {
        LogMessage("Lock folder " + folder.string() + " refused: " + problem);
        return {};
    }
    return folder;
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

std::filesystem::path StateDir() { return XdgDir("XDG_STATE_HOME", ".local/state") / "orbisle3d"; }

std::filesystem::path CacheDir() { return XdgDir("XDG_CACHE_HOME", ".cache") / "orbisle3d"; }

std::filesystem::path ConfigHome() { return XdgDir("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path RegistryRoot() {
    auto overridden = FromEnv("ORBISLE_REGISTRY_ROOT");
    if (!overridden.empty()) return overridden;
    return ConfigHome() / "kestrune";
}

std::filesystem::path RuntimeDir() {
    auto dir = FromEnv("XDG_RUNTIME_DIR");
    return dir.empty() ? PrivateTempDir() : dir;
}

}  // namespace platform
