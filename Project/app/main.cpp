// The engine program.
#include <OgreCamera.h>
#include <OgreException.h>
#include <OgreLight.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "Engine/GlobeGeometry.h"
#include "Engine/Log.h"
#include "Engine/OriginalViewportSize.h"
#include "Engine/SceneLoader.h"
#include "Engine/TextureFont.h"
#include "Engine/TextureText.h"
#include "Project/app/BaseApplication.h"
#include "Project/app/ScreensaverApp.h"
#include "desktop/Text.h"
#include "platform/Clock.h"

namespace {

// The scene until the Earth scene takes its place: the tuning file, a camera
// and, when the archive has it, the globe of "earth.SSS" turning slowly in
// the light of a fixed sun.
class CEmptyScene : public BaseApplication {
protected:
    void BuildScene() override {
        GetMainTuning().LoadFromFile(GetOptions().count("values.txt") ? GetOptions().at("values.txt") : "values.txt");
        m_pMainCamera = m_pSceneMgr->createCamera("MainCamera");
        if (Ogre::ResourceGroupManager::getSingleton().resourceExistsInAnyGroup("earth.SSS")) LoadGlobe();
    }

    bool UpdateAnimations(const Ogre::FrameEvent& event) override {
        if (m_pGlobe) m_pGlobe->roll(Ogre::Degree(kDegreesPerSecond * event.timeSinceLastFrame));
        return BaseApplication::UpdateAnimations(event);
    }

private:
    static constexpr float kDegreesPerSecond = 3.0f;

    void LoadGlobe() {
        CSceneLoader loader;
        loader.Load("earth.SSS", m_pSceneMgr);
        Ogre::SceneNode* root = m_pSceneMgr->getRootSceneNode();
        m_pGlobe = root->createChildSceneNode("StandInGlobe");
        for (const auto& [name, node] : loader.m_LoadedNodes) {
            if (node->getParent() != root) continue;
            root->removeChild(node);
            m_pGlobe->addChild(node);
        }
        // Seen from above 20 degrees north with the pole up; the sun lights
        // the globe from the left, so the night side shows on the right.
        Ogre::Vector3 eye;
        LatLongToPosition(eye, 20.0f, 60000.0f, 20.0f);
        Ogre::SceneNode* eyeNode = root->createChildSceneNode("StandInEye", eye);
        eyeNode->attachObject(m_pMainCamera);
        eyeNode->setFixedYawAxis(true, Ogre::Vector3::UNIT_Z);
        eyeNode->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
        m_pMainCamera->setFOVy(Ogre::Radian(0.8f));
        m_pMainCamera->setNearClipDistance(1000.0f);
        m_pMainCamera->setFarClipDistance(100000.0f);
        Ogre::Light* sun = m_pSceneMgr->createLight("StandInSun");
        sun->setType(Ogre::Light::LT_DIRECTIONAL);
        Ogre::SceneNode* sunNode = root->createChildSceneNode("StandInSun");
        sunNode->attachObject(sun);
        sunNode->setDirection(eyeNode->getOrientation().xAxis() * 0.8f - eye.normalisedCopy() * 0.6f, Ogre::Node::TS_WORLD);
        m_pSceneMgr->setAmbientLight(Ogre::ColourValue(0.08f, 0.08f, 0.1f));
    }

    Ogre::SceneNode* m_pGlobe = nullptr;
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
        bool started = false;
        try {
            started = scene->StartEngine(&options);
        } catch (const Ogre::Exception& e) {
            LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, e.getFullDescription().c_str()));
        } catch (const std::exception& e) {
            LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, e.what()));
        }
        if (!started) {
            // The log holds the reason; the exit status tells the caller.
            m_bStartFailed = true;
            PostClose(m_hWnd);
            return;
        }
        m_pScene = std::move(scene);
        CreateScreenText();
    }

    bool StartFailed() const { return m_bStartFailed; }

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

    std::unique_ptr<CEmptyScene> m_pScene;
    bool m_bStartFailed = false;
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
    const int result = app.Run();
    // A start that failed ends the program with a failure, whatever the window said.
    return app.StartFailed() ? EXIT_FAILURE : result;
}
