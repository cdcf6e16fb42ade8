#include "Settings/SettingsDlg.h"

#include <clocale>
#include <cwchar>
#include <locale.h>
#include <memory>

#include "Settings/PlaylistDlg.h"
#include "Settings/SettingsDlgTemplate.h"
#include "desktop/Autostart.h"
#include "desktop/Localization.h"
#include "desktop/SaverDefaults.h"
#include "desktop/SystemInfo.h"
#include "desktop/Text.h"
#include "platform/Display.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "platform/Resources.h"

namespace {

using platform::BN_CLICKED;
using platform::CBN_SELCHANGE;

// The start-up entry the engine program's tray writes too.
constexpr const char* kRunValueName = "KestruneAnimatedWallpaper";
constexpr const char* kEngineFileName = "orbisle3d";

// Every trackbar runs from 0 to 100.
constexpr int kTrackbarMax = 100;

// The trackbars' labels and label formats.
struct Trackbar {
    int id;
    int labelId;
    const wchar_t* format;  // a float label shows position x 0.01 + 0.5, the music label the position
    bool percent;
};
constexpr Trackbar kTrackbars[] = {
    {IDC_MUSIC_VOLUME, IDC_MUSIC_VOLUME_LABEL, L"Music volume: %.01i%%", true},
    {IDC_FONT_SCALE, IDC_FONT_SCALE_LABEL, L"Font scale: %.01f", false},
    {IDC_ROTATION_SPEED, IDC_ROTATION_SPEED_LABEL, L"Camera speed: %.01f", false},
    {IDC_BRIGHTNESS, IDC_BRIGHTNESS_LABEL, L"Brightness: %.01f", false},
};

const Trackbar* FindTrackbar(int id) {
    for (const Trackbar& t : kTrackbars)
        if (t.id == id) return &t;
    return nullptr;
}

// The printf conversions of a format, each from its "%" to its conversion
// letter; "%%" is text, not a conversion.
std::vector<std::wstring> Conversions(const std::wstring& format) {
    static const std::wstring kLetters = L"diouxXeEfFgGaAcspn";
    std::vector<std::wstring> conversions;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != L'%') continue;
        if (i + 1 < format.size() && format[i + 1] == L'%') {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < format.size() && kLetters.find(format[end]) == std::wstring::npos) ++end;
        conversions.push_back(format.substr(i, end - i + 1));
        i = end;
    }
    return conversions;
}

// The translation of a format key, where it takes exactly the key's arguments.
std::wstring TranslatedFormat(const wchar_t* key) {
    const CLocalization* localization = CLocalization::GetInstance();
    if (!localization) return key;
    const std::wstring translated = localization->Translate(key);
    return Conversions(translated) == Conversions(key) ? translated : std::wstring(key);
}

// Formats in the C locale whatever locale the toolkit set for the process.
template <typename T>
std::wstring FormatInCLocale(const std::wstring& format, T value) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const locale_t previous = uselocale(cLocale);
    const std::wstring text = FormatWString(format.c_str(), value);
    uselocale(previous);
    return text;
}

std::wstring TranslateText(const std::wstring& text) {
    const CLocalization* localization = CLocalization::GetInstance();
    return localization ? localization->Translate(text) : text;
}

// The format with each "%s" replaced by the next argument. Translations are
// text, never printf formats, so a table cannot make this read past its arguments.
std::wstring FillPlaceholders(const std::wstring& format, std::initializer_list<std::wstring> arguments) {
    std::wstring out;
    auto next = arguments.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == L'%' && i + 1 < format.size() && format[i + 1] == L's' && next != arguments.end()) {
            out += *next++;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

}  // namespace

ComputedDefaults ComputeDefaults(std::uint32_t videoMemoryMiB, int cpuClockMHz, int fullScreenClientHeight) {
    ComputedDefaults defaults;
    defaults.highQualityTextures = videoMemoryMiB > 400 && fullScreenClientHeight > 1000 ? 1 : 0;
    defaults.highQualityGraphics = cpuClockMHz > 2000 && videoMemoryMiB > 400 ? 1 : 0;
    defaults.antialiasing = cpuClockMHz > 3000 && videoMemoryMiB >= 2500 ? 1 : 0;
    return defaults;
}

std::vector<std::string> ExpectedStartupCommand() {
    return {(platform::ExecutableDir() / kEngineFileName).string(), "/w"};
}

std::wstring FormatTrackbarLabel(const wchar_t* key, double value) { return FormatInCLocale(TranslatedFormat(key), value); }

std::wstring FormatTrackbarLabel(const wchar_t* key, int value) { return FormatInCLocale(TranslatedFormat(key), value); }

