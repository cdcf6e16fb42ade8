#include "platform/Paths.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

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

std::filesystem::path RegistryRoot() {
    auto overridden = FromEnv("ORBISLE_REGISTRY_ROOT");
    if (!overridden.empty()) return overridden;
    return XdgDir("XDG_CONFIG_HOME", ".config") / "kestrune";
}

std::filesystem::path RuntimeDir() {
    auto dir = FromEnv("XDG_RUNTIME_DIR");
    return dir.empty() ? std::filesystem::temp_directory_path() : dir;
}

}  // namespace platform
