// The product's settings dialog on the dialog layout of template 2003: the
// mapping between each control and its setting, the defaults, the enabling
// rules between controls, the trackbar labels, the antialiasing list and the
// start-up entry of the animated wallpaper.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Settings/LiveSettings.h"
#include "Settings/SettingsDlgBase.h"
#include "platform/Window.h"

inline constexpr int IDC_RESTORE_DEFAULTS = 3;
inline constexpr int IDC_EDIT_PLAYLIST = 4;
inline constexpr int IDC_ANTIALIASING_LIST = 1069;
inline constexpr int IDC_ANTIALIASING_LABEL = 1070;
inline constexpr int IDC_ROTATION_SPEED_LABEL = 1075;
inline constexpr int IDC_RUN_AT_STARTUP = 1079;
inline constexpr int IDC_FONT_SCALE_LABEL = 1083;
inline constexpr int IDC_BRIGHTNESS_LABEL = 1087;
inline constexpr int IDC_LANGUAGE_MAP = 1095;

// The controls that hold a setting are the table of settings
// (desktop/SaverSettings.h); the load, the save and the live updates all
// read it. The row of a control (also the second control of a pair), or null.
const SettingRow* FindControlSetting(int controlId);

// The module's icon (a PNG picture built into the program).
inline constexpr int kDialogIconResourceId = 100;

// The defaults that depend on the machine: 1 or 0 each.
struct ComputedDefaults {
    int highQualityTextures = 0;
    int highQualityGraphics = 0;
    int antialiasing = 0;
};
// From the video memory in whole MiB, the processor clock in MHz and the
// height of a full-screen window's client area; 0 stands for unknown.
ComputedDefaults ComputeDefaults(std::uint32_t videoMemoryMiB, int cpuClockMHz, int fullScreenClientHeight);

// The command the start-up entry holds to start the engine program beside
// this module as the animated wallpaper.
std::vector<std::string> ExpectedStartupCommand();

// The label of a trackbar: the translation of the key used as a printf format
// where its conversions are exactly the key's (else the key itself), filled
// in the C locale so a number reads "1.0" in every language.
std::wstring FormatTrackbarLabel(const wchar_t* key, double value);
std::wstring FormatTrackbarLabel(const wchar_t* key, int value);

class CSettingsDlg : public CSettingsDlgBase {
public:
    CSettingsDlg();
    ~CSettingsDlg() override;

    bool ProcessWindowMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam,
                              platform::LRESULT& result) override;
    void SaveControls() override;
    void SetDefaults() override;
    platform::LRESULT OnInitDialog() override;
    void RevertLiveChanges() override;

    // Settings tree -> controls.
    void LoadControls();

    // A trackbar moved (every notification of a drag counts).
    void OnHScroll(int trackbarId);
    // Button 4: the playlist dialog over this dialog's settings tree.
    void OnEditPlaylist();
    // Button 3: the defaults into the tree and the controls; nothing is written until OK.
    void OnRestoreDefaults();
    void OnEnableMusic();
    void OnPlayMyMusic();
    void OnAntialiasing();
    void OnLensFlares();
    void OnGeoNames();
    void OnHighQualityGraphics();

    // The antialiasing value the controls stand for: the sample count of the
    // selected list item while the box is set, else 0 (also when the list
    // offers nothing to select).
    int SelectedAntialiasing() const;

    // Live updates to a running engine: each sender reads its control and
    // posts the control's raw state; nothing waits for the engine.
    void PostLiveUpdate(LiveSettingId id, int value);
    // Posts the live update of the table's row, read from its control.
    void SendControlSetting(const SettingRow& row);
    void SendControlSetting(int controlId);
    void SendGeoNames();
    void SendClouds();
    void SendEarthGrid();
    void SendCurrents();
    void SendLensFlares();
    void SendLensFlaresBrightness();
    void SendFontScaling();
    void SendRotationSpeed();
    void SendHighQualityGraphics();
    void SendMusicVolume();
    void SendMusicEnabled();
    void SendHighQualityTextures();
    void SendAnimatedWater();
    void SendAntialiasing();
    void SendDayNight();
    void SendMapType();
    // Every setting the engine takes live but the texture quality, which
    // Cancel leaves as the engine has it.
    void SendAllLiveUpdates();

protected:
    // The processor clock in MHz for the computed defaults (measured; tests replace it).
    virtual int ProcessorClockMHz();

    // A control whose change a running engine can take at once was changed
    // (a click, a list choice, a trackbar step); the live updates hook in here.
    void OnLiveControlChanged(int controlId);
    // "Restore Defaults" changed every control at once.
    void OnAllLiveControlsChanged();

private:
    void LoadTrackbar(int trackbarId, SettingId setting);
    void UpdateTrackbarLabel(int trackbarId);
    void FillAntialiasingList();
    void ApplyMusicRule();
    void ApplyLensFlaresRule();
    // The setting's value in the tree.
    int Value(SettingId setting);
};

// "<product> <version> Configuration" in the current language.
std::wstring SettingsDialogCaption();

// Runs the settings dialog modally, owned by that window (0: no owner).
void RunSettingsDialog(platform::HWND owner);
