#include "Project/app/EarthWallpaperApplication.h"

#include <OgreCamera.h>
#include <OgreRenderSystem.h>
#include <OgreRenderSystemCapabilities.h>
#include <OgreRenderWindow.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreZip.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "Engine/ContentError.h"
#include "Engine/DisplayError.h"
#include "Engine/DeviceInfo.h"
#include "Engine/Log.h"
#include "Engine/OriginalViewportSize.h"
#include "Engine/TextureFont.h"
#include "Engine/TextureText.h"
#include "Project/app/EarthWallpaperShared.h"
#include "Project/app/SplashScreen.h"
#include "Project/ui/InfoPopup.h"
#include "Project/ui/OverlayButton.h"
#include "Project/earth/EarthMap.h"
#include "Project/earth/Fader.h"
#include "Project/grid/EarthGrid.h"
#include "Project/sky/StarrySky.h"
#include "Project/sky/StarrySkyGrid.h"
#include "desktop/SaverSettings.h"
#include "desktop/Localization.h"
#include "desktop/Text.h"
#include "platform/Limits.h"
#include "platform/Window.h"
#include "platform/WindowTree.h"

using earth_wallpaper::LoadingStyle;
using earth_wallpaper::LoadingTextStyle;

namespace {

// Where the caption of the interactive mode sits, read once a process.
struct CaptionPlacement {
    float offsetX = -30.0f;
    float offsetY = 0.0f;
    float scale = 0.3f;
};

const CaptionPlacement& InteractiveCaptionPlacement(TuningControl& tuning) {
    static const CaptionPlacement placement = [&tuning] {
        CaptionPlacement read;
        read.offsetX = tuning.GetParameter("InteractiveMode.Offset.x", -30.0f).m_Value;
        read.offsetY = tuning.GetParameter("InteractiveMode.Offset.y", 0.0f).m_Value;
        read.scale = tuning.GetParameter("InteractiveMode.Scale", 0.3f).m_Value;
        return read;
    }();
    return placement;
}

// Where the caption of the interactive mode ends (its right end, the middle
// of its height) on a monitor of width x height: at the tuned point, moved
// as little as it takes to lie whole on the monitor and beside, not under,
// the close button (left, top, width, height; zero size: none).
Ogre::Vector2 InteractiveCaptionEnd(Ogre::Vector2 tuned, Ogre::Vector2 caption, float width, float height,
                                    const Ogre::Vector4& closeButton) {
    // A margin for the glyphs' outlines.
    constexpr float kMargin = 2.0f;
    const auto inside = [&](Ogre::Vector2 at) {
        at.x = std::max(std::min(at.x, width - kMargin), caption.x + kMargin);
        at.y = std::max(std::min(at.y, height - caption.y / 2 - kMargin), caption.y / 2 + kMargin);
        return at;
    };
    Ogre::Vector2 at = inside(tuned);
    const bool overlaps = closeButton.z > 0.0f && closeButton.w > 0.0f && at.x > closeButton.x &&
                          at.x - caption.x < closeButton.x + closeButton.z &&
                          at.y + caption.y / 2 > closeButton.y && at.y - caption.y / 2 < closeButton.y + closeButton.w;
    if (overlaps) at = inside({closeButton.x - caption.y / 2, at.y});
    // The glyphs start on whole pixels, so that they stay sharp.
    return {std::round(at.x - caption.x) + caption.x, std::round(at.y - caption.y / 2) + caption.y / 2};
}

// The interactive mode's caption's shade: black copies of it one and two
// pixels out in eight directions, each this opaque (they overlap near the
// letters).
constexpr float kInteractiveCaptionShadeWidth = 2.0f;
constexpr float kInteractiveCaptionShadeAlpha = 0.6f;
const Ogre::Vector2 kInteractiveCaptionShade[] = {
    {-2.0f, 0.0f}, {2.0f, 0.0f}, {0.0f, -2.0f}, {0.0f, 2.0f}, {-1.5f, -1.5f}, {1.5f, -1.5f}, {-1.5f, 1.5f}, {1.5f, 1.5f},
    {-1.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, -1.0f}, {0.0f, 1.0f}, {-0.7f, -0.7f}, {0.7f, -0.7f}, {-0.7f, 0.7f}, {0.7f, 0.7f}};

float MonitorWidth(const MonitorInfo& monitor) { return static_cast<float>(monitor.rc.right - monitor.rc.left); }
float MonitorHeight(const MonitorInfo& monitor) { return static_cast<float>(monitor.rc.bottom - monitor.rc.top); }

// Render queue of the loading captions: above the scene fader.
constexpr std::uint8_t kFaderTextRenderQueue = 105;

}  // namespace

