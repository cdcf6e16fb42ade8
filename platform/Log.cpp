#include "platform/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <set>
#include <vector>

#include "platform/PrivatePath.h"

namespace platform {

namespace {

std::mutex& SinkMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<LogSink>& Sinks() {
    static std::vector<LogSink> sinks;
    return sinks;
}

// The log file's descriptor, -1 while there is none; guarded by FileMutex.
std::mutex& FileMutex() {
    static std::mutex mutex;
    return mutex;
}
int g_LogFile = -1;

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

void WriteToLogFile(const std::string& line) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[16] = {};
    std::strftime(stamp, sizeof stamp, "%H:%M:%S: ", &local);
    std::lock_guard<std::mutex> lock(FileMutex());
    if (g_LogFile >= 0) WriteAll(g_LogFile, stamp + line + "\n");
}

}  // namespace

void LogMessage(const std::string& line) {
    std::vector<LogSink> sinks;
    {
        std::lock_guard<std::mutex> lock(SinkMutex());
        sinks = Sinks();
    }
    for (LogSink sink : sinks) sink(line);
}

// Lines of LogMessageOnce met before the log opened: each goes to the
// sinks there are (to standard error when there is none), and all are
// written again once the log opens (LogOpened), since a sink that is there
// before its log (OGRE's log before its manager exists) drops them. Guarded
// by OnceMutex.
std::mutex& OnceMutex() {
    static std::mutex mutex;
    return mutex;
}
std::set<std::string>& OnceWritten() {
    static std::set<std::string> written;
    return written;
}
std::vector<std::string>& OnceKept() {
    static std::vector<std::string> kept;
    return kept;
}
bool g_LogOpen = false;

void LogMessageOnce(const std::string& line) {
    {
        std::lock_guard<std::mutex> once(OnceMutex());
        if (!OnceWritten().insert(line).second) return;
        if (!g_LogOpen) OnceKept().push_back(line);
        bool sinks = false;
        {
            std::lock_guard<std::mutex> lock(SinkMutex());
            sinks = !Sinks().empty();
        }
        if (!sinks) {
            // Said now, in case no log ever opens.
            WriteAll(STDERR_FILENO, line + "\n");
            return;
        }
    }
    LogMessage(line);
}

void LogOpened() {
    std::vector<std::string> kept;
    {
        std::lock_guard<std::mutex> once(OnceMutex());
        if (g_LogOpen) return;
        g_LogOpen = true;
        kept.swap(OnceKept());
    }
    for (const std::string& line : kept) LogMessage(line);
}

void AddLogSink(LogSink sink) {
    if (!sink) return;
    std::lock_guard<std::mutex> lock(SinkMutex());
    std::vector<LogSink>& sinks = Sinks();
    if (std::find(sinks.begin(), sinks.end(), sink) == sinks.end()) sinks.push_back(sink);
}

void RemoveLogSink(LogSink sink) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    std::vector<LogSink>& sinks = Sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
}

bool StartLogFile(const std::filesystem::path& file) {
    StopLogFile();
    std::string why;
    const int fd = OpenPrivateFile(file, O_WRONLY | O_CREAT | O_TRUNC, &why);
    if (fd < 0) {
        LogMessageOnce("Log file " + file.string() + " refused: " + why);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(FileMutex());
        g_LogFile = fd;
    }
    AddLogSink(&WriteToLogFile);
    LogOpened();
    return true;
}

void StopLogFile() {
    RemoveLogSink(&WriteToLogFile);
    std::lock_guard<std::mutex> lock(FileMutex());
    if (g_LogFile >= 0) close(g_LogFile);
    g_LogFile = -1;
}

}  // namespace platform
