// What the application tests see inside the application classes: the
// window, monitor, power and tray state that no operation answers, and the
// state a case sets up by hand.
#pragma once

#include "Project/app/ScreensaverApp.h"

// Hands out references to the application's own members, so a test can read them and also assign
// through them, as in Inside(app).ScreensaverTitle() = "...". It keeps no state of its own besides
// the reference to the application, which must outlive it.
class CD3DApplicationTestAccess {
public:
    // Takes a const application so that one constructor serves const and non-const callers.
    // Assigning through an accessor is defined only when the application object itself was not
    // declared const.
    explicit CD3DApplicationTestAccess(const CD3DApplication& app) : m_App(const_cast<CD3DApplication&>(app)) {}

    // The const on these accessors covers the wrapper alone. It doesn't pass through the reference
    // m_App, so auto& takes the member's type as declared and the result stays assignable.
    auto& WallpaperMode() const { return m_App.m_bWallpaperMode; }
    auto& DesktopAttached() const { return m_App.m_bDesktopAttached; }
    auto& CompositionEnabled() const { return m_App.m_bCompositionEnabled; }
    auto& DesktopParent() const { return m_App.m_hDesktopParent; }
    auto& RenderActive() const { return m_App.m_bRenderActive; }
    auto& Created() const { return m_App.m_bCreated; }
    auto& Windowed() const { return m_App.m_bWindowed; }
    auto& Monitors() const { return m_App.m_Monitors; }
    auto& MonitorCount() const { return m_App.m_nMonitorCount; }
    auto& CurMonitor() const { return m_App.m_nCurMonitor; }
    auto& ShowBlackScreens() const { return m_App.m_bShowBlackScreens; }
    auto& MultiMonitorMode() const { return m_App.m_bMultiMonitorMode; }
    auto& MonitorPowerTimerStopEvent() const { return m_App.m_hMonitorPowerTimerStopEvent; }
    auto& MonitorPowerTimerStartEvent() const { return m_App.m_hMonitorPowerTimerStartEvent; }
    auto& MonitorOn() const { return m_App.m_bMonitorOn; }
    auto& IdleTimeout() const { return m_App.m_nIdleTimeout; }
    auto& IdleCountdown() const { return m_App.m_fIdleCountdown; }
    auto& RenderWidth() const { return m_App.m_nRenderWidth; }
    auto& RenderHeight() const { return m_App.m_nRenderHeight; }
    auto& WindowStyle() const { return m_App.m_dwWindowStyle; }
    auto& WindowRectangle() const { return m_App.m_rcWindow; }
    auto& ClientRectangle() const { return m_App.m_rcClient; }
    auto& ViewportScaleX() const { return m_App.m_fViewportScaleX; }
    auto& ViewportScaleY() const { return m_App.m_fViewportScaleY; }
    auto& ModeWidth() const { return m_App.m_nModeWidth; }
    auto& ModeHeight() const { return m_App.m_nModeHeight; }
    auto& ModeFormat() const { return m_App.m_nModeFormat; }
    auto& UseDesktopRes() const { return m_App.m_bUseDesktopRes; }
    auto& Analytics() const { return m_App.m_pAnalytics; }
    auto& LastAnalyticsHit() const { return m_App.m_fLastAnalyticsHit; }

private:
    CD3DApplication& m_App;
};

// Adds the members of the derived application to those of the base wrapper, so one object reaches
// both sets.
class CScreensaverAppTestAccess : public CD3DApplicationTestAccess {
public:
    // The same application goes to the base, converted to its base class, and into m_Saver. Both
    // references name one object, so a change made through either is seen through the other.
    explicit CScreensaverAppTestAccess(const CScreensaverApp& app)
        : CD3DApplicationTestAccess(app), m_Saver(const_cast<CScreensaverApp&>(app)) {}

    auto& ScreensaverTitle() const { return m_Saver.m_strScreensaverTitle; }
    auto& WallpaperTitle() const { return m_Saver.m_strWallpaperTitle; }
    auto& InstanceMutex() const { return m_Saver.m_hInstanceMutex; }
    auto& PausedByScreensaver() const { return m_Saver.m_bPausedByScreensaver; }
    auto& PauseEvent() const { return m_Saver.m_hPauseEvent; }
    auto& MusicPlayer() const { return m_Saver.m_pMusicPlayer; }
    auto& SoundEnabled() const { return m_Saver.m_bSoundEnabled; }
    auto& MusicReady() const { return m_Saver.m_bMusicReady; }
    auto& MusicPausedByStop() const { return m_Saver.m_bMusicPausedByStop; }
    auto& ShowMusicMenuItem() const { return m_Saver.m_bShowMusicMenuItem; }
    auto& FirstFrameDrawn() const { return m_Saver.m_bFirstFrameDrawn; }
    auto& OpenSettingsOnExit() const { return m_Saver.m_bOpenSettingsOnExit; }
    auto& FirstMouseX() const { return m_Saver.m_nFirstMouseX; }
    auto& FirstMouseY() const { return m_Saver.m_nFirstMouseY; }
    auto& KeyBindings() const { return m_Saver.m_KeyBindings; }
    auto& RunAtStartup() const { return m_Saver.m_bRunAtStartup; }
    auto& RunAtStartupChanged() const { return m_Saver.m_bRunAtStartupChanged; }
    auto& TrayIcon() const { return m_Saver.m_pTrayIcon; }
    auto& DesktopWallpaper() const { return m_Saver.m_strDesktopWallpaper; }
    auto& WallpaperWatch() const { return m_Saver.m_pWallpaperWatch; }
    auto& HelpTextColour() const { return m_Saver.m_HelpTextColour; }
    auto& HelpTextScale() const { return m_Saver.m_fHelpTextScale; }
    auto& AppClock() const { return m_Saver.m_AppClock; }
    auto& Settings() const { return m_Saver.m_Settings; }

private:
    // A second reference is needed because m_App is private to the base wrapper and typed as the
    // base application, which has no access to the derived members.
    CScreensaverApp& m_Saver;
};

// Chosen by the static type of the argument: a screensaver application held as a CD3DApplication
// reference gets this smaller set of accessors.
inline CD3DApplicationTestAccess Inside(const CD3DApplication& app) { return CD3DApplicationTestAccess(app); }
// An exact match beats the conversion to the base class, so a CScreensaverApp argument lands here.
// The wrapper is a temporary, but the references it returns point into the application and stay
// valid after it is gone.
inline CScreensaverAppTestAccess Inside(const CScreensaverApp& app) { return CScreensaverAppTestAccess(app); }
