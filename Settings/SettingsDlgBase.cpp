/*
 * Runs the part of the settings dialog that is the same for each product: it turns window messages
 * into handler calls, moves settings between the registry and one tree, and lists monitors and
 * display modes. DoModal lends the controls for the length of the modal run, and the handlers
 * write choices straight into m_Settings, which OnOK saves. EnumerateMonitors has to fill the
 * adapter and monitor tables before the list-filling methods have anything to offer. The
 * CurMonitor setting ties it together: it is the index into both tables and picks the numbered
 * setting names.
 */
#include "Settings/SettingsDlgBase.h"

#include <algorithm>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "desktop/AnalyticsOptOut.h"
#include "desktop/GoogleAnalytics4.h"
#include "desktop/Localization.h"
#include "desktop/RegistryUtils.h"
#include "desktop/SaverDefaults.h"
#include "desktop/Text.h"
#include "platform/Log.h"
#include "platform/Registry.h"

// Namespace-scope const arrays are local to their file by default; the extern declaration in the
// header is what makes this one visible to other files. Load, save and the language lookup all use
// it.
const wchar_t kProductKey[] = L"Software\\Kestrune\\Orbisle 3D Screensaver";

namespace {

using platform::BN_CLICKED;
using platform::CBN_SELENDOK;
using platform::CommandId;
using platform::CommandNotification;

// The text cut to at most that many bytes, at a whole UTF-8 character.
std::string CutUtf8(const std::string& text, size_t bytes) {
    if (text.size() <= bytes) return text;
    // Steps back while the first byte to be dropped is a continuation byte (10xxxxxx). With the
    // bytes 61 C3 A9 and a limit of 2, text[2] is A9, so end becomes 1 and just "a" is kept, not
    // half of the second character.
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// The limit counts wide characters, not bytes as in CutUtf8.
std::wstring CutName(const std::wstring& text) { return text.substr(0, std::min(text.size(), kMaxMonitorNameChars)); }

// The display format of a screen's colour depth.
std::int32_t FormatOfDepth(int bits) { return bits == 16 ? D3DFMT_R5G6B5 : bits == 15 ? D3DFMT_X1R5G5B5 : D3DFMT_X8R8G8B8; }

// Without a localization instance the text comes back as it is, so messages can still be shown
// before OnInitDialog has set one up.
std::wstring TranslateText(const std::wstring& text) {
    const CLocalization* localization = CLocalization::GetInstance();
    return localization ? localization->Translate(text) : text;
}

}  // namespace

// The whole string is compared, case and the "3: " prefix included, so a bare "de" gives English.
// OnInitDialog passes the result to the translation table.
std::wstring SelectLanguage() {
    std::wstring value;
    ReadRegistryString(HKEY_LOCAL_MACHINE, kProductKey, SettingName(SettingId::Language), value, true);
    if (value == L"3: de") return L"de";
    if (value == L"3: fr") return L"fr";
    if (value == L"3: ru") return L"ru";
    return L"en";
}

CSettingsDlgBase::CSettingsDlgBase() = default;
CSettingsDlgBase::~CSettingsDlgBase() = default;

// Accepts everything, so without an override EnumerateMonitors settles on hardware vertex
// processing for the desktop format.
std::int32_t CSettingsDlgBase::AcceptDeviceFormat(const DeviceCaps&, std::uint32_t, std::int32_t) { return 0; }

// LoadSettings calls this before it reads the store, so what an override puts in the tree remains
// for settings that the store does not supply.
void CSettingsDlgBase::SetDefaults() {}

// m_pControls is set just for the time of the modal run. Methods that may also run without a
// dialog, such as SaveSettings, test it for null; the list and check box handlers use it untested
// and so must be called while the dialog is up.
void CSettingsDlgBase::DoModal(platform::DialogControls& controls, platform::HWND owner) {
    m_pControls = &controls;
    controls.RunModal(owner, *this);  // the dialog always ends with 0
    m_pControls = nullptr;
}

// Returns true when the message was handled here. A command needs both its control id and the
// expected notification to match; any other notification of the same control returns false.
bool CSettingsDlgBase::ProcessWindowMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM,
                                            platform::LRESULT& result) {
    result = 0;
    switch (message) {
    case platform::WM_INITDIALOG: result = OnInitDialog(); return true;
    case platform::WM_DESTROY: OnDestroy(); return true;
    case platform::WM_CLOSE: OnClose(); return true;
    case platform::WM_COMMAND: break;
    default: return false;
    }
    const int id = CommandId(wParam);
    const platform::UINT notification = CommandNotification(wParam);
    if (id == platform::IDCANCEL && notification == BN_CLICKED) OnCancel();
    else if (id == platform::IDOK && notification == BN_CLICKED) OnOK();
    else if (id == IDC_DESKTOP_RES && notification == BN_CLICKED) OnUseDesktopRes();
    else if (id == IDC_MODE_LIST && notification == CBN_SELENDOK) OnModeSelected();
    else if (id == IDC_VISIT && notification == BN_CLICKED) OnVisitWebsite();
    else if (id == IDC_MONITOR_LIST && notification == CBN_SELENDOK) OnMonitorSelected();
    else if (id == IDC_BLACK_SCREENS && notification == BN_CLICKED) OnShowBlackScreens();
    else return false;
    return true;
}

