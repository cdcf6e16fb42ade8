/*
 * Logs each function name once per process; the lock guards only the set, not the LogMessage call.
 */
#include "Engine/Log.h"

#include <mutex>
#include <set>
#include <string>

void LogNotBuiltOnce(const char* function) {
    static std::mutex mutex;
    static std::set<std::string> logged;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!logged.insert(function).second) return;
    }
    LogMessage(std::string(function) + ": not built");
}
