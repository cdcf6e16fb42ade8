// The common base of the settings dialog: the settings tree, the display
// tables and the parts of the dialog that do not depend on the product.
#pragma once

#include <array>
#include <cstdint>

#include "Settings/DisplayAdapters.h"
#include "desktop/Node.h"

class CSettingsDlgBase {
public:
    CSettingsDlgBase();
    virtual ~CSettingsDlgBase();
    CSettingsDlgBase(const CSettingsDlgBase&) = delete;
    CSettingsDlgBase& operator=(const CSettingsDlgBase&) = delete;

    // Asked for every display format an adapter's device could use; 0 accepts it.
    virtual std::int32_t AcceptDeviceFormat(const DeviceCaps& caps, std::uint32_t behavior, std::int32_t format);

    // Fills the adapter and monitor tables from the display probe; false
    // when no adapter has a usable mode.
    bool EnumerateMonitors();
    // Index of the mode of adapter n with that size and format; 0 when none.
    std::uint32_t FindDisplayMode(std::uint32_t adapter, std::uint32_t width, std::uint32_t height,
                                  std::int32_t format) const;

    Node& Settings() { return m_Settings; }
    std::uint32_t AdapterCount() const { return m_nAdapterCount; }
    std::uint32_t MonitorCount() const { return m_nMonitorCount; }
    const AdapterRecord& Adapter(std::uint32_t i) const { return m_Adapters[i]; }
    const MonitorRecord& Monitor(std::uint32_t i) const { return m_Monitors[i]; }
    const DeviceCaps& PrimaryDeviceCaps() const { return m_PrimaryCaps; }

protected:
    Node m_Settings;
    DeviceCaps m_PrimaryCaps;
    std::array<AdapterRecord, kMaxAdapters> m_Adapters{};
    std::uint32_t m_nAdapterCount = 0;
    std::array<MonitorRecord, kMaxMonitors> m_Monitors{};
    std::uint32_t m_nMonitorCount = 0;
};