platform::LRESULT CSettingsDlgBase::OnInitDialog() {
    // By the Win32 convention, programs that register the same message name get the same number,
    // which is how the dialog and a running engine agree on the live-settings message.
    m_uLiveSettingsMessage = platform::RegisterWindowMessage(kLiveSettingsMessageName);
    SearchEngineWindow();
    // The module's own languages, built in; the table belongs to the process.
    CLocalization* localization = new CLocalization("", 11);
    // The language and the text block are chosen before TranslateDialog, which takes its texts
    // from them.
    localization->SetLanguage(SelectLanguage());
    localization->SetTextBlock(L"Screensaver Settings Dialog");
    if (m_pControls) localization->TranslateDialog(m_pControls->TextRoot());
    // In the Win32 convention a nonzero answer to WM_INITDIALOG leaves setting the initial focus
    // to the system.
    return 1;
}

void CSettingsDlgBase::SearchEngineWindow() {
    // Cleared first so that a handle from an earlier search does not survive one that finds
    // nothing; PostLiveUpdate takes 0 to mean that no engine runs. The other three handles are
    // results of the search that are not needed here.
    m_hEngineWnd = 0;
    platform::HWND programManager = 0, desktopView = 0, iconList = 0;
    FindEngineWindow(m_pLiveChannel->ListWindows(), programManager, desktopView, iconList, m_hEngineWnd);
}

// The order matters: defaults go in first, then stored values over them. The refused settings are
// recorded even if nothing could be read, while the usage report is sent after a successful read
// and if analytics are not disabled.
void CSettingsDlgBase::LoadSettings() {
    SetDefaults();
    const StoredSaverSettings stored = LoadSaverSettings(m_Settings, HKEY_LOCAL_MACHINE, kProductKey);
    m_RefusedSettings = stored.refused;
    if (!stored.read) return;
    if (!IsAnalyticsDisabled()) SendStartupReport();
}

// Builds the set of names whose stored values must stay untouched, then writes the tree. A refused
// setting stays as stored while the tree has no value for it or still has the number the dialog
// showed: if 50 was shown in its place, 50 keeps the stored value and 60 replaces it.
void CSettingsDlgBase::SaveSettings() {
    std::set<std::wstring> keepStored;
    for (const auto& [name, shown] : m_RefusedSettings) {
        const Node::Value& value = m_Settings.GetValue(name);
        if (value.type == Node::TypeEmpty || (value.type == Node::TypeInt && value.i == shown)) keepStored.insert(name);
    }
    bool saved = false;
    platform::StoreFailureInfo failure;
    // The failure is fetched inside the same call as the save, directly after it, so no other
    // store access comes between. The lambda writes to locals by reference, so RunWhileResponsive
    // must not return before it has finished.
    const auto save = [&] {
        saved = m_Settings.SaveToRegistry(HKEY_LOCAL_MACHINE, kProductKey, keepStored);
        if (!saved) failure = platform::LastStoreFailure();
    };
    // Another program may keep the store busy for a few seconds: the dialog
    // goes on drawing meanwhile.
    if (m_pControls)
        m_pControls->RunWhileResponsive(save);
    else
        save();
    // A failure is logged in any case; the message box needs the dialog's controls.
    if (saved) return;
    platform::LogMessage("Settings not saved: the settings store could not be written");
    if (m_pControls) m_pControls->MessageBox(SaveFailureMessage(failure), TranslateText(L"Error!"));
}

