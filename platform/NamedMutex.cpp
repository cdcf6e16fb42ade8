/*
 * Keeps one lock file per mutex name and treats an exclusive flock on it as ownership. Create
 * opens the file and makes a first attempt that does not block; Wait repeats the attempt on the
 * same descriptor, and Release unlocks it but leaves it open, so Wait can take it again. IsHeld
 * and HolderProcesses work from the name alone, without a handle, and make no file.
 */
#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/Paths.h"

namespace platform {
namespace {

int OpenLockFile(const std::string& path, bool create) {
    if (path.empty()) return -1;
    // A flock belongs to the open file description, so without O_CLOEXEC a program started from
    // here would inherit it and could keep the mutex held after this process ended.
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
    return open(path.c_str(), flags, 0600);
}

bool TryLock(int fd) {
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // A signal only interrupts the attempt, so it is repeated; any other error, a lock held
        // elsewhere included, means not taken.
        if (errno != EINTR) return false;
    }
    return true;
}

// True when the file description behind /proc/<pid>/fdinfo/<fd> holds an
// exclusive flock.
bool DescriptionHoldsLock(const std::filesystem::path& fdinfo) {
    std::ifstream in(fdinfo);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("lock:", 0) == 0 && line.find("FLOCK") != std::string::npos &&
            line.find("WRITE") != std::string::npos)
            return true;
    return false;
}

}  // namespace

std::string NamedMutexPath(const std::string& name) {
    const std::filesystem::path folder = RuntimeDir();
    if (folder.empty()) return {};
    std::string file = "kestrune.";
    // A '/' would lead into another folder and a NUL would cut the path short at c_str(): "a/b"
    // becomes "kestrune.a_b.lock".
    for (char c : name) file += (c == '/' || c == '\0') ? '_' : c;
    file += ".lock";
    return (folder / file).string();
}

NamedMutex::~NamedMutex() {
    if (m_Fd >= 0) close(m_Fd);
}

std::unique_ptr<NamedMutex> NamedMutex::Create(const std::string& name, bool* alreadyExists) {
    const mode_t previous = umask(0077);
    const int fd = OpenLockFile(NamedMutexPath(name), true);
    umask(previous);
    if (fd < 0) {
        if (alreadyExists) *alreadyExists = false;
        return nullptr;
    }
    const bool owned = TryLock(fd);
    // The lock decides, not the file: one left by an earlier run still reports false here.
    if (alreadyExists) *alreadyExists = !owned;
    return std::unique_ptr<NamedMutex>(new NamedMutex(fd, owned));
}

bool NamedMutex::IsHeld(const std::string& name) {
    const int fd = OpenLockFile(NamedMutexPath(name), false);
    if (fd < 0) return false;
    // A shared probe: it fails only while an exclusive holder exists, and it
    // is dropped again at once.
    bool held = false;
    if (flock(fd, LOCK_SH | LOCK_NB) != 0)
        held = errno == EWOULDBLOCK;
    else
        flock(fd, LOCK_UN);
    close(fd);
    return held;
}

std::vector<int> NamedMutex::HolderProcesses(const std::string& name) {
    std::vector<int> holders;
    std::error_code ec;
    const std::filesystem::path lockFile = NamedMutexPath(name);
    struct stat target {};
    if (stat(lockFile.c_str(), &target) != 0) return holders;
    for (const auto& process : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pidText = process.path().filename().string();
        if (pidText.empty() || pidText.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code fdError;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
            struct stat opened {};
            if (stat(fd.path().c_str(), &opened) != 0) continue;
            // Device and inode together identify the file, whatever path it was opened by.
            if (opened.st_dev != target.st_dev || opened.st_ino != target.st_ino) continue;
            // Having the file open is not enough, since a handle still waiting has it open too.
            if (DescriptionHoldsLock(process.path() / "fdinfo" / fd.path().filename())) {
                holders.push_back(std::stoi(pidText));
                break;
            }
        }
    }
    return holders;
}

bool NamedMutex::Wait(unsigned milliseconds) {
    if (m_bOwned) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (TryLock(m_Fd)) return m_bOwned = true;
        // Checked after the attempt, so a wait of 0 ms still tries once.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void NamedMutex::Release() {
    if (!m_bOwned) return;
    flock(m_Fd, LOCK_UN);
    m_bOwned = false;
}

}  // namespace platform
