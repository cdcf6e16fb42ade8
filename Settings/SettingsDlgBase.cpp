#include "Settings/SettingsDlgBase.h"

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

#include "desktop/Text.h"

namespace {

// The text cut to at most that many bytes, at a whole UTF-8 character.
std::string CutUtf8(const std::string& text, size_t bytes) {
    if (text.size() <= bytes) return text;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::wstring CutName(const std::wstring& text) { return text.substr(0, std::min(text.size(), kMaxMonitorNameChars)); }

// The display format of a screen's colour depth.
std::int32_t FormatOfDepth(int bits) { return bits == 16 ? D3DFMT_R5G6B5 : bits == 15 ? D3DFMT_X1R5G5B5 : D3DFMT_X8R8G8B8; }

}  // namespace

CSettingsDlgBase::CSettingsDlgBase() = default;
CSettingsDlgBase::~CSettingsDlgBase() = default;

std::int32_t CSettingsDlgBase::AcceptDeviceFormat(const DeviceCaps&, std::uint32_t, std::int32_t) { return 0; }

bool CSettingsDlgBase::EnumerateMonitors() {
    platform::DisplayProbe& probe = platform::GetDisplayProbe();
    const std::vector<platform::ProbedMonitor> monitors = probe.Monitors();
    m_nAdapterCount = 0;
    m_nMonitorCount = 0;
    if (monitors.empty()) return false;
    const platform::ProbedRenderer renderer = probe.Renderer();

    // Every monitor is an adapter of its own; the monitors of one X screen
    // form one adapter group.
    m_PrimaryCaps.hardwareTransformAndLight = true;
    m_PrimaryCaps.numberOfAdaptersInGroup = static_cast<std::uint32_t>(
        std::count_if(monitors.begin(), monitors.end(),
                      [&](const platform::ProbedMonitor& m) { return m.screen == monitors[0].screen; }));

    for (size_t a = 0; a < monitors.size(); ++a) {
        // Monitor i belongs to adapter i, so the smaller table bounds both.
        if (m_nAdapterCount >= kMaxMonitors) break;
        const platform::ProbedMonitor& monitor = monitors[a];
        AdapterRecord& adapter = m_Adapters[m_nAdapterCount];
        adapter = AdapterRecord{};
        adapter.identifier.description = CutUtf8(renderer.description, kMaxDescriptionBytes);
        adapter.identifier.deviceName = monitor.name;
        adapter.identifier.vendorId = renderer.vendorId;
        adapter.identifier.deviceId = renderer.deviceId;
        const std::int32_t desktopFormat = FormatOfDepth(monitor.colourDepth);
        adapter.desktopMode = DisplayModeInfo{static_cast<std::uint32_t>(monitor.width),
                                              static_cast<std::uint32_t>(monitor.height), 0, desktopFormat};
        for (const platform::ProbedMode& mode : monitor.modes)
            if (mode.width == adapter.desktopMode.width && mode.height == adapter.desktopMode.height) {
                adapter.desktopMode.refreshRate = mode.refreshHz;
                break;
            }

        // The modes in X8R8G8B8 (the only format a 24-bit screen shows),
        // refresh rates collapsed.
        std::vector<std::int32_t> formats{desktopFormat};
        std::vector<ModeRecord> modes;
        if (desktopFormat == D3DFMT_X8R8G8B8) {
            for (const platform::ProbedMode& mode : monitor.modes) {
                if (mode.width < 640 || mode.height < 480) continue;
                const bool listed = std::any_of(modes.begin(), modes.end(), [&](const ModeRecord& m) {
                    return m.width == mode.width && m.height == mode.height && m.format == D3DFMT_X8R8G8B8;
                });
                if (listed) continue;
                modes.push_back(ModeRecord{mode.width, mode.height, D3DFMT_X8R8G8B8, 0, 0});
                if (std::find(formats.begin(), formats.end(), D3DFMT_X8R8G8B8) == formats.end())
                    formats.push_back(D3DFMT_X8R8G8B8);
            }
        }
        std::sort(modes.begin(), modes.end(), [](const ModeRecord& l, const ModeRecord& r) {
            return std::make_tuple(l.width, l.height, -l.format) < std::make_tuple(r.width, r.height, -r.format);
        });

        // The hardware device: which formats it can show, how, and with which depth buffer.
        DeviceRecord& device = adapter.devices[0];
        device = DeviceRecord{};
        device.caps = m_PrimaryCaps;
        struct Usable {
            std::int32_t format;
            std::uint32_t behavior;
            std::int32_t depth;
        };
        std::vector<Usable> usable;
        for (std::int32_t format : formats) {
            if (format != desktopFormat) continue;  // a screen shows its own depth only
            std::uint32_t behavior = 0;
            if (device.caps.hardwareTransformAndLight &&
                AcceptDeviceFormat(device.caps, D3DCREATE_HARDWARE_VERTEXPROCESSING, format) == 0)
                behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
            else if (AcceptDeviceFormat(device.caps, D3DCREATE_SOFTWARE_VERTEXPROCESSING, format) == 0)
                behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
            else
                continue;
            std::int32_t depth = 0;
            if (!ChooseDepthFormat(renderer, static_cast<std::uint32_t>(a), D3DDEVTYPE_HAL, format, &depth)) continue;
            usable.push_back(Usable{format, behavior, depth});
        }
        for (const ModeRecord& mode : modes) {
            if (device.modeCount >= kMaxModes) break;
            for (const Usable& u : usable)
                if (u.format == mode.format)
                    device.modes[device.modeCount++] = ModeRecord{mode.width, mode.height, mode.format, u.behavior, u.depth};
        }
        if (device.modeCount == 0) continue;
        adapter.deviceCount = 1;

        MonitorRecord& record = m_Monitors[m_nMonitorCount];
        record = MonitorRecord{};
        record.adapterName = CutName(Utf8ToWide(adapter.identifier.description));
        record.monitorName = CutName(Utf8ToWide(monitor.name));
        record.monitorHandle = a + 1;
        record.rect = platform::RECT{monitor.left, monitor.top, monitor.left + monitor.width, monitor.top + monitor.height};
        ++m_nAdapterCount;
        ++m_nMonitorCount;
    }
    if (m_nAdapterCount == 0) return false;
    Node::Value& current = m_Settings.GetValue(L"CurMonitor");
    if (current.type == Node::TypeInt && static_cast<std::uint32_t>(current.GetInt()) >= m_nMonitorCount)
        current = Node::Value(0);
    return true;
}

std::uint32_t CSettingsDlgBase::FindDisplayMode(std::uint32_t n, std::uint32_t width, std::uint32_t height,
                                                std::int32_t format) const {
    if (n >= m_nAdapterCount) return 0;
    const AdapterRecord& adapter = m_Adapters[n];
    for (std::uint32_t d = 0; d < adapter.deviceCount; ++d) {
        const DeviceRecord& device = adapter.devices[d];
        for (std::uint32_t m = 0; m < device.modeCount; ++m) {
            const ModeRecord& mode = device.modes[m];
            if (mode.width == width && mode.height == height && mode.format == format) return m;
        }
    }
    return 0;
}
