#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

bool TerminateSameProgramProcess(int pid) {
    if (pid <= 0 || pid == CurrentProcessId()) return false;
    const int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (handle < 0) return false;
    // The descriptor pins this very process: checking it after opening the
    // descriptor means the signal can only reach the process that was checked.
    const bool same = SameProgram("/proc/" + std::to_string(pid));
    const bool sent = same && syscall(SYS_pidfd_send_signal, handle, SIGKILL, nullptr, 0) == 0;
    close(handle);
    return sent;
}

int StartProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> copy;
    copy.push_back(program.string());
    copy.insert(copy.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : copy) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return static_cast<int>(child);
}

int WaitProcess(int pid) {
    int status = 0;
    pid_t result = 0;
    do {
        result = waitpid(pid, &status, 0);
    } while (result < 0 && errno == EINTR);
    if (result != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace platform
