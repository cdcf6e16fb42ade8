#include "platform/NamedEvent.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>

#include "platform/Paths.h"

namespace platform {

namespace {

// Events live in the same scope as the single-instance lock files: the user's
// runtime folder. Two sessions (or two test runs) with different runtime
// folders never see each other's events.
std::string RuntimeScope() {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (unsigned char c : RuntimeDir().string()) hash = (hash ^ c) * 16777619u;
    char text[9];
    std::snprintf(text, sizeof text, "%08x", hash);
    return text;
}

}  // namespace

std::string NamedEventPath(const std::string& name) {
    std::string path = "/kestrune." + std::to_string(getuid()) + "." + RuntimeScope() + ".";
    for (char c : name) path += (c == '/' || c == '\0') ? '_' : c;
    // sem_open adds a "sem." prefix to a file name of at most NAME_MAX.
    if (path.size() > NAME_MAX - 4) path.resize(NAME_MAX - 4);
    return path;
}

NamedEvent::~NamedEvent() { sem_close(static_cast<sem_t*>(m_Semaphore)); }

std::unique_ptr<NamedEvent> NamedEvent::Open(const std::string& name) {
    sem_t* semaphore = sem_open(NamedEventPath(name).c_str(), 0);
    if (semaphore == SEM_FAILED) return nullptr;
    return std::unique_ptr<NamedEvent>(new NamedEvent(semaphore, name));
}

std::unique_ptr<NamedEvent> NamedEvent::Create(const std::string& name) {
    const mode_t previous = umask(0077);
    sem_t* semaphore = sem_open(NamedEventPath(name).c_str(), O_CREAT, 0600, 0);
    umask(previous);
    if (semaphore == SEM_FAILED) return nullptr;
    return std::unique_ptr<NamedEvent>(new NamedEvent(semaphore, name));
}

void NamedEvent::Remove(const std::string& name) { sem_unlink(NamedEventPath(name).c_str()); }

bool NamedEvent::Signal() {
    auto* semaphore = static_cast<sem_t*>(m_Semaphore);
    int value = 0;
    if (sem_getvalue(semaphore, &value) == 0 && value > 0) return true;
    return sem_post(semaphore) == 0;
}

bool NamedEvent::TryWait() { return sem_trywait(static_cast<sem_t*>(m_Semaphore)) == 0; }

}  // namespace platform