// Translation comes before the path is put in, because the lookup needs the fixed text with "%s"
// still in it. One "%s" is replaced, and the path itself is not searched for another.
std::wstring SaveFailureMessage(const platform::StoreFailureInfo& failure) {
    std::wstring text = TranslateText(SaveFailureText(failure.kind, !failure.path.empty()));
    if (const std::size_t at = text.find(L"%s"); at != std::wstring::npos) text.replace(at, 2, Utf8ToWide(failure.path));
    return text;
}

// These texts are also what Translate is given to look up, so a changed wording needs the same
// change in the translations.
std::wstring SaveFailureText(platform::StoreFailure failure, bool withPath) {
    switch (failure) {
        case platform::StoreFailure::Busy:
            return L"The settings were not saved: another program kept the settings store busy. Please try again.";
        case platform::StoreFailure::NoSpace:
            return L"The settings were not saved: the disk is full. Please free some space and try again.";
        case platform::StoreFailure::ReadOnly:
            return L"The settings were not saved: the disk that holds them is read-only.";
        case platform::StoreFailure::Unreadable:
            return L"The settings were not saved: the stored settings could not be read, so they were not written "
                   L"over.";
        case platform::StoreFailure::NotAFile:
            // This sentence makes no sense without a path, so the general text at the end is used
            // instead; TooLarge does the same, while NotPrivate has a second wording of its own.
            if (!withPath) break;
            return L"The settings were not saved: %s is not a file of settings but a folder, a device or a pipe, so "
                   L"it was left as it is.";
        case platform::StoreFailure::TooLarge:
            if (!withPath) break;
            return L"The settings were not saved: %s is larger than a settings store can be, so it was neither read "
                   L"nor written over.";
        case platform::StoreFailure::NotPrivate:
            if (!withPath)
                return L"The settings were not saved: there is no private folder of yours to keep them in (the one "
                       L"in the temporary folder was made by another user, or others may change it).";
            return L"The settings were not saved: %s belongs to another user, or other users may change it or the "
                   L"way to it, so nothing was written there.";
        default: break;
    }
    // No rights, or a cause the store cannot name.
    return L"Error writing to the system registry. Please NOTE: You need to have sufficient administrative "
           L"rights to run this program successfully.";
}

// SaveControls must come first: SaveSettings writes the tree and does not look at the controls.
void CSettingsDlgBase::OnOK() {
    SaveControls();
    SaveSettings();
    if (m_pControls) m_pControls->EndDialog(0);
}

// The revert has to run while the controls still exist: CSettingsDlg reloads them from the tree
// and sends their states to the engine. The tree is not saved here, so choices already written
// into it do not reach the store.
void CSettingsDlgBase::OnCancel() {
    RevertLiveChanges();
    if (m_pControls) m_pControls->EndDialog(0);
}

void CSettingsDlgBase::OnClose() {
    RevertLiveChanges();
    if (m_pControls) m_pControls->EndDialog(0);
}

void CSettingsDlgBase::OnDestroy() {
    // The module's message loop ends with the dialog; there is no icon to free.
}

// Goes into the tree at once, as 1 or 0.
void CSettingsDlgBase::OnShowBlackScreens() {
    m_Settings.GetValue(SettingName(SettingId::ShowBlackScreens)) = Node::Value(m_pControls->IsChecked(IDC_BLACK_SCREENS) ? 1 : 0);
}

// The item data tells the two kinds of item apart: data 1 stores multi-monitor mode 0 and
// CurMonitor 1, while data 1000 stores mode 1 and CurMonitor 0.
void CSettingsDlgBase::OnMonitorSelected() {
    const std::intptr_t data =
        m_pControls->GetListItemData(IDC_MONITOR_LIST, m_pControls->GetListSelection(IDC_MONITOR_LIST));
    const bool multiMonitor = data >= kMultiMonitorItem;
    m_Settings.GetValue(SettingName(SettingId::EnableMultiMonitorMode)) = Node::Value(multiMonitor ? 1 : 0);
    m_Settings.GetValue(SettingName(SettingId::CurMonitor)) = Node::Value(static_cast<int>(multiMonitor ? data - kMultiMonitorItem : data));
    // Must follow the write of CurMonitor, which FillModeCombo reads to decide whose modes to
    // list.
    FillModeCombo();
    m_pControls->Enable(IDC_BLACK_SCREENS, !multiMonitor);
}

