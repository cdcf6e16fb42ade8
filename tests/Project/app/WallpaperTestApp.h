// The wallpaper application as the tests run it: the process-ending calls and
// error messages recorded instead of carried out, and the frame and the live
// settings message within reach.
#pragma once

#include <string>
#include <vector>

#include "Project/app/EarthWallpaperApplication.h"

namespace app_tests {

class WallpaperTestApp : public CEarthWallpaperApplication {
public:
    using CEarthWallpaperApplication::CEarthWallpaperApplication;
    using CScreensaverApp::RenderFrame;
    // What the end of the main loop does: the instance lock goes.
    ~WallpaperTestApp() override { ReleaseDeviceObjects(); }

    void EndProcess(int exitCode) override { exitCodes.push_back(exitCode); }
    bool StartSelf(const std::vector<std::string>&) override { return false; }
    void ShowErrorMessage(const std::wstring& text, const std::wstring&) override { errors.push_back(text); }
    void InstallCrashHandler() override {}

    // A live settings message as the window receives it.
    LRESULT Send(unsigned id, long value) { return HandleMessage(m_hWnd, m_nSettingsMessage, id, value); }

    std::vector<int> exitCodes;
    std::vector<std::wstring> errors;
};

}  // namespace app_tests