std::wstring SettingsDialogCaption() {
    return FillPlaceholders(TranslateText(L"%s %s Configuration"), {L"Orbisle 3D Screensaver", L"1.0"});
}

CSettingsDlg::CSettingsDlg() = default;
CSettingsDlg::~CSettingsDlg() = default;

// ---- messages -------------------------------------------------------------------

bool CSettingsDlg::ProcessWindowMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam,
                                        platform::LRESULT& result) {
    result = 0;
    if (message == platform::WM_HSCROLL) {
        OnHScroll(static_cast<int>(lParam));
        return true;
    }
    const bool command = message == platform::WM_COMMAND;
    const int id = platform::CommandId(wParam);
    const platform::UINT notification = platform::CommandNotification(wParam);
    const bool clicked = command && notification == BN_CLICKED;

    if (clicked && id == IDC_ENABLE_MUSIC) {
        OnEnableMusic();
        return true;
    }
    if (clicked && id == IDC_ANTIALIASING) {
        OnAntialiasing();
        return true;
    }
    if (CSettingsDlgBase::ProcessWindowMessage(message, wParam, lParam, result)) return true;
    if (!command) return false;

    if (clicked) {
        switch (id) {
        case IDC_EDIT_PLAYLIST: OnEditPlaylist(); return true;
        case IDC_PLAY_MY_MUSIC: OnPlayMyMusic(); return true;
        case IDC_RUN_AT_STARTUP: return true;  // the box is read on OK
        case IDC_RESTORE_DEFAULTS: OnRestoreDefaults(); return true;
        case IDC_LENS_FLARES: OnLensFlares(); return true;
        case IDC_GEO_NAMES: OnGeoNames(); return true;
        case IDC_HIGH_QUALITY_GRAPHICS: OnHighQualityGraphics(); return true;
        case IDC_HIGH_RES_TEXTURES:
        case IDC_WATER_ANIMATION:
        case IDC_DAY_NIGHT:
        case IDC_CLOUDS:
        case IDC_CURRENTS:
        case IDC_EARTH_GRID:
        case IDC_PHYSICAL_MAP:
        case IDC_LANGUAGE_MAP: OnLiveControlChanged(id); return true;
        default: break;
        }
    }
    if (id == IDC_ANTIALIASING_LIST && notification == CBN_SELCHANGE) {
        OnLiveControlChanged(id);
        return true;
    }
    return false;
}

void CSettingsDlg::OnEnableMusic() {
    ApplyMusicRule();
    OnLiveControlChanged(IDC_ENABLE_MUSIC);
}

void CSettingsDlg::OnPlayMyMusic() { m_pControls->Enable(IDC_EDIT_PLAYLIST, m_pControls->IsChecked(IDC_PLAY_MY_MUSIC)); }

void CSettingsDlg::OnAntialiasing() {
    const bool on = m_pControls->IsChecked(IDC_ANTIALIASING);
    m_pControls->Enable(IDC_ANTIALIASING_LIST, on);
    m_pControls->Enable(IDC_ANTIALIASING_LABEL, on);
    OnLiveControlChanged(IDC_ANTIALIASING);
}

void CSettingsDlg::OnLensFlares() {
    const bool on = m_pControls->IsChecked(IDC_LENS_FLARES);
    m_pControls->Enable(IDC_BRIGHTNESS, on);
    m_pControls->Enable(IDC_BRIGHTNESS_LABEL, on);
    OnLiveControlChanged(IDC_LENS_FLARES);
}

void CSettingsDlg::OnGeoNames() {
    const bool on = m_pControls->IsChecked(IDC_GEO_NAMES);
    m_pControls->Enable(IDC_FONT_SCALE, on);
    m_pControls->Enable(IDC_FONT_SCALE_LABEL, on);
    OnLiveControlChanged(IDC_GEO_NAMES);
}

void CSettingsDlg::OnHighQualityGraphics() {
    m_pControls->Enable(IDC_LENS_FLARES, m_pControls->IsChecked(IDC_HIGH_QUALITY_GRAPHICS));
    ApplyLensFlaresRule();
    OnLiveControlChanged(IDC_HIGH_QUALITY_GRAPHICS);
}

void CSettingsDlg::OnHScroll(int trackbarId) {
    if (!FindTrackbar(trackbarId)) return;
    UpdateTrackbarLabel(trackbarId);
    OnLiveControlChanged(trackbarId);
}

void CSettingsDlg::OnEditPlaylist() {
    // Modal over every window of the program; what it answers is not used.
    RunPlaylistDialog(m_Settings, 0);
}

