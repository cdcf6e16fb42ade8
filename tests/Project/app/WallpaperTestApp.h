// The wallpaper application as the tests run it: the process-ending calls and
// error messages recorded instead of carried out, the frame and the live
// settings message within reach, and the application's state that the tests
// check or set up, each through its own accessor.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Project/app/EarthWallpaperApplication.h"

namespace app_tests {

class WallpaperTestApp : public CEarthWallpaperApplication {
public:
    using CEarthWallpaperApplication::CEarthWallpaperApplication;
    using CScreensaverApp::HasMusicPlayer;
    using CScreensaverApp::RenderFrame;
    // What the end of the main loop does: the instance lock goes.
    ~WallpaperTestApp() override { ReleaseDeviceObjects(); }

    void EndProcess(int exitCode) override { exitCodes.push_back(exitCode); }
    bool StartSelf(const std::vector<std::string>&) override { return false; }
    void ShowErrorMessage(const std::wstring& text, const std::wstring&) override { errors.push_back(text); }
    void InstallCrashHandler() override {}
    // With closes held, a close request is counted, not carried out.
    LRESULT HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override {
        if (holdCloses && message == platform::WM_CLOSE) {
            ++closes;
            return 0;
        }
        return CEarthWallpaperApplication::HandleMessage(hWnd, message, wParam, lParam);
    }

    // A live settings message as the window receives it.
    LRESULT Send(unsigned id, long value) { return HandleMessage(GetWindow(), m_nSettingsMessage, id, value); }
    unsigned SettingsMessage() const { return m_nSettingsMessage; }

    // The scene and the start-up state.
    CEarth& Earth() { return m_Earth; }
    bool SceneReady() const { return m_bSceneReady; }
    void SetSceneReady(bool ready) { m_bSceneReady = ready; }
    bool ShaderModel4() const { return m_bShaderModel4; }
    void SetShaderModel4(bool available) { m_bShaderModel4 = available; }
    std::uint32_t MonitorHeight() const { return m_nMonitorHeight; }
    const std::vector<std::shared_ptr<TextureText>>& MonitorTexts() const { return m_MonitorTexts; }
    const SplashScreen* Splash() const { return m_pSplash.get(); }
    const RectFader* StartupFader() const { return m_pRectFader.get(); }
    bool CursorHidden() const { return m_bCursorHidden; }
    void SetStartupArchive(std::shared_ptr<Ogre::Archive> archive) { m_pStartupArchive = std::move(archive); }

    // The kept factors of the settings.
    float LensFlaresBrightness() const { return m_fLensFlaresBrightness; }
    float FontScaling() const { return m_fFontScaling; }
    float RotationSpeed() const { return m_fRotationSpeed; }
    int MaterialMode() const { return m_MaterialMode; }
    // The music volume that the music is switched back on to.
    int RememberedMusicVolume() const { return m_nMusicVolume; }
    void SetRememberedMusicVolume(int volume) { m_nMusicVolume = volume; }

    // The mouse and the clicks.
    bool LeftButton() const { return m_bLeftButton; }
    bool RightButton() const { return m_bRightButton; }
    unsigned HalfDoubleClickTime() const { return m_nHalfDoubleClickTime; }
    void SetHalfDoubleClickTime(unsigned milliseconds) { m_nHalfDoubleClickTime = milliseconds; }
    // Held, no click worker acts.
    std::recursive_mutex& ClickMutex() { return m_ClickMutex; }
    int ClickCount() {
        std::lock_guard<std::recursive_mutex> lock(m_ClickMutex);
        return m_nClickCount;
    }
    bool ClickCancelled(int index) const { return m_ClickCancelled[index]; }
    std::size_t ClickWorkerCount() {
        std::lock_guard<std::recursive_mutex> lock(m_ClickMutex);
        return m_ClickWorkers.size();
    }
    bool ClickWorkersDone() {
        std::lock_guard<std::recursive_mutex> lock(m_ClickMutex);
        for (const ClickWorker& worker : m_ClickWorkers)
            if (!*worker.done) return false;
        return true;
    }

    // The on-screen controls.
    COverlayToggleButton& MapButton() { return *m_pMapButton; }
    COverlayButton& GridButton() { return *m_pGridButton; }
    COverlayToggleButton& LockButton() { return *m_pLockButton; }
    COverlayToggleButton& DayNightButton() { return *m_pDayNightButton; }
    COverlayButton& CloseButton() { return *m_pCloseButton; }
    COverlayCompass* Compass() const { return m_pCompass; }
    const std::vector<COverlayButton*>& PlacedControls() const { return m_PlacedControls; }

    std::vector<int> exitCodes;
    std::vector<std::wstring> errors;
    bool holdCloses = false;
    int closes = 0;
};

}  // namespace app_tests
