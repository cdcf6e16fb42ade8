// Set-up of the scene controller tests that run frames without a built scene:
// the controller on the test's scene manager with its real cameras, and a
// frame clock whose time and frame step the tests set by hand.
#pragma once

#include "Engine/FrameClock.h"
#include "Engine/PowerManager.h"
#include "Engine/TextureFont.h"
#include "Project/earth/Earth.h"
#include "tests/support/EarthTestAccess.h"
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>

#include <memory>
#include <string>

namespace earth_tests {

// The scene controller with its protected steps within reach.
class TestEarth : public CEarth {
public:
    using CEarth::CreateCameras;
    using CEarth::CreateStarrySky;
    using CEarth::InitTuning;
    using CEarth::UpdateFrame;
    using CEarth::UpdateStarrySky;
    using CEarth::UpdateObjectGroups;

    void UseSceneManager(Ogre::SceneManager* sceneManager) { m_pSceneMgr = sceneManager; }
    void UseCamera(Ogre::Camera* camera) { m_pMainCamera = camera; }
    void UseViewport(Ogre::Viewport* viewport) { m_pMainViewport = viewport; }
    void UseFonts() {
        m_pRegularFont = std::make_unique<TextureFont>();
        m_pItalicFont = std::make_unique<TextureFont>();
    }
    TextureFont* RegularFont() const { return m_pRegularFont.get(); }
    TextureFont* ItalicFont() const { return m_pItalicFont.get(); }
    TuningControl& Tuning() { return m_TuningControl; }
    void UseThemeTuning(std::unique_ptr<TuningControl> theme) { m_pThemeTuning = std::move(theme); }

    // The application's clock and start-up fade-in.
    void SetElapsedSeconds(float seconds) { m_fElapsedSeconds = seconds; }
    void StartFadeIn(float at) {
        m_bFadeIn = true;
        m_fFadeInStart = at;
    }
    bool IsFadingIn() const { return m_bFadeIn; }

    bool Frame() { return UpdateFrame(Ogre::FrameEvent{}); }

    CStarrySky* Sky() const { return Inside(*this).StarrySky().get(); }
    float SimpleAtmosphereAlpha() const { return Inside(*this).SimpleAtmosphereAlpha(); }
    void UseThemeName(const std::string& name) { Inside(*this).ThemeName() = name; }
};

// The engine camera, the orbit camera (zoom stops 0.5, 1, 3) and the
// automatic view around a globe of radius 6400, the orbit camera current.
inline void BuildTestCameras(TestEarth& earth) {
    TuningControl& tuning = earth.Tuning();
    tuning.SetParameter("EarthRadius", 6400.0f);
    tuning.SetParameter("Camera.Earth.ObjectRadius", 6400.0f);
    tuning.SetParameter("Camera.Earth.FOV", 0.8f);
    tuning.SetParameter("Camera.Earth.Scale.Min", 0.5f);
    tuning.SetParameter("Camera.Earth.Scale.Mid", 1.0f);
    tuning.SetParameter("Camera.Earth.Scale.Max", 3.0f);
    earth.CreateCameras();
}

// The scene controller on the test's engine: its root, scene manager, window
// and viewport, which it borrows and hands back untouched.
class EarthOnTestEngine : public CEarth {
public:
    EarthOnTestEngine(Ogre::SceneManager* sceneManager, Ogre::RenderWindow* window, Ogre::Viewport* viewport,
                      const Options& options) {
        m_pRoot.reset(Ogre::Root::getSingletonPtr());  // borrowed: released unowned below
        m_pTimer = m_pRoot->getTimer();
        m_pSceneMgr = sceneManager;
        m_pMainRenderWindow = window;
        m_pMainViewport = viewport;
        m_Options = options;
    }
    ~EarthOnTestEngine() override { (void)m_pRoot.release(); }

    void Build() { BuildScene(); }
    Ogre::Camera* Camera() const { return m_pMainCamera; }
    bool FadeIn() const { return m_bFadeIn; }
    void RequestStop() { m_bStopRequested = true; }
    TuningControl* ThemeTuning() const { return m_pThemeTuning.get(); }
};

class EarthFrameTest : public testing_support::OgreTest {
protected:
    void SetUp() override {
        OgreTest::SetUp();
        if (!GetPowerManager()) CreatePowerManager();
        RenewEarth();
    }

    // A fresh controller with a tree of its own.
    void RenewEarth() {
        // The controller takes the frame clock with it.
        m_Earth.reset();
        CreateFrameClock([] { return 0u; });
        m_Earth = std::make_unique<TestEarth>();
        m_Earth->UseSceneManager(SceneManager());
        // The fog reads the orbit radius once a process: every test agrees.
        m_Earth->Tuning().SetParameter("Camera.Earth.OrbitRadius", kOrbitRadius);
    }
    void TearDown() override {
        m_Earth.reset();
        DestroyFrameClock();
        OgreTest::TearDown();
    }

    // The engine camera, the orbit camera (zoom stops 0.5, 1, 3) and the
    // automatic view, the orbit camera current.
    void BuildCameras() { BuildTestCameras(*m_Earth); }

    // Places the frame clock at a time, with the step of the last frame.
    static void SetClock(float time, float step) {
        GetFrameClock()->SetTime(time);
        GetFrameClock()->SetFrameDelta(step);
    }

    static constexpr float kOrbitRadius = 30000.0f;
    std::unique_ptr<TestEarth> m_Earth;
};

}  // namespace earth_tests
