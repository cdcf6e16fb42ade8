#include "platform/NamedEvent.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/PrivatePath.h"

namespace platform {

namespace {

// The state of an event as it lies in its file: 1 while signalled.
using State = std::atomic<std::uint32_t>;
static_assert(State::is_always_lock_free, "the event's state is shared between processes");
constexpr off_t kFileSize = 64;

// Events this process created and has open, by file; guarded by g_CreatedMutex.
struct CreatedEvent {
    std::string path;
    dev_t device;
    ino_t inode;
};
std::mutex g_CreatedMutex;
std::vector<CreatedEvent>& Created() {
    static std::vector<CreatedEvent> created;
    return created;
}

// Removes the name when it still names that file.
void RemoveIfSame(const std::string& path, dev_t device, ino_t inode) {
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode) unlink(path.c_str());
}

// Each refusal once a process.
void LogRefusal(const std::string& name, const std::string& why) {
    static std::mutex mutex;
    static std::set<std::string> logged;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!logged.insert(name + '\n' + why).second) return;
    }
    LogMessage("Named event \"" + name + "\" refused: " + why);
}

// Why an open event file may not be used, or empty when it may: only a
// private file of this user's that others may not even read.
std::string FileProblem(const struct stat& info) {
    std::string problem = NotPrivate(info, PrivateRules{PrivateKind::File, true, true});
    if (problem.empty() && info.st_size != kFileSize) problem = "it is not an event's file";
    return problem;
}

struct Opened {
    void* state = nullptr;
    dev_t device = 0;
    ino_t inode = 0;
};

// Maps the event file that the descriptor holds, once it passed the checks;
// closes the descriptor.
bool MapChecked(int fd, const std::string& name, Opened* opened) {
    struct stat info {};
    const std::string problem = fstat(fd, &info) != 0 ? "it cannot be examined" : FileProblem(info);
    void* state = MAP_FAILED;
    if (problem.empty()) state = mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (!problem.empty() || state == MAP_FAILED) {
        LogRefusal(name, problem.empty() ? "it cannot be mapped" : problem);
        return false;
    }
    *opened = Opened{state, info.st_dev, info.st_ino};
    return true;
}

// Opens the file of an existing event; false when there is none or it is
// refused.
bool OpenExisting(const std::string& name, const std::string& path, Opened* opened) {
    // Never through a link, never blocking on something that is no file.
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ELOOP) LogRefusal(name, "it is a symbolic link");
        return false;
    }
    return MapChecked(fd, name, opened);
}

}  // namespace

std::string NamedEventPath(const std::string& name) {
    const std::filesystem::path folder = RuntimeDir();
    if (folder.empty()) return {};
    std::string file = "kestrune.";
    for (char c : name) file += (c == '/' || c == '\0') ? '_' : c;
    // A file name holds at most NAME_MAX bytes.
    if (file.size() > NAME_MAX - 6) file.resize(NAME_MAX - 6);
    file += ".event";
    return (folder / file).string();
}

NamedEvent::NamedEvent(std::string name, std::string path, void* state, dev_t device, ino_t inode, bool created)
    : m_Name(std::move(name)), m_Path(std::move(path)), m_State(state), m_Device(device), m_Inode(inode),
      m_bCreated(created) {
    if (!m_bCreated) return;
    std::lock_guard<std::mutex> lock(g_CreatedMutex);
    Created().push_back(CreatedEvent{m_Path, m_Device, m_Inode});
}

NamedEvent::~NamedEvent() {
    munmap(m_State, kFileSize);
    if (!m_bCreated) return;
    std::lock_guard<std::mutex> lock(g_CreatedMutex);
    auto& created = Created();
    const auto it = std::find_if(created.begin(), created.end(), [this](const CreatedEvent& event) {
        return event.device == m_Device && event.inode == m_Inode;
    });
    if (it != created.end()) created.erase(it);
    RemoveIfSame(m_Path, m_Device, m_Inode);
}

std::unique_ptr<NamedEvent> NamedEvent::Open(const std::string& name) {
    const std::string path = NamedEventPath(name);
    Opened opened;
    if (path.empty() || !OpenExisting(name, path, &opened)) return nullptr;
    return std::unique_ptr<NamedEvent>(new NamedEvent(name, path, opened.state, opened.device, opened.inode, false));
}

std::unique_ptr<NamedEvent> NamedEvent::Create(const std::string& name) {
    const std::string path = NamedEventPath(name);
    if (path.empty()) return nullptr;
    // Made whole under a name of its own, then linked to the event's name,
    // which fails when the name is taken: no one ever sees half an event, and
    // no file that someone else put there is written to.
    std::string temporary = (std::filesystem::path(path).parent_path() / "kestrune.event.XXXXXX").string();
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        LogRefusal(name, std::string("it cannot be made: ") + std::strerror(errno));
        return nullptr;
    }
    fchmod(fd, 0600);
    struct stat made {};
    const bool linked =
        ftruncate(fd, kFileSize) == 0 && fstat(fd, &made) == 0 && link(temporary.c_str(), path.c_str()) == 0;
    const int linkError = errno;
    unlink(temporary.c_str());
    close(fd);
    if (!linked && linkError != EEXIST) {
        LogRefusal(name, std::string("it cannot be made: ") + std::strerror(linkError));
        return nullptr;
    }
    // Opened by its name (so that it is known by it), and checked. One that
    // was there already was left behind by an instance that ended without
    // closing it: taken over when it passes the checks. No live instance can
    // still be using it as its own: the application creates its events only
    // once it holds its mode's instance lock, and closes them (which removes
    // their names) before it lets go of that lock, so while an instance lives
    // no other creates its events, and an event found here outlived its
    // maker. The taker drains a signal left in it before it waits on it.
    Opened opened;
    if (!OpenExisting(name, path, &opened)) return nullptr;
    if (linked && (opened.device != made.st_dev || opened.inode != made.st_ino)) {
        munmap(opened.state, kFileSize);
        LogRefusal(name, "it was replaced as it was made");
        return nullptr;
    }
    return std::unique_ptr<NamedEvent>(new NamedEvent(name, path, opened.state, opened.device, opened.inode, true));
}

void NamedEvent::Remove(const std::string& name) {
    const std::string path = NamedEventPath(name);
    if (!path.empty()) unlink(path.c_str());
}

void NamedEvent::RemoveCreatedNames() {
    std::lock_guard<std::mutex> lock(g_CreatedMutex);
    for (const CreatedEvent& event : Created()) RemoveIfSame(event.path, event.device, event.inode);
}

bool NamedEvent::Signal() {
    static_cast<State*>(m_State)->store(1);
    return true;
}

bool NamedEvent::TryWait() {
    std::uint32_t signalled = 1;
    return static_cast<State*>(m_State)->compare_exchange_strong(signalled, 0);
}

}  // namespace platform
