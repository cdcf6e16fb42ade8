// Settings of the application: defaults, the registry layer, the per-monitor
// video mode, the language and the translation.
#include "Engine/Log.h"
#include "Project/app/ScreensaverApp.h"
#include "Project/app/SettingWriter.h"
#include "desktop/Localization.h"
#include "desktop/RegistryUtils.h"
#include "desktop/SaverDefaults.h"
#include "desktop/SaverSettings.h"
#include "desktop/Text.h"
#include "platform/Display.h"

#include <algorithm>

std::wstring CScreensaverApp::SettingsKeyPath() const { return L"Software\\Kestrune\\" + Utf8ToWide(m_strScreensaverTitle); }

namespace {

// The largest side of a video mode when the display cannot tell its own.
constexpr int kLargestModeSide = 16384;
// The smallest mode a display offers (320 x 200): anything smaller is no
// picture one could see the globe in.
constexpr int kSmallestModeWidth = 320;
constexpr int kSmallestModeHeight = 200;

}  // namespace

int CScreensaverApp::GetSettingInt(const std::wstring& name) { return m_Settings.GetValue(name).GetInt(); }

HRESULT CScreensaverApp::ReadSettings() {
    LogMessage("Reading m_Settings");
    SetDefaultSettings();
    if (m_Settings.HasValue(L"GraphicsQuality", Node::TypeInt))
        LogMessage(
            FormatString("Autodetected graphics quality: %i", m_Settings.GetValue(L"GraphicsQuality").GetInt()));
    // A stored value the setting cannot use gives way to its default, as in
    // the settings dialog.
    if (!LoadSaverSettings(m_Settings, HKEY_LOCAL_MACHINE, SettingsKeyPath()).read)
        LogMessage("Warning: Can't load m_Settings!");
    return S_OK;
}

HRESULT CScreensaverApp::SetDefaultSettings() {
    // The screen's height first: asking the video memory means waiting for the
    // GL driver to load, which a screen too small for the large textures
    // need not do.
    const bool highQualityTextures =
        platform::Display().FullScreenClientHeight() > 1000 && (GetVideoMemory() >> 20) > 400;
    SaverMachineDefaults machine;
    machine.highQualityTextures = highQualityTextures ? 1 : 0;
    SetSaverDefaults(m_Settings, machine, SaverDefaultsFor::EngineProgram);
    return S_OK;
}

void CScreensaverApp::LoadVideoMode(unsigned monitor) {
    const auto read = [&](const wchar_t* perMonitor, const wchar_t* common) {
        return m_Settings.GetValueOr(FormatWString(perMonitor, static_cast<int>(monitor)), common).GetInt();
    };
    const auto width = static_cast<std::uint32_t>(read(L"ModeWidth%i", L"ModeWidth"));
    const auto height = static_cast<std::uint32_t>(read(L"ModeHeight%i", L"ModeHeight"));
    const auto format = static_cast<std::uint32_t>(read(L"ModeFormat%i", L"ModeFormat"));
    const std::wstring useDesktopResName = SettingName(SettingId::UseDesktopRes);
    const bool useDesktopRes = read((useDesktopResName + L"%i").c_str(), useDesktopResName.c_str()) != 0;
    SelectVideoMode(width, height, format, useDesktopRes);
    if (useDesktopRes) return;
    // A mode is one the display can show: a size below the smallest mode (a
    // picture of a pixel or a line), or beyond the largest screen (a window
    // the driver and the painters could not hold), gives way to the desktop's
    // size.
    int largestWidth = kLargestModeSide, largestHeight = kLargestModeSide;
    platform::Display().LargestScreenSize(&largestWidth, &largestHeight);
    const struct {
        const wchar_t* perMonitor;
        const wchar_t* common;
        std::uint32_t value;
        int smallest;
        int largest;
    } sizes[] = {{L"ModeWidth%i", L"ModeWidth", width, kSmallestModeWidth, largestWidth},
                 {L"ModeHeight%i", L"ModeHeight", height, kSmallestModeHeight, largestHeight}};
    for (const auto& size : sizes) {
        if (size.value >= static_cast<std::uint32_t>(size.smallest) &&
            size.value <= static_cast<std::uint32_t>(std::max(size.smallest, size.largest)))
            continue;
        const std::wstring perMonitor = FormatWString(size.perMonitor, static_cast<int>(monitor));
        const std::wstring name =
            m_Settings.HasValue(perMonitor, Node::TypeInt) || m_Settings.HasValue(perMonitor, Node::TypeString) ||
                    m_Settings.HasValue(perMonitor, Node::TypeFloat)
                ? perMonitor
                : size.common;
        LogMessage(FormatString("Setting %s: value %d is out of range: the desktop's size is used",
                                WideToUtf8(name).c_str(), static_cast<int>(size.value)));
        SelectVideoMode(width, height, format, true);
        return;
    }
}

std::wstring CScreensaverApp::GetLanguage() {
    std::wstring value;
    if (ReadRegistryString(HKEY_LOCAL_MACHINE, SettingsKeyPath().c_str(), SettingName(SettingId::Language), value, Is64BitWindows()) ==
        S_OK) {
        if (value == L"3: de") return L"de";
        if (value == L"3: fr") return L"fr";
        if (value == L"3: ru") return L"ru";
    }
    return L"en";
}

std::wstring CScreensaverApp::Translate(const std::wstring& text) {
    static bool s_bLocalizationLoaded = false;
    if (!s_bLocalizationLoaded) {
        s_bLocalizationLoaded = true;
        auto* table = new CLocalization("Languages.xml", kLanguagesResourceId);  // owned by the process-wide pointer
        table->SetLanguage(GetLanguage());
        table->SetTextBlock(L"Screensaver");
    }
    CLocalization* table = CLocalization::GetInstance();
    return table ? table->Translate(text) : text;
}

HRESULT CScreensaverApp::WriteBackSetting(const std::wstring& name, unsigned value) {
    m_Settings.GetValue(name) = Node::Value(static_cast<int>(value));
    return WriteRegistryString(HKEY_LOCAL_MACHINE, SettingsKeyPath().c_str(), name.c_str(),
                               FormatWString(L"2: %u", value));
}

void CScreensaverApp::WriteBackSettingLater(const std::wstring& name, unsigned value) {
    m_Settings.GetValue(name) = Node::Value(static_cast<int>(value));
    if (!m_pSettingWriter) m_pSettingWriter = std::make_unique<CSettingWriter>(HKEY_LOCAL_MACHINE, SettingsKeyPath());
    m_pSettingWriter->Write(name, FormatWString(L"2: %u", value));
}

bool CScreensaverApp::WaitForSettingWrites(std::chrono::milliseconds timeout) {
    return !m_pSettingWriter || m_pSettingWriter->WaitUntilDone(timeout);
}