std::string CEarthWallpaperApplication::MapIdOfMapType(int mapType) {
    switch (mapType) {
        case 2: return "Political";
        case 3: return "Vegetation";
        case 4: return "Languages";
        default: return "Geographical";
    }
}

CEarthWallpaperApplication::CEarthWallpaperApplication(const std::string& commandLine)
    : CScreensaverApp(commandLine) {
    const std::string product = "Orbisle";
    SetProduct(product, "1.0", product + " 3D Screensaver", product + " 3D Animated Wallpaper");
    m_nHalfDoubleClickTime = platform::GetDoubleClickTime() / 2;
}

CEarthWallpaperApplication::~CEarthWallpaperApplication() {
    // The splash reads the start-up archive: it ends first, whatever
    // happened to the start-up.
    if (m_pSplash) m_pSplash->Stop();
    // No click acts once the application closes; the controls go before the
    // scene that they act on.
    StopClickWorkers();
    ReleaseGui();
    // The screen text points into an object that goes with this one.
    SetScreenText(nullptr);
}

std::vector<std::uint32_t> CEarthWallpaperApplication::MonitorsWithWindows() const {
    std::vector<std::uint32_t> indices;
    for (std::uint32_t i = 0; i < GetMonitorCount() && i < 9; ++i)
        if (GetMonitor(i).hWnd) indices.push_back(i);
    return indices;
}

void CEarthWallpaperApplication::InitScene() {
    try {
        StartScene();
    } catch (...) {
        // The splash reads the start-up archive: it ends before whatever
        // ends the start (the program may end at once).
        if (m_pSplash) m_pSplash->Stop();
        throw;
    }
}

