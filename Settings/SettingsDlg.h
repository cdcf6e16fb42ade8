// The product's settings dialog on the dialog layout of template 2003.
#pragma once

#include "Settings/LiveSettings.h"
#include "Settings/SettingsDlgBase.h"
#include "platform/Window.h"

inline constexpr int IDC_EDIT_PLAYLIST = 4;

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

    // Button 4: the playlist dialog over this dialog's settings tree.
    void OnEditPlaylist();

    // Settings tree -> controls.
    void LoadControls();

    // Live updates to a running engine: each sender reads its control and
    // posts the control's raw state; nothing waits for the engine.
    void PostLiveUpdate(LiveSettingId id, int value);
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
};

// "<product> <version> Configuration" in the current language.
std::wstring SettingsDialogCaption();

// Runs the settings dialog modally, owned by that window (0: no owner).
void RunSettingsDialog(platform::HWND owner);
