// The one application object of the engine program: the screen-saver
// application with the Earth scene in it. Turns the created monitor windows
// into a running scene (splash, engine start, stored settings, texts, the
// start-up fade) and hands every frame to the scene.
#pragma once

#include <OgreColourValue.h>
#include <OgrePrerequisites.h>
#include <OgreVector.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Engine/FrameClock.h"
#include "Project/app/RectFader.h"
#include "Project/ui/GuiBase.h"
#include "Project/ui/InfoPopup.h"
#include "Project/ui/OverlayButton.h"
#include "Project/app/ScreensaverApp.h"
#include "Project/earth/Earth.h"
#include "desktop/SaverSettings.h"
#include "platform/RepeatedLog.h"

// Why the render system found the display unusable: the address-space
// limit when too little of it is left for a GL driver (the driver could not
// be mapped), else the display ("The display cannot be used: ...").
std::string UnusableDisplayReason(const std::string& description, std::optional<std::uint64_t> addressSpaceLeft,
                                  std::uint64_t addressSpaceLimit);

namespace app_tests {
class WallpaperTestApp;
}

class CFader;
class COverlayCompass;
class SplashScreen;
class TextureFont;
class TextureText;

class CEarthWallpaperApplication : public CScreensaverApp {
public:
    // The map names of the start-up option "MapID", by map type 1 to 4.
    static std::string MapIdOfMapType(int mapType);

    explicit CEarthWallpaperApplication(const std::string& commandLine);
    ~CEarthWallpaperApplication() override;

    // The language of the usage reports, whatever the display language.
    std::string GetLanguageCode() override { return "en"; }

    void InitScene() override;
    void ReleaseScene() override {}
    void OnFrame() override;

    // The two values the application applies to the scene itself.
    void SetLensFlaresBrightness(float factor);
    void SetRotationSpeed(float speed);

    // Adds the text to every monitor's own text object, at the point that
    // position gives for that monitor's width and height.
    void AddTextToAllMonitors(float alignX, float alignY, const std::wstring& text, const Ogre::ColourValue& colour,
                              float scale, const std::function<Ogre::Vector2(float, float)>& position);

    // The "Interactive mode" caption at the right of every monitor.
    void DrawInteractiveCaption();
    // Follows a change of the scene's interactive mode.
    void UpdateInteractiveMode();

    // The start-up option map of the engine.
    BaseApplication::Options BuildEngineOptions();
    void ApplySettings();

protected:
    // Monitors that have a window, in record order.
    std::vector<std::uint32_t> MonitorsWithWindows() const;
    // The application's splash while the engine starts.
    void ShowSplash();
    void BuildWindowList();
    void CreateTextObjects();
    void DeclareHelpTextParameters();
    // A centred caption of the scene fader at (x, y) on the monitor of mask.
    void AddFaderText(CFader* fader, float x, float y, TextureFont* font, const std::wstring& text,
                      std::uint32_t mask);
    // Shows or hides the pointer over every monitor window.
    void ShowCursor(bool show);

    // ---- Mouse, clicks and the on-screen controls ----
public:
    // Keys, buttons, moves and the wheel once the scene is ready; true when
    // the message is taken (the window procedure answers *result).
    bool HandleInputMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // Hover of the controls and the drags of the globe.
    void ProcessMouseMove(HWND hWnd, int x, int y);
    // A left click on the globe: its worker acts once no further click came.
    void OnClick(HWND hWnd, LPARAM lParam);
    // The viewport pixel that a single click at (x, y) picks, for a viewport
    // of vw x vh pixels on a monitor of width x height pixels.
    static std::pair<unsigned, unsigned> ClickPixel(int x, int y, int vw, int vh, unsigned width, unsigned height);
    // Cancels the clicks that still wait and joins every click worker.
    void StopClickWorkers();

    // The controls of the interactive mode, their actions and the settings
    // they write back.
    void CreateGui();
    void UpdateGuiToggles();
    // Every control shows (entering the interactive mode) or hides.
    void ShowControls(bool show);
    void SaveSetting(const std::wstring& name, unsigned value);
    void ShowLoadingText();
    void OnMapAction();
    void OnHideAction();
    void OnRestoreAction();
    void OnNorthAction();
    void OnLockAction();
    void OnDayNightAction();
    void OnCloseAction();
    // The balloon was placed at this point of the screen.
    void OnPopupPlaced(const Ogre::Vector2& position);

    // ---- Live settings from the settings dialog, and the music ----
    // The live-settings message goes to OnSettingsMessage once the scene is
    // ready; then the input of the interactive mode; everything else to the
    // screen saver's handling.
    LRESULT HandleMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    // Applies one live setting (values outside their range are refused with
    // a log line), then brings the on-screen toggles in line.
    void OnSettingsMessage(unsigned id, int value);
    // Writes the refusal's line, or counts it when many came this second.
    void LogRefusedSetting(const std::function<std::string()>& line);
    // Sums up the refusals held back, once their second is over.
    void FlushRefusedSettings();
    void LogHeldBackRefusals(std::uint64_t heldBack);
    // The player, then the user's playlist or the built-in track.
    void InitSound() override;
    // The per-frame music step: the fade-in of the first 1.5 s, then the
    // in-memory music volume whenever it changes.
    void UpdateMusicVolume();
    // How the player opens a playlist entry: 1 Ogg Vorbis (the name ends in
    // exactly "ogg"), 2 any other file.
    static int MusicTrackKind(const std::wstring& path);

private:
    // The scene start of InitScene, which stops the splash when it throws.
    void StartScene();
    // The tests' application object sees the state that they check.
    friend class app_tests::WallpaperTestApp;