void CEarthWallpaperApplication::StartScene() {
    m_nSettingsMessage = platform::RegisterWindowMessage(kLiveSettingsMessageName);
    // Posted with one of the ids, the message always finds room, however
    // many other messages another program posts; with another id it is
    // dropped as it comes, as it would change nothing.
    platform::DeclarePostedMessage(m_nSettingsMessage, kLiveLastSetting);

    m_nMusicVolume = StoredSetting(SettingId::MusicVolumePercentage);
    // The first translation makes the localisation table of the loading texts.
    Translate(L"");

    const MonitorInfo& monitor = GetCurrentMonitor();
    m_nMonitorWidth = static_cast<std::uint32_t>(MonitorWidth(monitor));
    m_nMonitorHeight = static_cast<std::uint32_t>(MonitorHeight(monitor));
    SetOriginalViewportSizes(static_cast<float>(m_nMonitorWidth), static_cast<float>(m_nMonitorHeight));

    const std::string folder = FindResourcePack();
    LogMessage(FormatString("Resources path: %s", folder.c_str()));

    // An archive that cannot be read is damaged content: the user is told to
    // reinstall, as for a missing one.
    m_pStartupArchive.reset(Ogre::ZipArchiveFactory().createInstance(folder + "/StartupResources.dat", true));
    try {
        m_pStartupArchive->load();
    } catch (const Ogre::Exception& e) {
        m_pStartupArchive.reset();
        ReportDamagedContent("Resource archive " + folder + "/StartupResources.dat cannot be read: " +
                             e.getDescription());
        throw;
    }

    ShowSplash();
    m_Earth.SetDataPath(folder);
    BuildWindowList();
    ApplyStoredSetting(SettingId::Antialiasing);
    const BaseApplication::Options options = BuildEngineOptions();
    // The scene's scale reference: the monitor's height over 1600 pixels.
    m_Earth.SetSunScale(static_cast<float>(m_nMonitorHeight) / 1600.0f);
    const std::string language = WideToUtf8(GetLanguage());
    m_Earth.SetLanguage(language);
    m_Earth.SetRussianLanguage(language == "ru");

    try {
        m_Earth.StartEngine(&options);
    } catch (const DamagedContentError& e) {
        if (m_pSplash) m_pSplash->Stop();
        ReportDamagedContent(e.getDescription());
        throw;
    } catch (const DisplayUnusableError& e) {
        if (m_pSplash) m_pSplash->Stop();
        // A host that took its window away while the engine started: nothing
        // to draw into, and nothing went wrong.
        if (IsHosted() && !platform::WindowExists(GetHostWindow())) {
            LogMessage("The host's window has gone");
            EndProcess(0);
            return;
        }
        // Nothing to draw on: no crash, no error report, a reason and an end.
        // No box: on this display it would stand behind the program's own
        // black window, and wait there for a click nobody can give.
        std::uint64_t limit = 0;
        const std::optional<std::uint64_t> left = platform::AddressSpaceLeft(&limit);
        EndStart(UnusableDisplayReason(e.getDescription(), left, limit), false);
        return;
    } catch (const Ogre::Exception&) {
        // A screen-saver host may take its window away while the engine
        // starts: then there is nothing to draw into, and nothing went wrong.
        if (IsHosted() && !platform::WindowExists(GetHostWindow())) {
            LogMessage("The host's window has gone");
            if (m_pSplash) m_pSplash->Stop();
            EndProcess(0);
            return;
        }
        throw;
    }

    m_Earth.UpdateScaleDependentAlpha(m_Earth.GetZoomScale());
    Ogre::SceneManager* sceneManager = m_Earth.GetSceneManager();
    for (const auto& [name, camera] : sceneManager->getCameras()) camera->setAutoAspectRatio(true);
    m_bShaderModel4 = DeviceInfo::Get().featureLevel >= DeviceInfo::kFeatureLevel10_0;

    ApplySettings();
    CreateTextObjects();
    CreateGui();

    if (!IsWallpaperMode()) ShowCursor(false);
    if (!m_Earth.m_WindowRecords.empty() && m_Earth.m_WindowRecords.front().pRenderWindow)
        m_Earth.m_WindowRecords.front().pRenderWindow->setVSyncInterval(3);
    m_hDragCursor = platform::LoadDragCursor();
    DeclareHelpTextParameters();

    // The first picture fades in from black over 2 s.
    m_pRectFader = std::make_unique<RectFader>(sceneManager, 0.0f, 2.0f, Ogre::ColourValue(0, 0, 0, 1));
    m_pRectFader->Build();
    m_pRectFader->Restart();

    // "Loading..." from the centre of every monitor while the theme fader is dark.
    CLocalization* table = CLocalization::GetInstance();
    const std::wstring loading = table ? table->Translate(L"Loading...") : L"Loading...";
    std::uint32_t mask = 2;
    for (const std::uint32_t index : MonitorsWithWindows()) {
        const MonitorInfo& each = GetMonitor(index);
        AddFaderText(m_Earth.GetThemeFader(), MonitorWidth(each) * 0.5f, MonitorHeight(each) * 0.5f,
                     m_pScreenFont.get(), loading, mask);
        mask <<= 1;
    }

    AppClock().Advance();
    m_bSceneReady = true;
    if (m_pSplash) m_pSplash->Stop();
}

void CEarthWallpaperApplication::ShowSplash() {
    const std::string help =
        IsWallpaperMode() ? std::string() : "SplashScreen_help_" + WideToUtf8(GetLanguage()) + ".png";
    std::vector<platform::HWND> windows;
    for (const std::uint32_t index : MonitorsWithWindows()) {
        if (ShowsBlackScreens() && !IsMultiMonitorMode() && index != GetCurrentMonitorIndex()) continue;
        windows.push_back(GetMonitor(index).hWnd);
    }
    m_pSplash = std::make_shared<SplashScreen>(0xFFD0B224, "SplashScreen.png", help, windows,
                                               m_pStartupArchive.get(), &m_SplashMutex);
    m_pSplash->Start();

    // What the windows were sent meanwhile; the splash paints them. A client
    // that keeps posting does not hold the start here.
    platform::MSG message;
    for (int handled = 0; handled < 4096 && platform::PeekMessage(&message, platform::PM_REMOVE); ++handled)
        platform::DispatchMessage(message);
}

