// The engine program.
#include <OgreCamera.h>
#include <OgreException.h>
#include <OgreSceneManager.h>
#include <OgreZip.h>

#include <memory>
#include <mutex>
#include <string>

#include "Engine/Log.h"
#include "Engine/OriginalViewportSize.h"
#include "Engine/TextureFont.h"
#include "Engine/TextureText.h"
#include "Project/app/BaseApplication.h"
#include "Project/app/ScreensaverApp.h"
#include "Project/app/SplashScreen.h"
#include "desktop/Text.h"
#include "platform/Clock.h"

namespace {

// The scene until the Earth scene takes its place: the tuning file and a camera.
class CEmptyScene : public BaseApplication {
protected:
    void BuildScene() override {
        GetMainTuning().LoadFromFile(GetOptions().count("values.txt") ? GetOptions().at("values.txt") : "values.txt");
        m_pMainCamera = m_pSceneMgr->createCamera("MainCamera");
    }
};

// The application until the Earth scene takes its place: the program's
// identity and modes, and the engine brought up on the monitor windows with
// an empty scene.
class CStandInApplication : public CScreensaverApp {
public:
    explicit CStandInApplication(const std::string& commandLine) : CScreensaverApp(commandLine) {
        m_strProductName = "Orbisle";
        m_strScreensaverTitle = m_strProductName + " 3D Screensaver";
        m_strWallpaperTitle = m_strProductName + " 3D Animated Wallpaper";
        m_strVersion = "1.0";
    }

    void InitScene() override {
        const std::string folder = FindResourcePack();
        if (folder.empty()) return;
        LogMessage(FormatString("Resources path: %s", folder.c_str()));

        auto scene = std::make_unique<CEmptyScene>();
        scene->SetDataPath(folder);
        // A window record for the current monitor's window, or for every
        // monitor window in the multi-monitor mode.
        for (std::uint32_t i = 0; i < m_nMonitorCount; ++i) {
            const MonitorInfo& monitor = m_Monitors[i];
            if (!monitor.hMonitor || !monitor.hWnd) continue;
            if (i != m_nCurMonitor && !m_bMultiMonitorMode) continue;
            RenderWindowRecord record;
            record.hWnd = monitor.hWnd;
            record.nWidth = static_cast<std::uint32_t>(monitor.rc.right - monitor.rc.left);
            record.nHeight = static_cast<std::uint32_t>(monitor.rc.bottom - monitor.rc.top);
            record.bFullScreen = !m_bWallpaperMode;
            scene->m_WindowRecords.push_back(record);
        }
        scene->m_nAntialiasing = GetSettingInt(L"Antialiasing");
        scene->SetLanguage(WideToUtf8(GetLanguage()));
        ShowSplash(folder);
        const BaseApplication::Options options{{"values.txt", "values.txt"}};
        try {
            scene->StartEngine(&options);
        } catch (const Ogre::Exception& e) {
            LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, e.getFullDescription().c_str()));
            m_pSplash.reset();
            PostClose(m_hWnd);
            return;
        }
        m_pScene = std::move(scene);
        CreateScreenText();
        m_pSplash.reset();  // ends the splash task before the first frame
    }

    void ReleaseScene() override {
        m_pScreenText = nullptr;
        m_pText.reset();
        m_pFont.reset();
        m_pScene.reset();
    }

    // The frame's texts are committed, drawn and emptied for the next frame.
    void OnFrame() override {
        if (!m_pScene) {
            platform::SleepMs(10);
            return;
        }
        if (m_pText) m_pText->Update();
        m_pScene->PumpAndRender(true);
        if (m_pText) m_pText->Clear();
    }

private:
    // The splash on every monitor window while the engine starts, its
    // pictures from the start-up archive.
    void ShowSplash(const std::string& folder) {
        try {
            m_pStartupArchive.reset(Ogre::ZipArchiveFactory().createInstance(folder + "/StartupResources.dat", true));
            m_pStartupArchive->load();
        } catch (const Ogre::Exception& e) {
            LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, e.getDescription().c_str()));
            m_pStartupArchive.reset();
        }
        std::vector<platform::HWND> windows;
        for (std::uint32_t i = 0; i < m_nMonitorCount; ++i) {
            if (!m_Monitors[i].hWnd) continue;
            if (m_bShowBlackScreens && !m_bMultiMonitorMode && i != m_nCurMonitor) continue;
            windows.push_back(m_Monitors[i].hWnd);
        }
        const std::string help = m_bWallpaperMode ? "" : "SplashScreen_help_" + WideToUtf8(GetLanguage()) + ".png";
        m_pSplash = std::make_unique<SplashScreen>(0xFFD0B224, "SplashScreen.png", help, windows,
                                                   m_pStartupArchive.get(), &m_SplashMutex);
        m_pSplash->Start();
    }

    // Screen texts in pixels of the current monitor, with the outlined system font.
    void CreateScreenText() {
        const MonitorInfo& monitor = m_Monitors[m_nCurMonitor < 9 ? m_nCurMonitor : 0];
        SetOriginalViewportSizes(static_cast<float>(monitor.rc.right - monitor.rc.left),
                                 static_cast<float>(monitor.rc.bottom - monitor.rc.top));
        m_pFont = std::make_unique<TextureFont>();
        if (!m_pFont->LoadFromResource("app_system_font.fnt", "Outline.tga"))
            LogMessage("The font app_system_font.fnt could not be loaded.");
        // The outline reaches two pixels beyond every glyph.
        m_pFont->SetPadding(Ogre::Vector2(2.0f, 2.0f));
        m_pText = std::make_unique<TextureText>();
        m_pText->SetFont(m_pFont.get());
        m_pText->SetSceneManager(m_pScene->GetSceneManager());
        m_pScreenText = m_pText.get();
    }

    std::mutex m_SplashMutex;
    std::unique_ptr<Ogre::Archive> m_pStartupArchive;
    std::unique_ptr<SplashScreen> m_pSplash;
    std::unique_ptr<CEmptyScene> m_pScene;
    std::unique_ptr<TextureFont> m_pFont;
    std::unique_ptr<TextureText> m_pText;
};

}  // namespace

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    CStandInApplication app(commandLine);
    if (app.Create() < 0) return 0;
    return app.Run();
}
