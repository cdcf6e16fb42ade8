// Named mutexes shared between processes of the same user: an exclusive
// flock on a lock file in the runtime folder ($XDG_RUNTIME_DIR). The lock goes
// with its holder, also when the holder dies. The lock file itself stays.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {

class NamedMutex {
public:
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Opens the mutex, creating it when needed, and tries to take it at once.
    // *alreadyExists tells whether another holder has it (the handle is then
    // returned without ownership). nullptr when the lock file cannot be opened
    // (also when the lock folder is refused: see RuntimeDir).
    static std::unique_ptr<NamedMutex> Create(const std::string& name, bool* alreadyExists);
    // True when some process holds the mutex now; creates nothing.
    static bool IsHeld(const std::string& name);
    // Processes that hold the mutex now (found through their open files).
    static std::vector<int> HolderProcesses(const std::string& name);

    // Takes the mutex, waiting at most that many milliseconds; true when owned.
    bool Wait(unsigned milliseconds);
    // Gives the mutex up (the handle stays open).
    void Release();
    bool Owned() const { return m_bOwned; }

private:
    NamedMutex(int fd, bool owned) : m_Fd(fd), m_bOwned(owned) {}
    int m_Fd;
    bool m_bOwned;
};

// The lock file that stands for a mutex name: in the runtime folder, '/'
// replaced; empty when there is no usable runtime folder.
std::string NamedMutexPath(const std::string& name);

}  // namespace platform