std::string UnusableDisplayReason(const std::string& description, std::optional<std::uint64_t> addressSpaceLeft,
                                  std::uint64_t addressSpaceLimit) {
    // What a GL driver takes of the address space when it is loaded (its
    // code, the compiler it brings, its threads' stacks): with less left the
    // driver could not be mapped, however good the display.
    constexpr std::uint64_t kGraphicsDriverBytes = 512ull << 20;
    if (addressSpaceLeft && *addressSpaceLeft < kGraphicsDriverBytes)
        return FormatString("Not enough memory to start: the graphics driver cannot be loaded within the limit of "
                            "%llu kB of address space (ulimit -v), of which %llu kB are left (%s)",
                            static_cast<unsigned long long>(addressSpaceLimit / 1024),
                            static_cast<unsigned long long>(*addressSpaceLeft / 1024), description.c_str());
    return "The display cannot be used: " + description;
}

void CEarthWallpaperApplication::BuildWindowList() {
    for (std::uint32_t i = 0; i < GetMonitorCount() && i < 9; ++i) {
        const MonitorInfo& monitor = GetMonitor(i);
        if (!monitor.hMonitor || !monitor.hWnd) continue;
        if (i != GetCurrentMonitorIndex() && !IsMultiMonitorMode()) continue;
        RenderWindowRecord record;
        record.hWnd = monitor.hWnd;
        record.nWidth = static_cast<std::uint32_t>(MonitorWidth(monitor));
        record.nHeight = static_cast<std::uint32_t>(MonitorHeight(monitor));
        record.bFullScreen = !IsWallpaperMode();
        // The window stands for its monitor: it may not grow past it. A
        // host's window (its size is the monitor's rectangle here) may be a
        // preview that grows with its dialog, up to the largest monitor.
        record.nMostWidth = record.nWidth;
        record.nMostHeight = record.nHeight;
        if (IsHosted()) {
            for (const platform::MonitorDevice& device : Services().monitors->Devices()) {
                if (!device.attached || device.width <= 0 || device.height <= 0) continue;
                record.nMostWidth = std::max(record.nMostWidth, static_cast<std::uint32_t>(device.width));
                record.nMostHeight = std::max(record.nMostHeight, static_cast<std::uint32_t>(device.height));
            }
        }
        m_Earth.m_WindowRecords.push_back(record);
    }
}

BaseApplication::Options CEarthWallpaperApplication::BuildEngineOptions() {
    return {
        {"values.txt", "values.txt"},
        {"ShaderWaterEnabled", "True"},
        {"MapID", MapIdOfMapType(StoredSetting(SettingId::MapType))},
        {"Language", WideToUtf8(GetLanguage())},
        // The scene loads its textures at the stored quality from the start,
        // so that applying the settings has none to load again.
        {"ShrinkTextures", StoredSetting(SettingId::HighQualityTextures) != 0 ? "False" : "True"},
    };
}

void CEarthWallpaperApplication::ApplySettings() {
    for (const SettingId setting : {SettingId::Clouds, SettingId::FontScaling, SettingId::UseCelsius,
                                    SettingId::HighQualityTextures, SettingId::LensFlares,
                                    SettingId::LensFlaresBrightness, SettingId::AnimatedWater, SettingId::Currents,
                                    SettingId::RotationSpeed})
        ApplyStoredSetting(setting);
    m_Earth.DisableNightLights();
    m_Earth.SetTheme("Orbisle", m_Earth.GetMapType());
    ApplyGraphicsQuality(StoredSetting(SettingId::HighQualityGraphics) != 0,
                         StoredSetting(SettingId::DayNightEnabled) != 0);
    ApplyStoredSetting(SettingId::EarthGrid);
    ApplyStoredSetting(SettingId::GeoNames);
    m_Earth.SetCameraLocked(StoredSetting(SettingId::CameraLockEnabled) != 0, false);
}

