/*
 * Answers questions about video memory, depth formats, device ids and the system version from what
 * the display probe reports, in the form of Direct3D and Windows values. Monitor handles are
 * positions in the probe's list counted from 1, while adapters count from 0. GetVideoMemorySize
 * reads the adapter from the registry, turns it into such a handle and asks for its memory, which
 * in turn needs a device id. Lookups that return false leave their output untouched.
 */
#include "Settings/DisplayAdapters.h"

#include <cwchar>

#include "desktop/RegistryUtils.h"
#include "desktop/SaverSettings.h"
#include "desktop/Text.h"

namespace {

const wchar_t kProductKey[] = L"Software\\Kestrune\\Orbisle 3D Screensaver";

struct DepthCandidate {
    std::int32_t format;
    int depthBits;
    int stencilBits;
};

// The depth formats in the order they are tried.
constexpr DepthCandidate kDepthFormats[] = {
    {D3DFMT_D32, 32, 0}, {D3DFMT_D24X8, 24, 0}, {D3DFMT_D24S8, 24, 8}, {D3DFMT_D24X4S4, 24, 4}, {D3DFMT_D16, 16, 0},
};

// Sizes of 4 GiB and more become the largest 32-bit value instead of wrapping: 6 GiB would
// otherwise read as 2 GiB.
std::uint32_t CappedBytes(std::uint64_t bytes) {
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(bytes);
}

bool ValidMonitorHandle(std::uintptr_t monitor) {
    return monitor > 0 && monitor <= platform::GetDisplayProbe().Monitors().size();
}

}  // namespace

std::uint32_t BitsPerPixelFromD3DFormat(std::int32_t format) {
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5: return 16;
    default: return 0;
    }
}

bool ChooseDepthFormat(const platform::ProbedRenderer& renderer, std::uint32_t /*adapter*/, std::int32_t deviceType,
                       std::int32_t displayFormat, std::int32_t* depthFormat) {
    if (deviceType != D3DDEVTYPE_HAL || BitsPerPixelFromD3DFormat(displayFormat) == 0) return false;
    for (const DepthCandidate& candidate : kDepthFormats) {
        // The candidates' order decides, not the renderer's: with the pairs (16, 0) and (24, 8) on
        // offer, D24S8 wins. Both numbers must match exactly.
        for (const auto& [depth, stencil] : renderer.depthStencil) {
            if (depth == candidate.depthBits && stencil == candidate.stencilBits) {
                if (depthFormat) *depthFormat = candidate.format;
                return true;
            }
        }
    }
    return false;
}

std::uint32_t VideoMemoryAdapter(std::uint32_t adapterCount) {
    std::wstring value;
    if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, kProductKey, SettingName(SettingId::CurMonitor), value, true)) || value.size() < 2)
        return 0;
    // The stored form is "2: <number>": the number starts at the third character.
    const long number = std::wcstol(value.c_str() + 2, nullptr, 10);
    const std::uint32_t adapter = static_cast<std::uint32_t>(number);
    // A number outside the list means adapter 0: with two adapters "2: 1" gives 1 and "2: 5" gives
    // 0. The checks use the uncut number, since the cast alone could wrap a huge one into a valid
    // index.
    return number >= 0 && number <= 0xFFFFFFFFL && adapter < adapterCount ? adapter : 0;
}

std::uint32_t GetVideoMemorySize() {
    platform::DisplayProbe& probe = platform::GetDisplayProbe();
    const auto monitors = probe.Monitors();
    if (!monitors.empty()) {
        const std::uint32_t adapter = VideoMemoryAdapter(static_cast<std::uint32_t>(monitors.size()));
        std::uint32_t bytes = 0;
        // The adapter counts from 0 and the handle from 1, hence the added one.
        if (GetVideoMemoryForMonitor(adapter + 1, &bytes) && bytes != 0) return bytes;
    }
    // The total the display reports, whichever adapter it belongs to.
    return CappedBytes(probe.VideoMemoryBytes());
}

bool GetVideoMemoryForMonitor(std::uintptr_t monitor, std::uint32_t* bytes) {
    std::wstring deviceId;
    if (!bytes || !GetDeviceIdForMonitor(monitor, deviceId)) return false;
    // The total does not depend on the monitor, so each valid handle gets the same figure.
    const std::uint64_t total = platform::GetDisplayProbe().VideoMemoryBytes();
    if (total == 0) return false;
    *bytes = CappedBytes(total);
    return true;
}

bool GetDeviceIdForMonitor(std::uintptr_t monitor, std::wstring& deviceId) {
    if (!ValidMonitorHandle(monitor)) return false;
    const platform::ProbedRenderer renderer = platform::GetDisplayProbe().Renderer();
    if (renderer.vendorId == 0) return false;
    // Vendor 0x1234 and device 0xAB give PCI\VEN_1234&DEV_00AB.
    deviceId = FormatWString(L"PCI\\VEN_%04X&DEV_%04X", renderer.vendorId, renderer.deviceId);
    return true;
}

bool GetOsVersion(OsVersionInfo* version) {
    if (!version) return false;
    const std::string release = platform::GetDisplayProbe().SystemRelease();
    // "6.1.0-18-amd64": the first three numbers, missing ones 0.
    std::uint32_t parts[3] = {0, 0, 0};
    size_t at = 0;
    int read = 0;
    for (; read < 3 && at < release.size() && release[at] >= '0' && release[at] <= '9'; ++read) {
        std::uint64_t value = 0;
        while (at < release.size() && release[at] >= '0' && release[at] <= '9') {
            // Clamping after each digit keeps value * 10 within 64 bits, however long the number
            // is.
            value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(release[at] - '0'), 0xFFFFFFFFu);
            ++at;
        }
        parts[read] = static_cast<std::uint32_t>(value);
        if (at >= release.size() || release[at] != '.') {
            // The break skips the loop's own increment, so the number just stored is counted here.
            // Otherwise "6" alone would leave read at 0 and be refused.
            ++read;
            break;
        }
        ++at;
    }
    if (read == 0) return false;
    *version = OsVersionInfo{parts[0], parts[1], parts[2]};
    return true;
}
