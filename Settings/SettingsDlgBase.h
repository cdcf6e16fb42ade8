// The common base of the settings dialog: it owns the settings tree while the
// dialog is open, the display tables, and handles the parts of the dialog that
// do not depend on the product: start-up, OK, Cancel and Close, the monitor
// list, the blank-screen option and the display-mode controls.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Settings/DisplayAdapters.h"
#include "Settings/LiveSettings.h"
#include "desktop/Node.h"
#include "desktop/SaverSettings.h"
#include "platform/Dialog.h"
#include "platform/Registry.h"

class GoogleAnalytics4;

// Control ids the base handles (those that hold a setting are in the table
// of settings: the monitor list and the blank-screen box).
inline constexpr int IDC_MODE_LIST = 1001;      // not in the template
inline constexpr int IDC_DESKTOP_RES = 1012;    // not in the template
inline constexpr int IDC_VISIT = 6;
// Controls the base declares and the product's dialog fills (besides those of
// the table: exit on mouse move, high-resolution textures, music and volume).
inline constexpr int IDC_MUSIC_VOLUME_LABEL = 1045;

// Item data of the monitor list's multi-monitor item.
inline constexpr std::intptr_t kMultiMonitorItem = 1000;

// The settings key of the product (HKEY_LOCAL_MACHINE).
extern const wchar_t kProductKey[];

// "de", "fr" or "ru" when the stored language says so exactly, else "en".
std::wstring SelectLanguage();

// The (untranslated) text of the box that tells why OK could not save; where
// it names the file or folder concerned (when the failure has one), "%s"
// stands for it.
std::wstring SaveFailureText(platform::StoreFailure failure, bool withPath);
// That text translated, the file or folder put in.
std::wstring SaveFailureMessage(const platform::StoreFailureInfo& failure);

// The maker's web site for a language tag: the store's "WebsiteAddress",
// "WebsiteAddressDe", "WebsiteAddressFr" or "WebsiteAddressRu" under
// HKEY_LOCAL_MACHINE "Software\Kestrune" where it holds an http(s) address,
// else the documented default; any other tag takes the main site.
std::string WebsiteAddress(const std::wstring& languageTag);

class CSettingsDlgBase : public platform::DialogHandler {
public:
    CSettingsDlgBase();
    ~CSettingsDlgBase() override;
    CSettingsDlgBase(const CSettingsDlgBase&) = delete;
    CSettingsDlgBase& operator=(const CSettingsDlgBase&) = delete;

    // Runs the dialog modally on these controls, owned by that window (0: none).
    void DoModal(platform::DialogControls& controls, platform::HWND owner);

    bool ProcessWindowMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam,
                              platform::LRESULT& result) override;

    // Copies the controls' states into the settings tree.
    virtual void SaveControls() = 0;
    // Asked for every display format an adapter's device could use; 0 accepts it.
    virtual std::int32_t AcceptDeviceFormat(const DeviceCaps& caps, std::uint32_t behavior, std::int32_t format);
    // Fills the settings tree with the defaults.
    virtual void SetDefaults();
    virtual platform::LRESULT OnInitDialog();
    // Undoes what was sent live to a running engine.
    virtual void RevertLiveChanges() = 0;

    // Fills the adapter and monitor tables from the display probe; false
    // when no adapter has a usable mode.
    bool EnumerateMonitors();
    // Index of the mode of adapter n with that size and format; 0 when none.
    std::uint32_t FindDisplayMode(std::uint32_t adapter, std::uint32_t width, std::uint32_t height,
                                  std::int32_t format) const;

    void LoadSettings();
    void SaveSettings();
    void OnOK();
    void OnCancel();
    void OnClose();
    void OnDestroy();
    void OnShowBlackScreens();
    void OnMonitorSelected();
    void OnModeSelected();
    void OnUseDesktopRes();
    void FillMonitorCombo();
    void FillModeCombo();

    // The anonymous usage report of the dialog's start; keeps the analytics
    // client for the "Visit..." event.
    void SendStartupReport();
    // Button 6: an event to the analytics client, then the maker's site in
    // the dialog's language.
    void OnVisitWebsite();

    Node& Settings() { return m_Settings; }
    std::uint32_t AdapterCount() const { return m_nAdapterCount; }
    std::uint32_t MonitorCount() const { return m_nMonitorCount; }
    const AdapterRecord& Adapter(std::uint32_t i) const { return m_Adapters[i]; }
    const MonitorRecord& Monitor(std::uint32_t i) const { return m_Monitors[i]; }
    const DeviceCaps& PrimaryDeviceCaps() const { return m_PrimaryCaps; }
    const std::shared_ptr<GoogleAnalytics4>& Analytics() const { return m_pAnalytics; }

    // How live updates reach a running engine (the X display unless a test
    // hands in its own); the engine window found last, 0 when none is known.
    void SetLiveUpdateChannel(LiveUpdateChannel& channel) { m_pLiveChannel = &channel; }
    platform::HWND EngineWindow() const { return m_hEngineWnd; }

protected:
    // The setting of monitor n as readers find it: "<name><n>", else "<name>".
    Node::Value& MonitorSetting(const std::wstring& name, int monitor);
    // The name monitor n's setting is written under: "<name>" for 0, else "<name><n>".
    static std::wstring MonitorSettingName(const std::wstring& name, int monitor);
    // The chosen monitor's adapter; null when the stored monitor names none.
    AdapterRecord* CurrentAdapter();
    // Forgets the engine window and looks for a running engine again.
    void SearchEngineWindow();
    // Opens a web address in the user's browser (xdg-open, never a shell).
    virtual void OpenWebAddress(const std::string& address);

    platform::DialogControls* m_pControls = nullptr;
    Node m_Settings;
    DeviceCaps m_PrimaryCaps;
    std::array<AdapterRecord, kMaxAdapters> m_Adapters{};
    platform::UINT m_uLiveSettingsMessage = 0;
    platform::HWND m_hEngineWnd = 0;
    LiveUpdateChannel* m_pLiveChannel = &DisplayLiveUpdateChannel();
    std::shared_ptr<GoogleAnalytics4> m_pAnalytics;
    std::uint32_t m_nAdapterCount = 0;
    std::array<MonitorRecord, kMaxMonitors> m_Monitors{};
    std::uint32_t m_nMonitorCount = 0;
    std::vector<int> m_BrowserOpeners;  // xdg-open processes not yet reaped
    // Stored settings the dialog could not use, with the value it showed in
    // their place: left as stored unless the user changes them.
    std::map<std::wstring, int> m_RefusedSettings;
};
