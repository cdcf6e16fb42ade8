#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace platform {
namespace {

std::filesystem::path ExeOf(const std::filesystem::path& procDir) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink(procDir / "exe", ec);
    return ec ? std::filesystem::path() : exe;
}

// Owner of the process (the owner of its /proc folder is its effective user).
bool OwnedByThisUser(const std::filesystem::path& procDir) {
    struct stat info {};
    return stat(procDir.c_str(), &info) == 0 && info.st_uid == geteuid();
}

bool SameProgram(const std::filesystem::path& procDir) {
    if (!OwnedByThisUser(procDir)) return false;
    const auto exe = ExeOf(procDir);
    return !exe.empty() && exe == ExecutablePath();
}

}  // namespace

std::filesystem::path ExecutablePath() { return ExeOf("/proc/self"); }

std::string ProcessCommandLine() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!raw.empty() && raw.back() == '\0') raw.pop_back();
    for (char& c : raw)
        if (c == '\0') c = ' ';
    return raw;
}

int CurrentProcessId() { return static_cast<int>(getpid()); }

std::vector<ProcessEntry> ListProcesses() {
    std::vector<ProcessEntry> entries;
    std::error_code ec;
    for (const auto& process : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pidText = process.path().filename().string();
        if (pidText.empty() || pidText.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(process.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        // "pid (comm) state ppid ...": the command name may hold blanks and parentheses.
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        ProcessEntry entry;
        entry.pid = std::stoi(pidText);
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        rest >> state >> entry.parentPid;
        const auto exe = ExeOf(process.path());
        entry.name = exe.empty() ? stat.substr(open + 1, close - open - 1) : exe.filename().string();
        entries.push_back(entry);
    }
    return entries;
}

bool IsSameProgramProcess(int pid) {
    if (pid <= 0 || pid == CurrentProcessId()) return false;
    return SameProgram("/proc/" + std::to_string(pid));
}

namespace {

// Waits until the process of the descriptor has ended (the descriptor reads
// as ready then, whether or not its parent has collected it yet).
// True when it has; false when the time ran out first.
bool WaitForEnd(int processHandle, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{processHandle, POLLIN, 0};
        const int result = poll(&ready, 1, static_cast<int>(left.count()));
        if (result > 0) return true;
        if (result < 0 && errno != EINTR) return false;
    }
}

}  // namespace

bool TerminateSameProgramProcess(int pid, std::chrono::milliseconds waitForEnd, std::chrono::milliseconds askFirst) {
    if (pid <= 0 || pid == CurrentProcessId()) return false;
    const int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (handle < 0) return false;
    // The descriptor pins this very process: checking it after opening the
    // descriptor means the signal can only reach the process that was checked.
    const bool same = SameProgram("/proc/" + std::to_string(pid));
    if (same && askFirst.count() > 0 && syscall(SYS_pidfd_send_signal, handle, SIGTERM, nullptr, 0) == 0 &&
        WaitForEnd(handle, askFirst)) {
        close(handle);
        return true;
    }
    const bool sent = same && syscall(SYS_pidfd_send_signal, handle, SIGKILL, nullptr, 0) == 0;
    if (sent && waitForEnd.count() > 0) WaitForEnd(handle, waitForEnd);
    close(handle);
    return sent;
}

namespace {

// Pointers into the strings, ended by a null, as exec wants them.
std::vector<char*> NullTerminated(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The file actions of the options; false when they cannot be set up.
bool SetUpActions(posix_spawn_file_actions_t& actions, const ProcessOptions& options) {
    bool ok = true;
    if (!options.workingDir.empty())
        ok = ok && posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str()) == 0;
    if (options.standardInput >= 0)
        ok = ok && posix_spawn_file_actions_adddup2(&actions, options.standardInput, STDIN_FILENO) == 0;
    if (options.standardOutput >= 0)
        ok = ok && posix_spawn_file_actions_adddup2(&actions, options.standardOutput, STDOUT_FILENO) == 0;
    if (options.standardError >= 0)
        ok = ok && posix_spawn_file_actions_adddup2(&actions, options.standardError, STDERR_FILENO) == 0;
    return ok;
}

}  // namespace

int StartProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const ProcessOptions& options) {
    std::vector<std::string> argumentCopy{program.string()};
    argumentCopy.insert(argumentCopy.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = NullTerminated(argumentCopy);
    std::vector<std::string> environmentCopy = options.environment.value_or(std::vector<std::string>());
    std::vector<char*> envp = NullTerminated(environmentCopy);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    // The programs ignore the signals of a failed write and handle the
    // error; a program started from them gets the default actions back.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    int error = SetUpActions(actions, options) && posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
                        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF) == 0
                    ? 0
                    : EINVAL;
    pid_t child = 0;
    if (error == 0) {
        const auto spawn = options.searchPath ? posix_spawnp : posix_spawn;
        error = spawn(&child, program.c_str(), &actions, &attributes, argv.data(),
                      options.environment ? envp.data() : environ);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return static_cast<int>(child);
}

std::optional<int> WaitForProcess(int pid, bool block) {
    // Zero and negative ids would wait for whole groups of children.
    if (pid <= 0) {
        errno = ECHILD;
        return std::nullopt;
    }
    int status = 0;
    for (;;) {
        const pid_t result = waitpid(pid, &status, block ? 0 : WNOHANG);
        if (result == pid) return status;
        if (result == 0) return std::nullopt;
        if (errno != EINTR) return std::nullopt;
    }
}

std::optional<int> WaitForProcess(int pid, std::chrono::milliseconds timeout, const Clock& clock,
                                  const std::function<void(unsigned)>& sleep) {
    constexpr unsigned kPollMs = 50;
    const auto deadline = clock.Now() + timeout;
    for (;;) {
        errno = 0;
        if (const auto status = WaitForProcess(pid, false)) return status;
        if (errno != 0 || clock.Now() >= deadline) return std::nullopt;
        sleep(kPollMs);
    }
}

int ExitCodeOf(std::optional<int> status) {
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

std::optional<std::string> TunablesForLargePages(const char* current, const std::string& kernelMode) {
    // Only the "madvise" mode waits to be asked; "[always]" gives huge pages
    // anyway and "[never]" not at all.
    if (kernelMode.find("[madvise]") == std::string::npos) return std::nullopt;
    static const std::string kTunable = "glibc.malloc.hugetlb";
    const std::string tunables = current ? current : "";
    if (tunables.find(kTunable) != std::string::npos) return std::nullopt;  // set by the user, or by our restart
    return tunables.empty() ? kTunable + "=1" : tunables + ":" + kTunable + "=1";
}

void UseFewAllocatorArenas() {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables && std::strstr(tunables, "glibc.malloc.arena_max")) return;
    // The main thread's arena and three for all the others.
    mallopt(M_ARENA_MAX, 4);
}

void RestartWithLargePagesIfUseful(char** argv) {
    std::ifstream modeFile("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string mode;
    std::getline(modeFile, mode);
    const std::optional<std::string> tunables = TunablesForLargePages(std::getenv("GLIBC_TUNABLES"), mode);
    if (!tunables || argv == nullptr || argv[0] == nullptr) return;
    // The resolved path, not /proc/self/exe, so that the process keeps its name.
    const std::filesystem::path executable = ExecutablePath();
    if (executable.empty() || setenv("GLIBC_TUNABLES", tunables->c_str(), 1) != 0) return;
    execv(executable.c_str(), argv);
    // Still here: the program goes on with small pages. The variable stays,
    // so that a program it starts does not try again.
}

}  // namespace platform