void CEarthWallpaperApplication::CreateTextObjects() {
    Ogre::SceneManager* sceneManager = m_Earth.GetSceneManager();
    m_pScreenFont = std::make_unique<TextureFont>();
    if (!m_pScreenFont->LoadFromResource("app_system_font.fnt", "Outline.tga"))
        LogMessage("The font app_system_font.fnt could not be loaded.");
    m_pAppScreenText = std::make_unique<TextureText>();
    m_pAppScreenText->SetFont(m_pScreenFont.get());
    m_pAppScreenText->SetSceneManager(sceneManager);
    SetScreenText(m_pAppScreenText.get());

    // The scale of the current monitor goes to the scene and to what draws
    // by pixels: the grid's lines, the places' captions, the sky and the
    // picker's reach; the balloon always takes it.
    const MonitorInfo& monitor = GetCurrentMonitor();
    const float scale = monitor.fScale > 0.0f ? monitor.fScale : 1.0f;
    m_Earth.SetInterfaceScale(scale);
    if (CInfoPopup* popup = m_Earth.GetInfoPopup()) popup->SetScale(scale);

    std::uint32_t mask = 2;
    for (std::size_t i = 0; i < MonitorsWithWindows().size(); ++i) {
        auto text = std::make_shared<TextureText>();
        text->SetFont(m_pScreenFont.get());
        text->SetSceneManager(sceneManager);
        text->SetVisibilityFlags(mask);
        m_MonitorTexts.push_back(text);
        mask <<= 1;
    }
}

void CEarthWallpaperApplication::DeclareHelpTextParameters() {
    TuningControl& tuning = m_Earth.GetMainTuning();
    tuning.GetParameter("Help.Text.Scale", 0.8f);
    for (const char* name : {"Help.Text.Color.r", "Help.Text.Color.g", "Help.Text.Color.b", "Help.Text.Color.a"})
        tuning.GetParameter(name, 1.0f);
    tuning.AddLink("Help.Text.Scale", [this](float scale) { SetHelpTextScale(scale); });
    tuning.AddLink("Help.Text.Color.r", "Help.Text.Color.g", "Help.Text.Color.b", "Help.Text.Color.a",
                   [this](float r, float g, float b, float a) { SetHelpTextColour(r, g, b, a); });
}

void CEarthWallpaperApplication::AddFaderText(CFader* fader, float x, float y, TextureFont* font,
                                              const std::wstring& text, std::uint32_t mask) {
    if (!fader) return;
    fader->SetCaptionText(text);
    auto caption = std::make_shared<TextureText>();
    caption->SetFont(font);
    caption->SetSceneManager(m_Earth.GetSceneManager());
    caption->SetRenderQueueGroup(kFaderTextRenderQueue);
    caption->SetVisibilityFlags(mask);
    const LoadingTextStyle& style = LoadingStyle(m_Earth.GetMainTuning());
    fader->AddCaption({caption, x, y, style.colour, style.scale});
}

void CEarthWallpaperApplication::AddTextToAllMonitors(float alignX, float alignY, const std::wstring& text,
                                                      const Ogre::ColourValue& colour, float scale,
                                                      const std::function<Ogre::Vector2(float, float)>& position) {
    std::size_t next = 0;
    for (const std::uint32_t index : MonitorsWithWindows()) {
        if (next >= m_MonitorTexts.size()) return;
        const MonitorInfo& monitor = GetMonitor(index);
        const Ogre::Vector2 at = position(MonitorWidth(monitor), MonitorHeight(monitor));
        m_MonitorTexts[next++]->AddAlignedText(at.x, at.y, alignX, alignY, text, colour, scale);
    }
}

void CEarthWallpaperApplication::ShowCursor(bool show) {
    for (const std::uint32_t index : MonitorsWithWindows()) platform::SetCursorHidden(GetMonitor(index).hWnd, !show);
}

