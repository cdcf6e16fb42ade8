// Named events shared between processes of the same user. An event is a
// small file in the user's private runtime folder (RuntimeDir: owned by the
// user, and no one else may change what it holds), mapped by every process
// that has it open.
//
// Create makes the file whole, mode 0600, and gives it the event's name only
// when the name is free; a file of that name that a process left behind when
// it ended without closing the event is taken over only when it is this
// user's own private regular file (NotPrivate, closed to others) of an
// event's size. Open takes nothing
// else either. Whatever is refused is logged, once a name. The process that
// created an event removes its name when it closes it (or when the program
// ends because its display went away), so none piles up.
//
// A signalled event stays signalled until one wait takes it (auto-reset);
// signalling twice does not count twice.
#pragma once

#include <sys/types.h>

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
    // Creates the event (not signalled), or takes over one left behind;
    // nullptr when neither can be done.
    static std::unique_ptr<NamedEvent> Create(const std::string& name);
    // Removes the name; processes that have it open keep their handle.
    static void Remove(const std::string& name);
    // Removes the names of the events this process created and still has
    // open; for an end of the program that closes nothing.
    static void RemoveCreatedNames();

    bool Signal();
    // Takes the signal when there is one; never blocks.
    bool TryWait();

    const std::string& Name() const { return m_Name; }

private:
    NamedEvent(std::string name, std::string path, void* state, dev_t device, ino_t inode, bool created);
    std::string m_Name;
    std::string m_Path;
    void* m_State;
    dev_t m_Device;
    ino_t m_Inode;
    bool m_bCreated;
};

// The file that holds an event: in the private runtime folder, '/' replaced;
// empty when there is no such folder.
std::string NamedEventPath(const std::string& name);

}  // namespace platform
