// Facts about the machine and the operating system for the start-up log.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Registers of one CPUID leaf.
struct CpuidRegisters {
    std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// Executes CPUID; all zero where the processor has no such instruction.
CpuidRegisters Cpuid(std::uint32_t leaf);

// Current and maximum clock of one processor in MHz.
struct ProcessorClock {
    unsigned currentMHz = 0;
    unsigned maximumMHz = 0;
};

// Clocks of every processor from cpufreq; false with an error code when the
// kernel does not report them.
bool GetProcessorClocks(std::vector<ProcessorClock>* clocks, int* error);

// Operating-system name, release and machine ("Linux 6.1.0-13-amd64 x86_64");
// empty when unknown.
std::string OperatingSystemDescription();

// Finest period of the sleep timer in whole milliseconds (at least 1); false
// when it cannot be told.
bool GetTimerResolutionMs(unsigned* milliseconds);

// Local calendar time.
struct LocalTime {
    unsigned year = 0, month = 0, day = 0, dayOfWeek = 0, hour = 0, minute = 0, second = 0;
};
LocalTime GetLocalTime();

}  // namespace platform
