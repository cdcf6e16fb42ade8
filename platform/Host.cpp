/*
 * Answers questions about the machine from kernel and C library calls: processor identification,
 * clock speeds, system name, timer resolution and local time. The functions share no state and can
 * be called in any order. Those that can fail report it by returning false or an empty string.
 */
#include "platform/Host.h"

#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace platform {

CpuidRegisters Cpuid(std::uint32_t leaf) {
    CpuidRegisters r;
#if defined(__i386__) || defined(__x86_64__)
    __cpuid(leaf, r.eax, r.ebx, r.ecx, r.edx);
#endif
    return r;
}

// All or nothing: one processor without readable figures empties the list and fails the call. The
// error pointer may be null, clocks may not.
bool GetProcessorClocks(std::vector<ProcessorClock>* clocks, int* error) {
    clocks->clear();
    const long count = sysconf(_SC_NPROCESSORS_CONF);
    for (long i = 0; i < count; ++i) {
        const std::string folder = "/sys/devices/system/cpu/cpu" + std::to_string(i) + "/cpufreq/";
        std::ifstream current(folder + "scaling_cur_freq"), maximum(folder + "cpuinfo_max_freq");
        unsigned long currentKHz = 0, maximumKHz = 0;
        if (!(current >> currentKHz) || !(maximum >> maximumKHz)) {
            clocks->clear();
            if (error) *error = ENOENT;
            return false;
        }
        // The kernel's figures are in kHz; the division drops the remainder, so 2799998 becomes
        // 2799.
        clocks->push_back(ProcessorClock{static_cast<unsigned>(currentKHz / 1000), static_cast<unsigned>(maximumKHz / 1000)});
    }
    // Reached with an empty list when sysconf gives -1 or 0, since the loop then never runs.
    if (clocks->empty()) {
        if (error) *error = ENOENT;
        return false;
    }
    return true;
}

std::string OperatingSystemDescription() {
    utsname name{};
    if (uname(&name) != 0) return {};
    return std::string(name.sysname) + " " + name.release + " " + name.machine;
}

bool GetTimerResolutionMs(unsigned* milliseconds) {
    timespec resolution{};
    if (clock_getres(CLOCK_MONOTONIC, &resolution) != 0) return false;
    const long long nanoseconds = resolution.tv_sec * 1000000000LL + resolution.tv_nsec;
    // Rounds up: 1 ns gives 1 ms, 4000001 ns gives 5.
    long long ms = (nanoseconds + 999999) / 1000000;
    *milliseconds = static_cast<unsigned>(ms < 1 ? 1 : ms);
    return true;
}

LocalTime GetLocalTime() {
    const time_t now = time(nullptr);
    tm parts{};
    localtime_r(&now, &parts);
    LocalTime t;
    // tm counts years from 1900 and months from 0; the weekday stays 0 for Sunday.
    t.year = static_cast<unsigned>(parts.tm_year + 1900);
    t.month = static_cast<unsigned>(parts.tm_mon + 1);
    t.day = static_cast<unsigned>(parts.tm_mday);
    t.dayOfWeek = static_cast<unsigned>(parts.tm_wday);
    t.hour = static_cast<unsigned>(parts.tm_hour);
    t.minute = static_cast<unsigned>(parts.tm_min);
    t.second = static_cast<unsigned>(parts.tm_sec);
    return t;
}

}  // namespace platform