// Each item carries its monitor's index as data, and the position to select is the one AddListItem
// returns. Both controls are disabled when there is just one monitor, as there is nothing to
// choose.
void CSettingsDlgBase::FillMonitorCombo() {
    m_pControls->ResetList(IDC_MONITOR_LIST);
    m_pControls->SetCheck(IDC_BLACK_SCREENS, m_Settings.GetValue(SettingName(SettingId::ShowBlackScreens)).GetInt() != 0);
    m_pControls->Enable(IDC_BLACK_SCREENS, m_nMonitorCount > 1);
    m_pControls->Enable(IDC_MONITOR_LIST, m_nMonitorCount > 1);
    const int current = m_Settings.GetValue(SettingName(SettingId::CurMonitor)).GetInt();
    for (std::uint32_t i = 0; i < m_nMonitorCount; ++i) {
        const int index = m_pControls->AddListItem(IDC_MONITOR_LIST, m_Monitors[i].monitorName, i);
        if (static_cast<int>(i) == current) m_pControls->SetListSelection(IDC_MONITOR_LIST, index);
    }
    // The multi-monitor item needs two usable monitors and a first screen that spans more than
    // one. It is added after the monitors, so with that mode on its selection replaces the one
    // made in the loop.
    if (m_nMonitorCount >= 2 && m_PrimaryCaps.numberOfAdaptersInGroup > 1) {
        const int index = m_pControls->AddListItem(IDC_MONITOR_LIST, TranslateText(L"Multi-monitor"), kMultiMonitorItem);
        if (m_Settings.GetValue(SettingName(SettingId::EnableMultiMonitorMode)).GetInt() != 0)
            m_pControls->SetListSelection(IDC_MONITOR_LIST, index);
    }
}

// For writing: "ModeWidth" gives "ModeWidth" for monitor 0 and "ModeWidth1" for monitor 1.
std::wstring CSettingsDlgBase::MonitorSettingName(const std::wstring& name, int monitor) {
    return monitor > 0 ? name + std::to_wstring(monitor) : name;
}

// For reading: a monitor without a value of its own falls back to the unnumbered one, which is
// where monitor 0 is written. Write through MonitorSettingName instead, since this reference may
// be to that shared value.
Node::Value& CSettingsDlgBase::MonitorSetting(const std::wstring& name, int monitor) {
    return m_Settings.GetValueOr(name + std::to_wstring(monitor), name);
}

AdapterRecord* CSettingsDlgBase::CurrentAdapter() {
    const int n = m_Settings.GetValue(SettingName(SettingId::CurMonitor)).GetInt();
    // The negative test comes before the cast, which would otherwise turn -1 into a huge index.
    if (n < 0 || static_cast<std::uint32_t>(n) >= m_nAdapterCount) return nullptr;
    return &m_Adapters[static_cast<size_t>(n)];
}