void CSettingsDlg::OnRestoreDefaults() {
    // The monitor, the language, the temperature unit and the playlist have
    // no default and keep their values.
    SetDefaults();
    LoadControls();
    OnAllLiveControlsChanged();
}

// Music volume, "Play my music" and the playlist follow "Enable music".
void CSettingsDlg::ApplyMusicRule() {
    const bool music = m_pControls->IsChecked(IDC_ENABLE_MUSIC);
    m_pControls->Enable(IDC_MUSIC_VOLUME, music);
    m_pControls->Enable(IDC_MUSIC_VOLUME_LABEL, music);
    m_pControls->Enable(IDC_PLAY_MY_MUSIC, music);
    m_pControls->Enable(IDC_EDIT_PLAYLIST, music && m_pControls->IsChecked(IDC_PLAY_MY_MUSIC));
}

// Lens flares need high-quality graphics; their brightness needs both.
void CSettingsDlg::ApplyLensFlaresRule() {
    const bool on = m_pControls->IsChecked(IDC_LENS_FLARES) && m_pControls->IsChecked(IDC_HIGH_QUALITY_GRAPHICS);
    m_pControls->Enable(IDC_BRIGHTNESS, on);
    m_pControls->Enable(IDC_BRIGHTNESS_LABEL, on);
}

// ---- start-up, load, save, defaults ------------------------------------------------------

platform::LRESULT CSettingsDlg::OnInitDialog() {
    CSettingsDlgBase::OnInitDialog();
    EnumerateMonitors();
    LoadSettings();
    LoadControls();
    if (m_pControls) {
        m_pControls->SetCaption(SettingsDialogCaption());
        const auto icon = platform::FindResourceData(kDialogIconResourceId);
        m_pControls->SetIcon(std::vector<unsigned char>(icon.begin(), icon.end()));
    }
    return 1;
}

int CSettingsDlg::Value(SettingId setting) { return m_Settings.GetValue(SettingName(setting)).GetInt(); }

void CSettingsDlg::LoadTrackbar(int trackbarId, SettingId setting) {
    m_pControls->SetTrackbarRange(trackbarId, 0, kTrackbarMax);
    m_pControls->SetTrackbarPos(trackbarId, Value(setting));
    UpdateTrackbarLabel(trackbarId);
}

void CSettingsDlg::UpdateTrackbarLabel(int trackbarId) {
    const Trackbar* t = FindTrackbar(trackbarId);
    const int position = m_pControls->GetTrackbarPos(trackbarId);
    // The float labels compute in single precision: 50 shows 1.0.
    const float scale = static_cast<float>(position) * 0.01f + 0.5f;
    m_pControls->SetText(t->labelId, t->percent ? FormatTrackbarLabel(t->format, position)
                                                : FormatTrackbarLabel(t->format, static_cast<double>(scale)));
}

void CSettingsDlg::LoadControls() {
    if (!m_pControls) return;
    // The template has no show-FPS box and no temperature-unit pair: those
    // settings keep their values.
    for (const SettingRow& row : kSettings) {
        switch (row.control) {
        case SettingControl::Check:
        case SettingControl::Antialiasing: m_pControls->SetCheck(row.controlId, Value(row.id) != 0); break;
        case SettingControl::InvertedCheck: m_pControls->SetCheck(row.controlId, Value(row.id) == 0); break;
        case SettingControl::Trackbar: LoadTrackbar(row.controlId, row.id); break;
        case SettingControl::MapType:
            m_pControls->SetCheck(Value(row.id) == 4 ? IDC_LANGUAGE_MAP : IDC_PHYSICAL_MAP, true);
            break;
        case SettingControl::None:
        case SettingControl::MonitorList: break;  // the base's monitor list, below
        }
    }

    // Only the entry that starts the engine beside this module counts.
    const auto entry = ReadAutostartEntry(kRunValueName);
    m_pControls->SetCheck(IDC_RUN_AT_STARTUP, entry.value_or(std::vector<std::string>()) == ExpectedStartupCommand());

    const bool music = Value(SettingId::DisableMusic) == 0;
    m_pControls->Enable(IDC_MUSIC_VOLUME, music);
    m_pControls->Enable(IDC_MUSIC_VOLUME_LABEL, music);
    m_pControls->Enable(IDC_PLAY_MY_MUSIC, music);
    m_pControls->Enable(IDC_EDIT_PLAYLIST, music && Value(SettingId::UsePlaylist) != 0);

    const bool names = Value(SettingId::GeoNames) != 0;
    m_pControls->Enable(IDC_FONT_SCALE, names);
    m_pControls->Enable(IDC_FONT_SCALE_LABEL, names);

    const bool quality = Value(SettingId::HighQualityGraphics) != 0;
    m_pControls->Enable(IDC_LENS_FLARES, quality);
    const bool flares = quality && Value(SettingId::LensFlares) != 0;
    m_pControls->Enable(IDC_BRIGHTNESS, flares);
    m_pControls->Enable(IDC_BRIGHTNESS_LABEL, flares);

    FillAntialiasingList();
    const bool antialiasing = Value(SettingId::Antialiasing) != 0;
    m_pControls->Enable(IDC_ANTIALIASING_LABEL, antialiasing);
    m_pControls->Enable(IDC_ANTIALIASING_LIST, antialiasing);

    FillMonitorCombo();
    FillModeCombo();
}

