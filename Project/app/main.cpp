// The engine program.
#include <OgreCamera.h>
#include <OgreException.h>
#include <OgreSceneManager.h>

#include <memory>
#include <string>

#include "Engine/Log.h"
#include "Project/app/BaseApplication.h"
#include "Project/app/ScreensaverApp.h"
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
        const BaseApplication::Options options{{"values.txt", "values.txt"}};
        try {
            scene->StartEngine(&options);
        } catch (const Ogre::Exception& e) {
            LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, e.getFullDescription().c_str()));
            PostClose(m_hWnd);
            return;
        }
        m_pScene = std::move(scene);
    }

    void ReleaseScene() override { m_pScene.reset(); }

    void OnFrame() override {
        if (m_pScene)
            m_pScene->PumpAndRender(true);
        else
            platform::SleepMs(10);
    }

private:
    std::unique_ptr<CEmptyScene> m_pScene;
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