// Shows the stored choice for the current monitor. The check box and the enabled state are set
// before the adapter is looked up, so they are right even if the list stays empty.
void CSettingsDlgBase::FillModeCombo() {
    const int n = m_Settings.GetValue(SettingName(SettingId::CurMonitor)).GetInt();
    m_pControls->ResetList(IDC_MODE_LIST);
    const bool useDesktop = MonitorSetting(SettingName(SettingId::UseDesktopRes), n).GetInt() != 0;
    const std::uint32_t width = static_cast<std::uint32_t>(MonitorSetting(L"ModeWidth", n).GetInt());
    const std::uint32_t height = static_cast<std::uint32_t>(MonitorSetting(L"ModeHeight", n).GetInt());
    const std::int32_t format = MonitorSetting(L"ModeFormat", n).GetInt();
    m_pControls->SetCheck(IDC_DESKTOP_RES, useDesktop);
    m_pControls->Enable(IDC_MODE_LIST, !useDesktop);
    // A stored monitor that is not (or no longer) there has no modes to offer.
    AdapterRecord* adapter = CurrentAdapter();
    if (!adapter || adapter->deviceCount == 0) return;
    const DisplayModeInfo& desktop = adapter->desktopMode;
    // The mode to select: the desktop's own or the stored one. FindDisplayMode gives 0 when there
    // is no match, so the first mode is then selected.
    const std::uint32_t reference = useDesktop
                                        ? FindDisplayMode(static_cast<std::uint32_t>(n), desktop.width, desktop.height, desktop.format)
                                        : FindDisplayMode(static_cast<std::uint32_t>(n), width, height, format);
    const DeviceRecord& device = adapter->devices[0];
    // The mode's index travels as item data, and OnModeSelected uses it to get back to the record.
    for (std::uint32_t m = 0; m < device.modeCount; ++m) {
        const ModeRecord& mode = device.modes[m];
        const int index = m_pControls->AddListItem(
            IDC_MODE_LIST,
            FormatWString(L"%ld x %ld x %ld", static_cast<long>(mode.width), static_cast<long>(mode.height),
                          static_cast<long>(BitsPerPixelFromD3DFormat(mode.format))),
            m);
        if (m == reference) m_pControls->SetListSelection(IDC_MODE_LIST, index);
    }
}

// Ticking the box shows the desktop's mode in the disabled list; clearing it goes back to
// currentMode, which OnModeSelected sets.
void CSettingsDlgBase::OnUseDesktopRes() {
    const int n = m_Settings.GetValue(SettingName(SettingId::CurMonitor)).GetInt();
    const bool useDesktop = m_pControls->IsChecked(IDC_DESKTOP_RES);
    m_Settings.GetValue(MonitorSettingName(SettingName(SettingId::UseDesktopRes), n)) = Node::Value(useDesktop ? 1 : 0);
    m_pControls->Enable(IDC_MODE_LIST, !useDesktop);
    AdapterRecord* adapter = CurrentAdapter();
    if (!adapter || adapter->deviceCount == 0) return;
    const DisplayModeInfo& desktop = adapter->desktopMode;
    const std::uint32_t index =
        useDesktop ? FindDisplayMode(static_cast<std::uint32_t>(n), desktop.width, desktop.height, desktop.format)
                   : adapter->devices[adapter->currentDevice].currentMode;
    // The mode index serves as the list position here, so the list must keep the order in which
    // FillModeCombo added the modes.
    m_pControls->SetListSelection(IDC_MODE_LIST, static_cast<int>(index));
}

void CSettingsDlgBase::OnModeSelected() {
    const int n = m_Settings.GetValue(SettingName(SettingId::CurMonitor)).GetInt();
    AdapterRecord* adapter = CurrentAdapter();
    if (!adapter || adapter->deviceCount == 0) return;
    const std::intptr_t data =
        m_pControls->GetListItemData(IDC_MODE_LIST, m_pControls->GetListSelection(IDC_MODE_LIST));
    DeviceRecord& device = adapter->devices[adapter->currentDevice];
    // Checked before it is used as an index, so item data that names no mode leaves both the table
    // and the settings unchanged.
    if (data < 0 || static_cast<std::uint32_t>(data) >= device.modeCount) return;
    device.currentMode = static_cast<std::uint32_t>(data);
    const ModeRecord& mode = device.modes[device.currentMode];
    // Size and format are stored rather than the index, because an index is valid just for the
    // current enumeration; FillModeCombo finds the mode again with FindDisplayMode.
    m_Settings.GetValue(MonitorSettingName(L"ModeWidth", n)) = Node::Value(static_cast<int>(mode.width));
    m_Settings.GetValue(MonitorSettingName(L"ModeHeight", n)) = Node::Value(static_cast<int>(mode.height));
    m_Settings.GetValue(MonitorSettingName(L"ModeFormat", n)) = Node::Value(static_cast<int>(mode.format));
}

