// The display hardware as the settings dialog keeps it: adapters with their
// devices and display modes, and the monitor of each adapter. Formats and
// flags keep the numbers that the stored settings ("ModeFormat") use.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/DisplayProbe.h"
#include "platform/Window.h"

// Display and depth formats.
inline constexpr std::int32_t D3DFMT_A8R8G8B8 = 21;
inline constexpr std::int32_t D3DFMT_X8R8G8B8 = 22;
inline constexpr std::int32_t D3DFMT_R5G6B5 = 23;
inline constexpr std::int32_t D3DFMT_X1R5G5B5 = 24;
inline constexpr std::int32_t D3DFMT_D32 = 71;
inline constexpr std::int32_t D3DFMT_D24S8 = 75;
inline constexpr std::int32_t D3DFMT_D24X8 = 77;
inline constexpr std::int32_t D3DFMT_D24X4S4 = 79;
inline constexpr std::int32_t D3DFMT_D16 = 80;

// Vertex-processing behaviours.
inline constexpr std::uint32_t D3DCREATE_SOFTWARE_VERTEXPROCESSING = 32;
inline constexpr std::uint32_t D3DCREATE_HARDWARE_VERTEXPROCESSING = 64;

inline constexpr std::int32_t D3DDEVTYPE_HAL = 1;

// Bounds of the tables.
inline constexpr size_t kMaxAdapters = 10;
inline constexpr size_t kMaxMonitors = 9;
inline constexpr size_t kMaxDevices = 5;
inline constexpr size_t kMaxModes = 150;
inline constexpr size_t kMaxDescriptionBytes = 511;
inline constexpr size_t kMaxMonitorNameChars = 127;

// What the dialog needs of a device's capabilities.
struct DeviceCaps {
    bool hardwareTransformAndLight = false;
    std::uint32_t numberOfAdaptersInGroup = 0;
};

struct AdapterIdentifier {
    std::string driver;
    std::string description;  // at most kMaxDescriptionBytes
    std::string deviceName;
    std::uint32_t vendorId = 0;
    std::uint32_t deviceId = 0;
};

struct DisplayModeInfo {
    std::uint32_t width = 0, height = 0, refreshRate = 0;
    std::int32_t format = 0;
};

struct ModeRecord {
    std::uint32_t width = 0, height = 0;
    std::int32_t format = 0;
    std::uint32_t behavior = 0;
    std::int32_t depthStencilFormat = 0;
};

struct DeviceRecord {
    std::int32_t deviceType = D3DDEVTYPE_HAL;
    DeviceCaps caps;
    std::wstring description = L"HAL";
    std::uint32_t modeCount = 0;
    std::array<ModeRecord, kMaxModes> modes{};
    std::uint32_t currentMode = 0;
};

struct AdapterRecord {
    AdapterIdentifier identifier;
    DisplayModeInfo desktopMode;
    std::uint32_t deviceCount = 0;
    std::array<DeviceRecord, kMaxDevices> devices{};
    std::uint32_t currentDevice = 0;
};

struct MonitorRecord {
    std::wstring adapterName;  // at most kMaxMonitorNameChars
    std::wstring monitorName;  // at most kMaxMonitorNameChars
    std::uintptr_t monitorHandle = 0;  // 1 + the monitor's place in the probe's list
    platform::RECT rect;
};

struct OsVersionInfo {
    std::uint32_t majorVersion = 0, minorVersion = 0, buildNumber = 0;
};

// 32 for 21 and 22, 16 for 23 and 24, else 0.
std::uint32_t BitsPerPixelFromD3DFormat(std::int32_t format);

// The first depth format, in the order D32, D24X8, D24S8, D24X4S4, D16, that
// the renderer offers for the display format; false when none.
bool ChooseDepthFormat(const platform::ProbedRenderer& renderer, std::uint32_t adapter, std::int32_t deviceType,
                       std::int32_t displayFormat, std::int32_t* depthFormat);

// Bytes of video memory of the adapter of the stored monitor, at most
// 0xFFFFFFFF; 0 when not found.
std::uint32_t GetVideoMemorySize();
// The adapter whose memory GetVideoMemorySize reports: the number stored in
// the stored monitor's setting when below adapterCount, else 0.
std::uint32_t VideoMemoryAdapter(std::uint32_t adapterCount);
bool GetVideoMemoryForMonitor(std::uintptr_t monitor, std::uint32_t* bytes);
// The PCI vendor and device text of the monitor's adapter ("PCI\VEN_10DE&DEV_1C82").
bool GetDeviceIdForMonitor(std::uintptr_t monitor, std::wstring& deviceId);
// The system's release as major.minor.build.
bool GetOsVersion(OsVersionInfo* version);