    // The render-window listeners go, then the controls and the compass.
    void ReleaseGui();
    // A click worker: waits half the double-click time, then acts unless a
    // further click or the application's end cancelled the click.
    void RunClickWorker(int index, const std::function<void()>& action);

    // Where a setting's value comes from: the stored settings at the start,
    // or the live-settings message.
    enum class SettingSource { Stored, Live };
    // The one way from a setting (by its live id) to the scene: the start-up
    // pass and the live-settings message both apply their values here.
    void ApplySetting(unsigned id, int value, SettingSource source);
    // A setting's stored value (0 when missing or not an integer), and the
    // same applied to the scene.
    int StoredSetting(SettingId setting);
    void ApplyStoredSetting(SettingId setting);
    // The material mode of the graphics quality (kept for day/night on), the
    // scene's material mode with day/night on or off, the sky's and the
    // Sun's quality.
    void ApplyGraphicsQuality(bool highQuality, bool dayNight);

    // Input state.
    bool m_bLeftButton = false;
    bool m_bRightButton = false;
    // The pointer moved since the left button went down.
    bool m_bMouseMoved = false;
    // The pointer position as fractions of its window.
    float m_fMouseX = 0.0f;
    float m_fMouseY = 0.0f;
    int m_nLastPointerX = -1;
    int m_nLastPointerY = -1;
    // Seconds since the pointer last moved, on the frame clock.
    AnimationClock m_DragTimer;
    bool m_bDragTimerRunning = false;

    // Clicks: the series so far, a cancel flag per click of it, and the
    // workers, each known until it has ended.
    unsigned m_nHalfDoubleClickTime = 200;
    int m_nClickCount = 0;
    std::atomic<bool> m_ClickCancelled[3] = {false, false, false};
    std::recursive_mutex m_ClickMutex;
    struct ClickWorker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<ClickWorker> m_ClickWorkers;
    // Set when the application closes: waiting workers end without acting.
    std::atomic<bool> m_bClickShutdown{false};

    // The controls in hit-test order with the hovered and pressed one, and
    // the ones placed anew in every viewport.
    GuiDispatchState m_Gui;
    std::vector<COverlayButton*> m_PlacedControls;
    // The on-screen compass, owned by the scene.
    COverlayCompass* m_pCompass = nullptr;
    std::unique_ptr<COverlayToggleButton> m_pMapButton;
    std::unique_ptr<COverlayButton> m_pGridButton;
    std::unique_ptr<COverlayToggleButton> m_pLockButton;
    std::unique_ptr<COverlayToggleButton> m_pDayNightButton;
    std::unique_ptr<COverlayButton> m_pCloseButton;
    std::unique_ptr<COverlayPanel> m_pPopupPanel;
    std::unique_ptr<CButtonViewportUpdateListener> m_pButtonListener;
    std::vector<std::unique_ptr<CInfoPopupUpdateListener>> m_PopupListeners;
    // The map that the "Map" toggle selects.
    EarthMapType m_ToggleMapType = EarthMapType::Languages;
    // What the "Grid" button hid while it is held.
    struct HiddenFeatures {
        bool geoNames = false;
        bool grid = false;
        bool currents = false;
        bool clouds = false;
        bool popup = false;
    } m_HiddenFeatures;

    // The scene.
    CEarth m_Earth;
    // The current monitor's size in pixels.
    std::uint32_t m_nMonitorWidth = 1024;
    std::uint32_t m_nMonitorHeight = 768;
    // Held around every frame's texts and render call.
    std::recursive_mutex m_AppMutex;
    // The application's own screen text and its font (the help panel and
    // the on-screen messages).
    std::unique_ptr<TextureFont> m_pScreenFont;
    std::unique_ptr<TextureText> m_pAppScreenText;
    // One text object a monitor with a window, each seen only in that
    // monitor's viewport (masks 2, 4, 8, ...).
    std::vector<std::shared_ptr<TextureText>> m_MonitorTexts;
    std::mutex m_SplashMutex;
    // The start-up archive outlives the splash that reads from it.
    std::shared_ptr<Ogre::Archive> m_pStartupArchive;
    std::shared_ptr<SplashScreen> m_pSplash;
    // The pointer of a drag of the globe.
    unsigned long m_hDragCursor = 0;
    bool m_bCursorHidden = true;
    std::unique_ptr<RectFader> m_pRectFader;
    bool m_bSceneReady = false;
    // The render system offers shader model 4.
    bool m_bShaderModel4 = false;
    // The material mode of day/night on: 1 plain, 2 day/night, 3 scattering.
    int m_MaterialMode = 1;
    // The live-settings message.
    unsigned m_nSettingsMessage = 0;
    // Refused live settings: a few lines a second, the rest summed up.
    platform::RepeatedLog m_RefusedSettingsLog{std::chrono::seconds(1), 16};
    int m_nMusicVolume = 0;
    bool m_bMusicOn = true;  // as the last id 15 left it
    float m_fLensFlaresBrightness = 1.0f;
    float m_fFontScaling = 1.0f;
    float m_fRotationSpeed = 0.15f;
    // The interactive state of the previous frame.
    bool m_bWasInteractive = false;
    // The theme the controls' states were last read in: a theme switch
    // changes the layers the hide control hides, after the setting that
    // asked for it has been handled.
    const SceneTheme* m_pTogglesTheme = nullptr;

    // The music step's own state: the volume read at its first frame,
    // the playlist setting as read at the start of the music, whether the music has
    // started, and the volume it last set after the fade-in (-1: none yet).
    bool m_bMusicVolumeRead = false;
    int m_nMusicStartVolume = 0;
    int m_nUsePlaylist = 0;
    bool m_bMusicFirstFrame = true;
    int m_nAppliedMusicVolume = -1;
};