// The sample counts the renderer offers, as "4x"; the list sorts them by
// text. The stored count stays selected when it is offered (a count that
// sorts above it must not replace the user's choice), else the top item.
void CSettingsDlg::FillAntialiasingList() {
    m_pControls->ResetList(IDC_ANTIALIASING_LIST);
    for (const int count : platform::GetDisplayProbe().Renderer().sampleCounts) {
        if (count < 2 || count > 31) continue;
        m_pControls->AddListItem(IDC_ANTIALIASING_LIST, FormatWString(L"%ix", count), count);
    }
    const int items = m_pControls->GetListCount(IDC_ANTIALIASING_LIST);
    if (items == 0) return;
    const int stored = Value(SettingId::Antialiasing);
    int selection = 0;
    for (int index = 0; index < items; ++index) {
        if (m_pControls->GetListItemData(IDC_ANTIALIASING_LIST, index) == stored) selection = index;
    }
    m_pControls->SetListSelection(IDC_ANTIALIASING_LIST, selection);
}

int CSettingsDlg::SelectedAntialiasing() const {
    if (!m_pControls || !m_pControls->IsChecked(IDC_ANTIALIASING)) return 0;
    const std::intptr_t count = m_pControls->GetListItemData(
        IDC_ANTIALIASING_LIST, m_pControls->GetListSelection(IDC_ANTIALIASING_LIST));
    // No item to read (an empty list): antialiasing stays off rather than -1.
    return count > 0 ? static_cast<int>(count) : 0;
}

void CSettingsDlg::SaveControls() {
    if (!m_pControls) return;
    for (const SettingRow& row : kSettings) {
        int value = 0;
        switch (row.control) {
        case SettingControl::Check: value = m_pControls->IsChecked(row.controlId) ? 1 : 0; break;
        case SettingControl::InvertedCheck: value = m_pControls->IsChecked(row.controlId) ? 0 : 1; break;
        case SettingControl::Trackbar: value = m_pControls->GetTrackbarPos(row.controlId); break;
        case SettingControl::Antialiasing: value = SelectedAntialiasing(); break;
        case SettingControl::MapType: value = m_pControls->IsChecked(IDC_PHYSICAL_MAP) ? 1 : 4; break;
        case SettingControl::None:
        case SettingControl::MonitorList: continue;  // the monitor list writes the tree at once
        }
        m_Settings.GetValue(row.stored) = Node::Value(value);
    }

    // Always written: switched off, the entry stays as a hidden one.
    const std::string failure = WriteAutostartEntry(
        kRunValueName, m_pControls->IsChecked(IDC_RUN_AT_STARTUP) ? ExpectedStartupCommand() : std::vector<std::string>());
    if (!failure.empty()) platform::LogMessage("Can't write the start-up entry: " + failure);
}

int CSettingsDlg::ProcessorClockMHz() { return GetCpuClockMHz(); }

void CSettingsDlg::SetDefaults() {
    // Memory first, then the clock, then the screen.
    const std::uint32_t videoMemoryMiB = GetVideoMemorySize() >> 20;
    const int clockMHz = ProcessorClockMHz();
    const int height = platform::Display().FullScreenClientHeight();
    const ComputedDefaults computed = ComputeDefaults(videoMemoryMiB, clockMHz, height);

    SaverMachineDefaults machine;
    machine.highQualityTextures = computed.highQualityTextures;
    machine.highQualityGraphics = computed.highQualityGraphics;
    machine.antialiasing = computed.antialiasing;
    SetSaverDefaults(m_Settings, machine, SaverDefaultsFor::SettingsDialog);
}

void RunSettingsDialog(platform::HWND owner) {
    std::unique_ptr<platform::DialogControls> view = platform::CreateGtkDialog(SettingsDialogTemplate());
    if (!view) return;
    // One dialog object for the life of the process.
    static CSettingsDlg dialog;
    dialog.DoModal(*view, owner);
}
