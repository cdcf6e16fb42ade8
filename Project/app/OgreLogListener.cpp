#include "Project/app/OgreLogListener.h"

#include "Engine/OgreLogSink.h"

#include <OgreLogManager.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/PrivatePath.h"

namespace {

std::unique_ptr<OgreLogListener>& Current() {
    static std::unique_ptr<OgreLogListener> listener;
    return listener;
}

}  // namespace

int OpenLogForAppending(const std::string& logFile, LogStart start, std::string* why) {
    const int fd = platform::OpenPrivateFile(logFile, O_WRONLY | O_CREAT | O_APPEND, why);
    if (fd < 0) return -1;
    // Nobody else holds the file: this run starts a new log.
    if (start == LogStart::FreshWhenAlone && flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (ftruncate(fd, 0) != 0) {
            // Kept as it is; the lines go after the old ones.
        }
    }
    // Shared from here on, so that a later run sees this one writing.
    while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
    }
    return fd;
}

OgreLogListener::OgreLogListener(const std::string& logFile, bool suppressFile, LogStart start) : m_Clock([] { return std::time(nullptr); }) {
    if (!Ogre::LogManager::getSingletonPtr()) m_pLogManager = std::make_unique<Ogre::LogManager>();
    InstallOgreLogSink();
    // The file is written here, appending, not by OGRE's log, which would
    // empty it under a writer that is still at it.
    std::string refused;
    if (!suppressFile) m_LogFd = OpenLogForAppending(logFile, start, &refused);
    m_pLog = Ogre::LogManager::getSingleton().createLog(logFile, true, true, true);
    m_pLog->addListener(this);
    // The lines that came before the log could take them.
    platform::LogOpened();
    if (!suppressFile && m_LogFd < 0) platform::LogMessageOnce("Log file " + logFile + " refused: " + refused);
}

OgreLogListener::~OgreLogListener() {
    // Deleting the manager closes the log file; a manager made by someone else
    // keeps its log, which no longer reports here.
    if (m_pLogManager) {
        m_pLogManager.reset();
    } else if (Ogre::LogManager::getSingletonPtr() && m_pLog) {
        m_pLog->removeListener(this);
    }
    if (m_LogFd >= 0) close(m_LogFd);
}

void OgreLogListener::messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&,
                                    bool&) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const std::time_t now = m_Clock();
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d: ", local.tm_hour, local.tm_min, local.tm_sec);
    std::string line = stamp;
    line += message;
    line += '\n';
    m_strText += line;
    // The copy keeps the latest lines only: whatever the run logs, its
    // memory stays bounded. Trimmed by a half at a time, at a line's start.
    if (m_strText.size() > 2 * kMostKeptText) {
        std::size_t cut = m_strText.size() - kMostKeptText;
        const std::size_t lineStart = m_strText.find('\n', cut - 1);
        cut = lineStart == std::string::npos ? cut : lineStart + 1;
        m_strText.erase(0, cut);
    }
    // One write a line: appended whole, whoever else appends.
    if (m_LogFd >= 0) {
        const char* data = line.data();
        std::size_t left = line.size();
        while (left > 0) {
            const ssize_t written = write(m_LogFd, data, left);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                // The file-size limit or a full disk: the lines go on into
                // the copy (and the error output); said once, where it can
                // still be read.
                if (!m_bWriteFailed) {
                    m_bWriteFailed = true;
                    const int error = written < 0 ? errno : ENOSPC;
                    std::fprintf(stderr, "The log file cannot take more lines (%s): they are not written to it\n",
                                 std::strerror(error));
                }
                break;
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    }
}

std::string OgreLogListener::GetText() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_strText;
}

std::size_t OgreLogListener::GetTextSize() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_strText.size();
}

void OgreLogListener::SetClock(std::function<std::time_t()> clock) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Clock = std::move(clock);
}

OgreLogListener* GetLogListener() { return Current().get(); }

OgreLogListener& CreateLogListener(const std::string& logFile, bool suppressFile, LogStart start) {
    // The previous listener, with the log manager it owns, goes first, so that
    // the new one makes the manager afresh.
    Current().reset();
    Current() = std::make_unique<OgreLogListener>(logFile, suppressFile, start);
    return *Current();
}

void DestroyLogListener() { Current().reset(); }
