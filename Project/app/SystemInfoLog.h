// The system-information lines of the start-up log.
#pragma once

#include <cstdint>
#include <string>

// The facts a Windows version text is made of.
struct WindowsVersionRecord {
    std::uint32_t platformId = 2;  // 2: NT
    std::uint32_t major = 0, minor = 0, build = 0;
    std::uint8_t productType = 1;  // 1 workstation, 2 domain controller, 3 server
    std::uint16_t suiteMask = 0;
    std::wstring servicePack;
    std::uint32_t productInfo = 0;   // edition (product type number)
    std::uint16_t architecture = 9;  // 9 x64, 0 x86, 6 Itanium
    bool serverR2 = false;
};

inline constexpr std::uint32_t VER_PLATFORM_WIN32_NT = 2;
inline constexpr std::uint8_t VER_NT_WORKSTATION = 1;
inline constexpr std::uint16_t VER_SUITE_ENTERPRISE = 0x0002;
inline constexpr std::uint16_t VER_SUITE_DATACENTER = 0x0080;
inline constexpr std::uint16_t VER_SUITE_PERSONAL = 0x0200;
inline constexpr std::uint16_t VER_SUITE_BLADE = 0x0400;
inline constexpr std::uint16_t VER_SUITE_STORAGE_SERVER = 0x2000;
inline constexpr std::uint16_t VER_SUITE_COMPUTE_SERVER = 0x4000;
inline constexpr std::uint16_t VER_SUITE_WH_SERVER = 0x8000;
inline constexpr std::uint16_t PROCESSOR_ARCHITECTURE_INTEL = 0;
inline constexpr std::uint16_t PROCESSOR_ARCHITECTURE_IA64 = 6;
inline constexpr std::uint16_t PROCESSOR_ARCHITECTURE_AMD64 = 9;

// The version text of a Windows system (at most 255 characters); false for an
// unsupported system (not NT, or version 4 and older).
bool GetWindowsVersionText(const WindowsVersionRecord& version, std::wstring* text);

// The feature words of the CPU line (each with its trailing blank).
std::string BuildCpuFeatureText(const std::string& vendor, std::uint32_t maxBasicLeaf, std::uint32_t leaf1Ecx,
                                std::uint32_t leaf1Edx, std::uint32_t maxExtendedLeaf, std::uint32_t ext1Edx);

// Writes the system-information lines (date and time, CPU, clocks, system,
// administrator rights) to the log.
void WriteSystemInfoLog();