void CEarthWallpaperApplication::OnFrame() {
    FlushRefusedSettings();
    if (m_pRectFader) m_pRectFader->Update();
    UpdateMusicVolume();

    // The pointer shows while the user interacts with the screen saver.
    const bool interactive = m_Earth.IsInteractiveMode();
    if (interactive && m_bCursorHidden && !IsWallpaperMode()) {
        ShowCursor(true);
        m_bCursorHidden = false;
    } else if (!interactive && !m_bCursorHidden && !IsWallpaperMode()) {
        ShowCursor(false);
        m_bCursorHidden = true;
    }

    std::lock_guard<std::recursive_mutex> lock(m_AppMutex);
    DrawInteractiveCaption();
    UpdateInteractiveMode();
    if (m_Earth.GetTheme() != m_pTogglesTheme) {
        m_pTogglesTheme = m_Earth.GetTheme();
        UpdateGuiToggles();
    }
    // The texts of a frame are added anew in every frame.
    for (const auto& text : m_MonitorTexts) {
        text->Update();
        text->Clear();
    }
    if (GetScreenText()) {
        GetScreenText()->Update();
        GetScreenText()->Clear();
    }
    m_Earth.PumpAndRender(true);
}

void CEarthWallpaperApplication::DrawInteractiveCaption() {
    if (!m_Earth.IsInteractiveMode()) {
        m_Earth.SetCaptionKeepOut(Ogre::Vector4::ZERO);
        return;
    }
    const CaptionPlacement& placement = InteractiveCaptionPlacement(m_Earth.GetMainTuning());
    const float (&help)[4] = GetHelpTextColour();
    const Ogre::ColourValue colour(help[0], help[1], help[2], help[3]);
    const std::wstring text = Translate(L"Interactive mode");
    const Ogre::Vector2 size(m_pAppScreenText ? m_pAppScreenText->GetTextWidth(placement.scale, text) : 0.0f,
                             m_pScreenFont ? static_cast<float>(m_pScreenFont->GetLineHeight()) * placement.scale
                                           : 0.0f);
    const auto end = [&](float width, float height) {
        const Ogre::Vector4 closeButton =
            m_pCloseButton ? m_pCloseButton->Bounds(width, height) : Ogre::Vector4::ZERO;
        return InteractiveCaptionEnd(Ogre::Vector2(width + placement.offsetX, placement.offsetY), size, width,
                                     height, closeButton);
    };
    // A dark shade a few pixels wide round the letters, under their own thin
    // outline, so that the caption reads over a bright desert or ice as over
    // the sea and the sky.
    const Ogre::ColourValue shade(0.0f, 0.0f, 0.0f, colour.a * kInteractiveCaptionShadeAlpha);
    for (const Ogre::Vector2& offset : kInteractiveCaptionShade)
        AddTextToAllMonitors(1.0f, 0.5f, text, shade, placement.scale,
                             [&](float width, float height) { return end(width, height) + offset; });
    AddTextToAllMonitors(1.0f, 0.5f, text, colour, placement.scale, end);

    // The place names keep out of the caption and its shade in the main
    // view, which shows the first monitor's picture.
    const std::vector<std::uint32_t> monitors = MonitorsWithWindows();
    const Ogre::Viewport* viewport = m_Earth.GetMainViewport();
    if (monitors.empty() || !viewport) return;
    const MonitorInfo& monitor = GetMonitor(monitors.front());
    const float width = MonitorWidth(monitor), height = MonitorHeight(monitor);
    if (width <= 0.0f || height <= 0.0f) return;
    const Ogre::Vector2 at = end(width, height);
    const float margin = kInteractiveCaptionShadeWidth + 2.0f;
    const float sx = static_cast<float>(viewport->getActualWidth()) / width;
    const float sy = static_cast<float>(viewport->getActualHeight()) / height;
    m_Earth.SetCaptionKeepOut(Ogre::Vector4((at.x - size.x - margin) * sx, (at.y - size.y / 2 - margin) * sy,
                                            (size.x + 2 * margin) * sx, (size.y + 2 * margin) * sy));
}

void CEarthWallpaperApplication::UpdateInteractiveMode() {
    const bool interactive = m_Earth.IsInteractiveMode();
    if (interactive == m_bWasInteractive) return;
    m_bWasInteractive = interactive;

    if (interactive) m_Earth.SetCameraLocked(StoredSetting(SettingId::CameraLockEnabled) != 0, false);
    ShowControls(interactive);

    // Every vertical blank while the user interacts, every third otherwise.
    if (!m_Earth.m_WindowRecords.empty() && m_Earth.m_WindowRecords.front().pRenderWindow)
        m_Earth.m_WindowRecords.front().pRenderWindow->setVSyncInterval(interactive ? 1 : 3);
}
