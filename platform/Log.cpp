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

void LogMessageOnce(const std::string& line) {
    static std::mutex mutex;
    static std::set<std::string> written;
    bool sinks = false;
    {
        std::lock_guard<std::mutex> lock(SinkMutex());
        sinks = !Sinks().empty();
    }
    if (!sinks) {
        WriteAll(STDERR_FILENO, line + "\n");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!written.insert(line).second) return;
    }
    LogMessage(line);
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
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    fchmod(fd, 0600);
    {
        std::lock_guard<std::mutex> lock(FileMutex());
        g_LogFile = fd;
    }
    AddLogSink(&WriteToLogFile);
    return true;
}

void StopLogFile() {
    RemoveLogSink(&WriteToLogFile);
    std::lock_guard<std::mutex> lock(FileMutex());
    if (g_LogFile >= 0) close(g_LogFile);
    g_LogFile = -1;
}

}  // namespace platform
