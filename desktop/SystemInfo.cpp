/*
 * Answers questions about the machine and its user from system files, environment variables and
 * hardware counters. The clock lookup reads the files first; only a result of zero starts the
 * timed path, which runs two spin functions through one measuring function and subtracts the
 * second reading from the first. The territory check rests on a lookup in the environment, while
 * the file, rights and random helpers stand alone. Nothing here keeps state of its own between
 * calls.
 */
#include "desktop/SystemInfo.h"

#include <sys/stat.h>
#include <unistd.h>
#include <x86intrin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/Utf8.h"

namespace {

// Ticks of the high-resolution counter in the given milliseconds; 0 when it has no frequency.
std::int64_t CounterTarget(long long milliseconds) {
    std::int64_t frequency = platform::PerformanceFrequency();
    if (frequency <= 0) return 0;
    // Dividing first keeps the product small: a frequency of 1,000,000,000 and 50 ms give
    // 1,000,000 * 50 = 50,000,000 ticks.
    return frequency / 1000 * milliseconds;
}

// Geographic id of the user's locale territory ("en_US.UTF-8" -> 244) for the
// territories CheckUserGeoId tells apart; 0 for any other or none.
int UserGeoId() {
    const char* locale = nullptr;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    if (!locale) return 0;
    std::string text(locale);
    size_t underscore = text.find('_');
    if (underscore == std::string::npos) return 0;
    std::string territory = text.substr(underscore + 1, 2);
    if (territory == "US") return 244;
    if (territory == "BZ") return 24;
    return 0;
}

}  // namespace

void BusyWaitMs(unsigned milliseconds) {
    const std::int64_t target = CounterTarget(milliseconds);
    const std::int64_t start = platform::PerformanceCounter();
    while (platform::PerformanceCounter() - start < target) {
    }
}

void BusyWaitMsWhileEqual(int milliseconds) {
    const std::int64_t target = CounterTarget(milliseconds);
    const std::int64_t start = platform::PerformanceCounter();
    while (platform::PerformanceCounter() - start == target) {
    }
}

std::int64_t MeasureTscDelta(const std::function<void(int)>& wait, int milliseconds) {
    unsigned long long before = __rdtsc();
    wait(milliseconds);
    return static_cast<std::int64_t>(__rdtsc() - before);
}

int ReadStatedCpuClockMHz(const std::string& root) {
    const std::string base = root.empty() || root.back() != '/' ? root + "/" : root;
    // cpufreq gives kHz; the highest maximum of any processor.
    long long bestKHz = 0;
    for (int cpu = 0; cpu < 4096; ++cpu) {
        const std::string path =
            base + "sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cpufreq/cpuinfo_max_freq";
        std::FILE* file = std::fopen(path.c_str(), "r");
        if (!file) {
            // The numbering is taken to end at the first gap after cpu0, which avoids trying all
            // 4096 paths.
            if (cpu > 0) break;
            continue;  // cpu0 may be missing where others have it; look at cpu1
        }
        long long kHz = 0;
        if (std::fscanf(file, "%lld", &kHz) == 1 && kHz > bestKHz && kHz < 100000000) bestKHz = kHz;
        std::fclose(file);
    }
    // Below 1000 kHz the division would give 0, the value that means nothing was stated, so
    // /proc/cpuinfo is read instead.
    if (bestKHz >= 1000) return static_cast<int>(bestKHz / 1000);

    std::FILE* file = std::fopen((base + "proc/cpuinfo").c_str(), "r");
    if (!file) return 0;
    long bestMHz = 0;
    char line[512];
    while (std::fgets(line, sizeof line, file)) {
        // "cpu MHz\t\t: 2096.011"
        if (std::strncmp(line, "cpu MHz", 7) != 0) continue;
        const char* colon = std::strchr(line, ':');
        if (!colon) continue;
        // Whole megahertz, whatever the process locale's decimal point.
        char* end = nullptr;
        // strtol skips the blank after the colon and stops at the point, so 2096.011 gives 2096.
        const long mhz = std::strtol(colon + 1, &end, 10);
        if (end != colon + 1 && mhz > bestMHz && mhz < 100000) bestMHz = mhz;
    }
    std::fclose(file);
    return static_cast<int>(bestMHz);
}

int GetCpuClockMHz() {
    if (const int stated = ReadStatedCpuClockMHz("/")) return stated;
    std::int64_t total = MeasureTscDelta([](int ms) { BusyWaitMs(static_cast<unsigned>(ms)); }, 50);
    std::int64_t overhead = MeasureTscDelta(BusyWaitMsWhileEqual, 50);
    // 50 ms are 50,000 microseconds, and ticks per microsecond equal MHz: a difference of
    // 105,000,000 gives 2100.
    return static_cast<int>((total - overhead) / 50000);
}

bool FileExists(const wchar_t* path) {
    if (!path) return false;
    struct stat info {};
    return ::stat(platform::EncodeUtf8(path).c_str(), &info) == 0;
}

long GetFileSize(const char* path, bool* opened) {
    if (opened) *opened = false;
    if (!path) return 0;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return 0;
    long size = 0;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    std::fclose(file);
    if (opened) *opened = true;
    // ftell gives -1 on failure, which is reported as size 0 with *opened true.
    return size < 0 ? 0 : size;
}

bool IsUserAdmin() { return geteuid() == 0; }

bool CheckUserGeoId() {
    int id = UserGeoId();
    return id != 24 && id != 244;
}

int RandomInRange(int low, int high) {
    // Widened before subtracting, since high - low can exceed the range of int.
    const std::int64_t span = static_cast<std::int64_t>(high) - low + 1;
    // A span of 0 would divide by zero below. For 5 to 8 the span is 4, and a draw of 10 gives 5 +
    // 10 % 4 = 7.
    if (span <= 0) return low;
    return static_cast<int>(low + platform::Random15() % span);
}
