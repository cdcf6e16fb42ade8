// Named events shared between processes of the same user: POSIX named
// semaphores, mode 0600. A signalled event stays signalled until one wait
// takes it (auto-reset); signalling twice does not count twice.
#pragma once

#include <memory>
#include <string>

namespace platform {

class NamedEvent {
public:
    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    // Opens an existing event; nullptr when there is none (or it may not be
    // opened).
    static std::unique_ptr<NamedEvent> Open(const std::string& name);
    // Opens the event, creating it (not signalled) when it does not exist.
    static std::unique_ptr<NamedEvent> Create(const std::string& name);
    // Removes the name; processes that have it open keep their handle.
    static void Remove(const std::string& name);

    bool Signal();
    // Takes the signal when there is one; never blocks.
    bool TryWait();

    const std::string& Name() const { return m_Name; }

private:
    NamedEvent(void* semaphore, std::string name) : m_Semaphore(semaphore), m_Name(std::move(name)) {}
    void* m_Semaphore;
    std::string m_Name;
};

// The semaphore name that stands for an event name: per user and runtime
// folder, '/' replaced.
std::string NamedEventPath(const std::string& name);

}  // namespace platform