// Rebuilds both tables from the probe, monitor by monitor: collect the modes, find out how the
// device can show the format, keep the modes that pass. The counts go to zero first, so a false
// return leaves no old entries in reach.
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
    // Counts the monitors on the same X screen as the first: screens 0, 0 and 1 give 2.
    // FillMonitorCombo offers the multi-monitor item when this is above 1.
    m_PrimaryCaps.numberOfAdaptersInGroup = static_cast<std::uint32_t>(
        std::count_if(monitors.begin(), monitors.end(),
                      [&](const platform::ProbedMonitor& m) { return m.screen == monitors[0].screen; }));

    for (size_t a = 0; a < monitors.size(); ++a) {
        // Monitor i belongs to adapter i, so the smaller table bounds both.
        if (m_nAdapterCount >= kMaxMonitors) break;
        const platform::ProbedMonitor& monitor = monitors[a];
        // The count goes up at the end of the loop body, so a monitor with no usable mode leaves
        // this slot to the next one; that is why the record is reset before it is filled.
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
                // The first listed mode of the desktop's size supplies the refresh rate; it stays
                // 0 if none matches.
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
                // The same size at 60 and at 75 Hz becomes one entry, since the refresh rate is
                // not part of the record.
                const bool listed = std::any_of(modes.begin(), modes.end(), [&](const ModeRecord& m) {
                    return m.width == mode.width && m.height == mode.height && m.format == D3DFMT_X8R8G8B8;
                });
                if (listed) continue;
                // The two zeros are the vertex processing and the depth format, filled in below
                // once the device has been asked.
                modes.push_back(ModeRecord{mode.width, mode.height, D3DFMT_X8R8G8B8, 0, 0});
                if (std::find(formats.begin(), formats.end(), D3DFMT_X8R8G8B8) == formats.end())
                    formats.push_back(D3DFMT_X8R8G8B8);
            }
        }
        // Ascending by width, then height; the negated format puts the higher format number first
        // among equal sizes. This order fixes the mode indexes used by the list and by
        // currentMode.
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
            // Hardware vertex processing is tried first, then software; a format refused for both
            // is dropped along with its modes.
            if (device.caps.hardwareTransformAndLight &&
                AcceptDeviceFormat(device.caps, D3DCREATE_HARDWARE_VERTEXPROCESSING, format) == 0)
                behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
            else if (AcceptDeviceFormat(device.caps, D3DCREATE_SOFTWARE_VERTEXPROCESSING, format) == 0)
                behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
            else
                continue;
            std::int32_t depth = 0;
            // Takes the probe's monitor number, which differs from the table index once a monitor
            // has been skipped.
            if (!ChooseDepthFormat(renderer, static_cast<std::uint32_t>(a), D3DDEVTYPE_HAL, format, &depth)) continue;
            usable.push_back(Usable{format, behavior, depth});
        }
        for (const ModeRecord& mode : modes) {
            // Testing once per mode is enough, because usable holds at most one entry, the desktop
            // format. As the modes are sorted upwards, it is the largest that are left out when
            // the table is full.
            if (device.modeCount >= kMaxModes) break;
            for (const Usable& u : usable)
                if (u.format == mode.format)
                    device.modes[device.modeCount++] = ModeRecord{mode.width, mode.height, mode.format, u.behavior, u.depth};
        }
        if (device.modeCount == 0) continue;
        adapter.deviceCount = 1;

        // Both counts rise together, so adapter i and monitor i describe the same screen, as
        // CurMonitor requires.
        MonitorRecord& record = m_Monitors[m_nMonitorCount];
        record = MonitorRecord{};
        record.adapterName = CutName(Utf8ToWide(adapter.identifier.description));
        record.monitorName = CutName(Utf8ToWide(monitor.name));
        // Counted from the probe's list, so it is never 0. If the first monitor is skipped, the
        // second gets record 0 but handle 2.
        record.monitorHandle = a + 1;
        record.rect = platform::RECT{monitor.left, monitor.top, monitor.left + monitor.width, monitor.top + monitor.height};
        ++m_nAdapterCount;
        ++m_nMonitorCount;
    }
    if (m_nAdapterCount == 0) return false;
    Node::Value& current = m_Settings.GetValue(SettingName(SettingId::CurMonitor));
    // The unsigned comparison catches negative numbers as well: with two monitors, both 2 and -1
    // become 0. A value that is not an integer is left alone.
    if (current.type == Node::TypeInt && static_cast<std::uint32_t>(current.GetInt()) >= m_nMonitorCount)
        current = Node::Value(0);
    return true;
}

// Size and format must match exactly. The result 0 can mean the first mode or no match, so callers
// cannot tell the two apart.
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
