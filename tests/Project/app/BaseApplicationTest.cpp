// The engine start-up on windows of a private X server: OGRE made by the
// application itself, render windows wrapping our windows, the resource
// archive, viewports in the tuned background colour, the frame clock and an
// orderly shutdown.
#include "Engine/BaseApplication.h"

#include <Ogre.h>
#include <OgreOverlaySystem.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/EngineRecords.h"
#include "Engine/FrameClock.h"
#include "Engine/TextureFont.h"
#include "Engine/TextureText.h"
#include "Engine/CustomSceneManager.h"
#include "tests/Engine/FontFixtures.h"
#include "tests/support/OgreFixture.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

using namespace platform;
using testing_support::OgreLogCapture;
using testing_support::TempDir;

namespace {

class XServerEnvironment : public testing_support::PrivateXServerEnvironment {
public:
    // The screen of 1920 by 1200 at 24 bits has room for the widest window made below, 1281
    // pixels.
    XServerEnvironment() : PrivateXServerEnvironment("1920x1200x24") {}
    void SetUp() override {
        PrivateXServerEnvironment::SetUp();
        // Libraries unloaded before the leak check stay mapped, so that what
        // they keep at exit is reported under their names.
        const std::string plugins = ORBISLE_OGRE_PLUGIN_DIR;
        // RTLD_NODELETE keeps a library mapped even when its last user closes it. The handles are
        // not kept and the results not checked, so a library that can't be opened is passed over.
        for (const std::string& library : {plugins + "/RenderSystem_GL.so", plugins + "/Codec_FreeImage.so",
                                           std::string(ORBISLE_MESA_DRIVER)})
            dlopen(library.c_str(), RTLD_LAZY | RTLD_NODELETE);
    }
};
// Runs during static initialisation, before the tests start. googletest takes ownership of the
// environment, so it must not be deleted here; the variable exists only for the sake of its
// initialiser.
[[maybe_unused]] auto* const g_Environment = ::testing::AddGlobalTestEnvironment(new XServerEnvironment);

// The derived class as the scene controller would be: it loads the tuning
// file and makes the main camera.
class TestApp : public BaseApplication {
public:
    // StartEngine calls this once the resources are there. onBuild comes last, so a test's hook
    // already finds the tuning loaded and the main camera set. A scene that leaves m_pMainCamera
    // unset makes StartEngine throw, as the NoCamera case shows.
    void BuildScene() override {
        ++buildCalls;
        GetMainTuning().LoadFromFile("values.txt");
        m_pMainCamera = m_pSceneMgr->createCamera("MainCamera");
        if (onBuild) onBuild(*this);
    }
    // Counts first and then hands the event on, because the base class does the real frame step:
    // animations, calendar times and frame callbacks.
    bool frameStarted(const Ogre::FrameEvent& event) override {
        ++framesStarted;
        return BaseApplication::frameStarted(event);
    }

    using BaseApplication::m_AnimationSpeeds;

    int buildCalls = 0;
    int framesStarted = 0;
    std::function<void(TestApp&)> onBuild;
};

// Keeps the context of each call, so a test sees how often the callback ran and for which
// registration.
class CountingCallback : public BaseApplication::FrameCallback {
public:
    void OnFrameCallback(void* context) override {
        contexts.push_back(context);
        // Runs after the context is stored, so a callback that removes itself here still leaves
        // the entry for this call.
        if (onCall) onCall();
    }
    std::vector<void*> contexts;
    std::function<void()> onCall;
};

// The window class needs a procedure; these tests want nothing beyond the default handling.
LRESULT TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

// The colour of one pixel of the window's last frame, as 0xRRGGBB (the back
// buffer, which llvmpipe keeps as it was drawn after the swap).
std::uint32_t PixelOf(Ogre::RenderWindow* target, unsigned x, unsigned y) {
    // Copies the whole window, four bytes to a pixel and rows without padding, then picks one
    // pixel. In a window 320 wide, pixel (160, 120) starts at byte (120 * 320 + 160) * 4 = 154240.
    // PF_BYTE_RGBA fixes the order in memory as red, green, blue, alpha, and the alpha byte is
    // left out of the result.
    const unsigned w = target->getWidth(), h = target->getHeight();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4);
    Ogre::PixelBox box(w, h, 1, Ogre::PF_BYTE_RGBA, pixels.data());
    target->copyContentsToMemory(Ogre::Box(0, 0, w, h), box, Ogre::RenderTarget::FB_BACK);
    const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 4;
    return (static_cast<std::uint32_t>(pixels[at]) << 16) | (static_cast<std::uint32_t>(pixels[at + 1]) << 8) |
           pixels[at + 2];
}

// 0.25, 0.5, 0.75 of the fixture's tuning file, within one step of rounding.
::testing::AssertionResult IsFixtureBackground(std::uint32_t colour) {
    // 0.25, 0.5 and 0.75 of 255 are 63.75, 127.5 and 191.25, so a driver may store 63 or 64, 127
    // or 128, and 191. The tolerance of one accepts either rounding. Returning an AssertionResult
    // lets EXPECT_TRUE print the colour that was found.
    const int r = static_cast<int>(colour >> 16), g = static_cast<int>((colour >> 8) & 0xFF),
              b = static_cast<int>(colour & 0xFF);
    if (std::abs(r - 64) <= 1 && std::abs(g - 128) <= 1 && std::abs(b - 191) <= 1)
        return ::testing::AssertionSuccess();
    char text[16];
    std::snprintf(text, sizeof text, "%06X", colour);
    return ::testing::AssertionFailure() << "pixel is " << text << ", expected about 4080BF";
}

// Holds the log, the windows and the application of one test. A test calls MakeApp, sets what must
// be known before the start, calls StartEngine and then renders with PumpAndRender. The log
// manager exists before the application, so the engine finds one and leaves it in place when it
// shuts down.
class EngineStartup : public ::testing::Test {
protected:
    void SetUp() override {
        // The name must be the one MakeWindow passes to CreateWindowEx, and the class must be
        // registered before the first window is made.
        RegisterWindowClass("Direct3D Window", TestWindowProc);
        m_pLogManager = std::make_unique<Ogre::LogManager>();
        // The three flags make this the default log, keep it off the debugger output and suppress
        // the file. The lines reach the tests through the listener alone.
        m_pLogManager->createLog("engine-test.log", true, false, true)->addListener(&m_Log);
    }

    // The order matters: the application goes first because its render windows wrap the windows
    // destroyed next. IsWindow skips those a test has already destroyed, and the log manager is
    // null where a test removed it.
    void TearDown() override {
        m_pApp.reset();
        for (HWND window : m_Windows)
            if (IsWindow(window)) DestroyWindow(window);
        if (m_pLogManager) m_pLogManager->getDefaultLog()->removeListener(&m_Log);
    }

    HWND MakeWindow(int width, int height) {
        // Each window starts 40 pixels to the right of the one before: the first at 0, the second
        // at 40.
        const HWND window = CreateWindowEx(0, "Direct3D Window", L"engine test", WS_POPUP | WS_VISIBLE,
                                           static_cast<int>(m_Windows.size()) * 40, 0, width, height, 0);
        // An EXPECT and not an ASSERT, since ASSERT returns without a value and can't be used in a
        // function that returns a window.
        EXPECT_NE(window, 0u);
        m_Windows.push_back(window);
        return window;
    }

    // An application with one window record per size, on the fixture data.
    TestApp& MakeApp(const std::vector<std::pair<int, int>>& sizes, const std::string& dataPath = ORBISLE_ENGINE_DATA_DIR) {
        // make_unique builds the new application before the assignment destroys an earlier one. A
        // test that makes several must therefore reset m_pApp in between, so that two engines
        // don't overlap. The reference returned below is valid until that reset.
        m_pApp = std::make_unique<TestApp>();
        m_pApp->SetDataPath(dataPath);
        for (const auto& [w, h] : sizes) {
            RenderWindowRecord record;
            // The record only borrows the handle; m_Windows keeps it for TearDown.
            record.hWnd = MakeWindow(w, h);
            record.nWidth = static_cast<std::uint32_t>(w);
            record.nHeight = static_cast<std::uint32_t>(h);
            m_pApp->m_WindowRecords.push_back(record);
        }
        return *m_pApp;
    }

    // Declared first and so destroyed last: the capture outlives the log manager it listens to.
    OgreLogCapture m_Log;
    std::unique_ptr<Ogre::LogManager> m_pLogManager;
    std::unique_ptr<TestApp> m_pApp;
    std::vector<HWND> m_Windows;
};

// ---- start-up ----------------------------------------------------------------

TEST_F(EngineStartup, OneWindowComesUpInOrderAndRendersTheTunedBackground) {
    TestApp& app = MakeApp({{320, 240}});
    BaseApplication::Options options{{"values.txt", "values.txt"}, {"MapID", "Political"}};
    bool resourcesReadyAtBuild = false;
    // Must be set before StartEngine, which calls BuildScene. The material is known only once its
    // script has been parsed, so finding it here proves the order of the two steps.
    app.onBuild = [&](TestApp&) {
        resourcesReadyAtBuild = Ogre::MaterialManager::getSingleton().resourceExists("FixtureMaterial");
    };
    ASSERT_TRUE(app.StartEngine(&options));

    EXPECT_EQ(app.buildCalls, 1);
    EXPECT_TRUE(resourcesReadyAtBuild) << "the resource groups are initialised before the scene is built";
    EXPECT_EQ(app.GetOptions(), options);
    EXPECT_EQ(app.GetRoot()->getRenderSystem()->getName(), "OpenGL Rendering Subsystem");

    // Scene manager "Main" of our own type, with the application on the node "App".
    Ogre::SceneManager* scene = app.GetRoot()->getSceneManager("Main");
    ASSERT_EQ(scene, app.GetSceneManager());
    EXPECT_EQ(scene->getTypeName(), "CustomSceneManager");
    EXPECT_NE(dynamic_cast<CustomSceneManager*>(scene), nullptr);
    Ogre::SceneNode* node = scene->getSceneNode("App");
    // The node has no parent, so it hangs outside the tree under the root scene node.
    EXPECT_EQ(node->getParent(), nullptr);
    EXPECT_EQ(Ogre::any_cast<BaseApplication*>(node->getUserObjectBindings().getUserAny()), &app);
    EXPECT_EQ(Ogre::MovableObject::getDefaultVisibilityFlags(), 1u);
    EXPECT_EQ(Ogre::TextureManager::getSingleton().getDefaultNumMipmaps(), 1u);

    // The render window wraps our window; its viewport shows the main camera.
    const RenderWindowRecord& record = app.m_WindowRecords[0];
    ASSERT_NE(record.pRenderWindow, nullptr);
    EXPECT_EQ(record.pRenderWindow->getName(), "Korvex Window 01");
    EXPECT_EQ(record.pRenderWindow, app.GetMainRenderWindow());
    EXPECT_EQ(record.pCamera, app.GetMainCamera());
    ASSERT_EQ(record.pRenderWindow->getNumViewports(), 1u);
    Ogre::Viewport* viewport = record.pRenderWindow->getViewport(0);
    EXPECT_EQ(viewport, app.GetMainViewport());
    EXPECT_EQ(viewport->getCamera(), app.GetMainCamera());
    // Mask 3 is bits 0 and 1. Objects with the default flags of 1 pass it, because 1 & 3 is not
    // zero.
    EXPECT_EQ(viewport->getVisibilityMask(), 3u);
    EXPECT_FLOAT_EQ(app.GetMainCamera()->getAspectRatio(), 320.0f / 240.0f);
    // The height scale is the window height over 768, here 0.3125.
    EXPECT_FLOAT_EQ(app.GetHeightScale(), 240.0f / 768.0f);
    EXPECT_NE(GetFrameClock(), nullptr);
    EXPECT_NE(GetSkeletonTable(), nullptr);
    EXPECT_NE(GetNamedCallbacks(), nullptr);

    ASSERT_TRUE(app.PumpAndRender(true));
    EXPECT_EQ(app.framesStarted, 1);
    // The centre and two opposite corners together show that the viewport covers the whole window.
    EXPECT_TRUE(IsFixtureBackground(PixelOf(record.pRenderWindow, 160, 120)));
    EXPECT_TRUE(IsFixtureBackground(PixelOf(record.pRenderWindow, 0, 0)));
    EXPECT_TRUE(IsFixtureBackground(PixelOf(record.pRenderWindow, 319, 239)));
}

TEST_F(EngineStartup, FilesInTheCacheFolderNeverReplaceContent) {
    // A stray tuning file of another background, and a scene file, where the
    // program keeps its caches.
    TempDir cache;
    testing_support::ScopedEnv env("XDG_CACHE_HOME", cache.Path().string());
    // If this file were read in place of the archive's, the background would be pure red, FF0000,
    // and the pixel check at the end would fail.
    testing_support::WriteFile(cache.Path() / "orbisle3d" / "values.txt",
                               "BackgroundColor.r 1 0.01 <0, 1>\nBackgroundColor.g 0 0.01 <0, 1>\n"
                               "BackgroundColor.b 0 0.01 <0, 1>\n");
    testing_support::WriteFile(cache.Path() / "orbisle3d" / "stray.SSS", "");
    TestApp& app = MakeApp({{64, 64}});
    ASSERT_TRUE(app.StartEngine());
    // The second file checks the same thing by name: the cache folder must not be a resource
    // location of any group.
    EXPECT_FALSE(Ogre::ResourceGroupManager::getSingleton().resourceExistsInAnyGroup("stray.SSS"));
    ASSERT_TRUE(app.PumpAndRender(true));
    EXPECT_TRUE(IsFixtureBackground(PixelOf(app.GetMainRenderWindow(), 32, 32)));
}

TEST_F(EngineStartup, TwoWindowRecordsGetTheirOwnWindowsCamerasAndMasks) {
    TestApp& app = MakeApp({{320, 240}, {200, 100}});
    ASSERT_TRUE(app.StartEngine());

    const RenderWindowRecord& first = app.m_WindowRecords[0];
    const RenderWindowRecord& second = app.m_WindowRecords[1];
    ASSERT_NE(first.pRenderWindow, nullptr);
    ASSERT_NE(second.pRenderWindow, nullptr);
    EXPECT_EQ(first.pRenderWindow->getName(), "Korvex Window 01");
    EXPECT_EQ(second.pRenderWindow->getName(), "Korvex Window 02");
    EXPECT_EQ(app.GetMainRenderWindow(), first.pRenderWindow);

    EXPECT_EQ(first.pCamera, app.GetMainCamera());
    ASSERT_NE(second.pCamera, nullptr);
    // The camera number is the index of the record and the window number counts from one, so
    // "Window 02" goes with "Camera_01".
    EXPECT_EQ(second.pCamera->getName(), "Camera_01");
    EXPECT_TRUE(second.pCamera->getAutoAspectRatio());
    EXPECT_EQ(first.pRenderWindow->getViewport(0)->getVisibilityMask(), 3u);
    // Mask 5 is bits 0 and 2, against bits 0 and 1 for the first window. Bit 0 is shared, so
    // objects with default flags show in both windows, while bit 1 belongs to the first window
    // alone and bit 2 to the second.
    EXPECT_EQ(second.pRenderWindow->getViewport(0)->getVisibilityMask(), 5u);
    EXPECT_EQ(second.pRenderWindow->getViewport(0)->getCamera(), second.pCamera);
    // Aspect ratio and height scale are those of the last record.
    EXPECT_FLOAT_EQ(app.GetAspectRatio(), 2.0f);
    EXPECT_FLOAT_EQ(app.GetHeightScale(), 100.0f / 768.0f);
    // The main camera ends at 200 / 100 = 2 as well, although its own window is 320 by 240: the
    // records are handled in order and the last one decides.
    EXPECT_FLOAT_EQ(app.GetMainCamera()->getAspectRatio(), 2.0f);

    ASSERT_TRUE(app.PumpAndRender(true));
    EXPECT_TRUE(IsFixtureBackground(PixelOf(first.pRenderWindow, 160, 120)));
    EXPECT_TRUE(IsFixtureBackground(PixelOf(second.pRenderWindow, 100, 50)));

    // The aspect ratio goes to every camera of the scene manager.
    Ogre::Camera* extra = app.GetSceneManager()->createCamera("Extra");
    // "Extra" is made after the start and belongs to no window record, so it gets the new ratio
    // only if the call goes through the scene manager's cameras and not through the records.
    app.SetAspectRatio(1.25f);
    for (Ogre::Camera* camera : {app.GetMainCamera(), second.pCamera, extra})
        EXPECT_FLOAT_EQ(camera->getAspectRatio(), 1.25f) << camera->getName();
    EXPECT_FLOAT_EQ(app.GetAspectRatio(), 1.25f);
}

TEST_F(EngineStartup, ResourceLoadingIsLoggedByTheProgressListener) {
    TestApp& app = MakeApp({{64, 64}});
    ASSERT_TRUE(app.StartEngine());
    // Drops the lines of the start-up, so what is found below comes from this one load. The 1
    // after the group name is the resource count OGRE passes to the listener; the group holds just
    // the fixture material.
    m_Log.Clear();
    Ogre::ResourceGroupManager::getSingleton().loadResourceGroup(Ogre::RGN_DEFAULT);
    EXPECT_TRUE(m_Log.Contains("################### resourceGroupLoadStarted: General - 1"));
    EXPECT_TRUE(m_Log.Contains("############ resourceLoadStarted: FixtureMaterial"));
    EXPECT_TRUE(m_Log.Contains("########### resourceLoadEnded"));
    EXPECT_TRUE(m_Log.Contains("##################### resourceGroupLoadEnded: General"));
}

// ---- failures and shutdown ----------------------------------------------------

TEST_F(EngineStartup, MissingResourceArchiveFailsWithTheReasonAndLeavesNothingBehind) {
    TempDir empty;
    TestApp& app = MakeApp({{64, 64}}, empty.Path().string());
    // The application stays in m_pApp, half started, after the exception. The checks after the
    // reset show that its destructor also takes down an engine that never got as far as the scene.
    EXPECT_THROW(app.StartEngine(), Ogre::Exception);
    EXPECT_TRUE(m_Log.Contains("Resource archive " + empty.Path().string() + "/Resources.dat not found"));
    EXPECT_EQ(app.buildCalls, 0);

    m_pApp.reset();
    EXPECT_EQ(Ogre::Root::getSingletonPtr(), nullptr);
    EXPECT_EQ(Ogre::ResourceGroupManager::getSingletonPtr(), nullptr);
    // These three globals live and die with the engine: set after a successful start, null again
    // once the application is destroyed.
    EXPECT_EQ(GetFrameClock(), nullptr);
    EXPECT_EQ(GetSkeletonTable(), nullptr);
    EXPECT_EQ(GetNamedCallbacks(), nullptr);
    EXPECT_EQ(Ogre::LogManager::getSingletonPtr(), m_pLogManager.get()) << "the application's log stays";

    // The engine can be brought up again in the same process.
    TestApp& again = MakeApp({{64, 64}});
    ASSERT_TRUE(again.StartEngine());
    EXPECT_TRUE(again.PumpAndRender(true));
}

TEST_F(EngineStartup, WithoutALogManagerTheEngineMakesOneAndRemovesItAgain) {
    // The listener has to go while the log still exists. With m_pLogManager empty the OGRE
    // singleton is null, and TearDown skips its own removal.
    m_pLogManager->getDefaultLog()->removeListener(&m_Log);
    m_pLogManager.reset();
    TestApp& app = MakeApp({{64, 64}});
    ASSERT_TRUE(app.StartEngine());
    Ogre::LogManager* manager = Ogre::LogManager::getSingletonPtr();
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(manager->getDefaultLog(), nullptr);
    EXPECT_EQ(manager->getDefaultLog()->getName(), "");
    EXPECT_TRUE(app.PumpAndRender(true));
    m_pApp.reset();
    // A log manager the engine made goes with the application. In the case above, the one made by
    // the fixture stays.
    EXPECT_EQ(Ogre::LogManager::getSingletonPtr(), nullptr);
    EXPECT_EQ(Ogre::Root::getSingletonPtr(), nullptr);
}

TEST_F(EngineStartup, SceneWithoutAMainCameraIsReportedNotCrashed) {
    // Keeps the base class's BuildScene, which makes no main camera. The application is a local
    // object, so it is destroyed before TearDown destroys its window, the same order as with
    // m_pApp. Its record is filled by hand because MakeApp makes a TestApp.
    class NoCamera : public BaseApplication {
    } app;
    RenderWindowRecord record;
    record.hWnd = MakeWindow(64, 64);
    record.nWidth = record.nHeight = 64;
    app.m_WindowRecords.push_back(record);
    app.SetDataPath(ORBISLE_ENGINE_DATA_DIR);
    EXPECT_THROW(app.StartEngine(), Ogre::Exception);
}

TEST_F(EngineStartup, AWindowThatWentAwayStopsRenderingInsteadOfFailing) {
    TestApp& app = MakeApp({{128, 96}, {96, 64}});
    ASSERT_TRUE(app.StartEngine());
    ASSERT_TRUE(app.PumpAndRender(true));

    // A secondary window goes: the others go on.
    DestroyWindow(app.m_WindowRecords[1].hWnd);
    // Nothing tells the application about the loss; the pump has to find it. The result stays true
    // as long as the main window lives.
    EXPECT_TRUE(app.PumpAndRender(true));
    EXPECT_EQ(m_Log.Count("*** Window closed ***"), 1u);
    // The render window object is still there and may be asked, but it is no longer active.
    EXPECT_FALSE(app.m_WindowRecords[1].pRenderWindow->isActive());
    EXPECT_TRUE(IsFixtureBackground(PixelOf(app.m_WindowRecords[0].pRenderWindow, 64, 48)));

    // The main one goes: no frame is rendered any more.
    DestroyWindow(app.m_WindowRecords[0].hWnd);
    const int started = app.framesStarted;
    EXPECT_FALSE(app.PumpAndRender(true));
    EXPECT_FALSE(app.PumpAndRender(false));
    EXPECT_EQ(app.framesStarted, started);
    // One message for each lost window: the further PumpAndRender calls after a loss don't report
    // it again.
    EXPECT_EQ(m_Log.Count("*** Window closed ***"), 2u);
}

// ---- frames -------------------------------------------------------------------

TEST_F(EngineStartup, RenderingWithoutPumpDrawsButSendsNoFrameEvents) {
    TestApp& app = MakeApp({{96, 64}});
    ASSERT_TRUE(app.StartEngine());
    EXPECT_TRUE(app.PumpAndRender(false));
    EXPECT_EQ(app.framesStarted, 0);
    EXPECT_TRUE(IsFixtureBackground(PixelOf(app.GetMainRenderWindow(), 48, 32)));
    EXPECT_TRUE(app.PumpAndRender(true));
    EXPECT_EQ(app.framesStarted, 1);
}

TEST_F(EngineStartup, AResizedWindowIsPassedOnToItsRenderWindowAndTheMainCamera) {
    TestApp& app = MakeApp({{200, 100}});
    ASSERT_TRUE(app.StartEngine());
    ASSERT_TRUE(app.PumpAndRender(true));
    // The resize comes from another program, so the application learns of it only through the
    // pump, as with a change made by a window manager.
    ASSERT_EQ(testing_support::RunProgram({"xdotool", "windowsize", std::to_string(app.m_WindowRecords[0].hWnd),
                                           "300", "100"}),
              0);
    EXPECT_TRUE(app.PumpAndRender(true));
    EXPECT_EQ(m_Log.Count("*** Window resized ***"), 1u);
    EXPECT_EQ(app.GetMainRenderWindow()->getWidth(), 300u);
    EXPECT_FLOAT_EQ(app.GetMainCamera()->getAspectRatio(), 3.0f);
    // Column 299 lies outside the old width of 200, so the colour there shows that the drawn area
    // grew with the window.
    EXPECT_TRUE(IsFixtureBackground(PixelOf(app.GetMainRenderWindow(), 299, 50)));
}

// A stall (the monitor was off, the machine slept) adds no animation time and
// resets the calendar times.
TEST_F(EngineStartup, AFrameAfterAStallAdvancesTheFrameClockByNothing) {
    std::uint32_t milliseconds = 5000;
    // The clock reads the variable by reference, so time moves only where the test adds to it. It
    // is made before StartEngine, and the engine then works with this clock.
    CreateFrameClock([&milliseconds] { return milliseconds; });
    TestApp& app = MakeApp({{64, 64}});
    ASSERT_TRUE(app.StartEngine());
    FrameClock* clock = GetFrameClock();
    ASSERT_NE(clock, nullptr);

    Ogre::FrameEvent event{0.02f, 0.02f};
    // The clock source and the frame event are two separate inputs; each step moves both by the
    // same amount, here 20 milliseconds.
    milliseconds += 20;
    app.UpdateFrameClock(event);
    EXPECT_NEAR(clock->GetTime(), 0.02f, 1e-4f);
    EXPECT_NEAR(clock->GetFrameDelta(), 0.02f, 1e-4f);
    EXPECT_FLOAT_EQ(app.GetLastFrameTime(), 0.02f);

    milliseconds += 3000;
    event = {3.0f, 3.0f};
    const std::time_t before = std::time(nullptr);
    app.UpdateFrameClock(event);
    const std::time_t after = std::time(nullptr);
    // The three seconds leave no trace: the time stays at 0.02 and the delta is exactly zero,
    // which is why the next check compares without a tolerance.
    EXPECT_NEAR(clock->GetTime(), 0.02f, 1e-4f);
    EXPECT_EQ(clock->GetFrameDelta(), 0.0f);
    // The event said 3 seconds, but the stored frame time is cut to 0.1.
    EXPECT_FLOAT_EQ(app.GetLastFrameTime(), 0.1f);
    // Copies, because mktime takes a pointer to a structure it may rewrite.
    std::tm current = app.GetCurrentCalendarTime(), previous = app.GetPreviousCalendarTime();
    const std::time_t currentTime = std::mktime(&current), previousTime = std::mktime(&previous);
    EXPECT_EQ(currentTime - previousTime, 1);
    // After a stall the current time is set one second back and the previous one a second before
    // that. The two readings around the call bound it from both sides, so a second that ticks over
    // in between does no harm.
    EXPECT_GE(currentTime, before - 1);
    EXPECT_LE(currentTime, after - 1);

    // The next frame counts again from the stall on.
    milliseconds += 20;
    event = {0.02f, 0.02f};
    app.UpdateFrameClock(event);
    // 0.02 from before the stall plus 0.02 from this frame; a clock that had caught up would show
    // about 3.04.
    EXPECT_NEAR(clock->GetTime(), 0.04f, 1e-4f);
}

TEST_F(EngineStartup, BaseFrameStepAdvancesAnimationsAndRunsFrameCallbacks) {
    TestApp& app = MakeApp({{64, 64}});
    ASSERT_TRUE(app.StartEngine());
    Ogre::SceneManager* scene = app.GetSceneManager();
    scene->createAnimation("Spin", 4.0f);
    Ogre::AnimationState* state = scene->createAnimationState("Spin");
    state->setLoop(true);
    // With this entry each frame of 0.5 seconds moves the state by 1: to 1.0 after the first frame
    // and 2.0 after the second, both short of the length of 4, so the loop does not wrap.
    app.m_AnimationSpeeds["Spin"] = {state, 2.0f};

    CountingCallback kept, removed, selfRemoving;
    int contextA = 0, contextB = 0;
    app.AddFrameCallback(&contextA, &kept);
    app.AddFrameCallback(&contextA, &removed);
    app.AddFrameCallback(&contextB, &removed);
    app.AddFrameCallback(&contextB, &selfRemoving);
    // One call drops both registrations of this callback, whatever their context. The one for
    // contextA that belongs to kept must remain.
    app.RemoveFrameCallback(&removed);
    // The removal happens while the frame step is going through the callbacks, so that walk has to
    // cope with an entry vanishing under it. kept is still called in the next frame and
    // selfRemoving is not.
    selfRemoving.onCall = [&] { app.RemoveFrameCallback(&selfRemoving); };

    // Half a second of a two-second period of a four-second animation.
    EXPECT_TRUE(app.frameStarted(Ogre::FrameEvent{0.5f, 0.5f}));
    EXPECT_FLOAT_EQ(state->getTimePosition(), 1.0f);
    EXPECT_EQ(kept.contexts, std::vector<void*>{&contextA});
    EXPECT_TRUE(removed.contexts.empty());
    EXPECT_EQ(selfRemoving.contexts, std::vector<void*>{&contextB});
    std::tm current = app.GetCurrentCalendarTime(), previous = app.GetPreviousCalendarTime();
    EXPECT_EQ(std::mktime(&current), std::mktime(&previous)) << "the previous frame's time becomes this one's";

    EXPECT_TRUE(app.frameStarted(Ogre::FrameEvent{0.5f, 0.5f}));
    EXPECT_FLOAT_EQ(state->getTimePosition(), 2.0f);
    EXPECT_EQ(kept.contexts.size(), 2u);
    EXPECT_EQ(selfRemoving.contexts.size(), 1u);
}

TEST_F(EngineStartup, UIScaleFollowsTheMainWindowWidth) {
    // The rows sit on both sides of the limits, and a limit belongs to the narrower class: 640
    // still gives 1.5 and 641 gives 1.35, 1280 gives 1.1 and 1281 gives 1.0. The height stays at
    // 64, so the width alone decides.
    const struct {
        int width;
        float scale;
    } cases[] = {{320, 1.5f}, {640, 1.5f}, {641, 1.35f}, {800, 1.35f}, {1024, 1.2f}, {1280, 1.1f}, {1281, 1.0f}};
    for (const auto& c : cases) {
        TestApp& app = MakeApp({{c.width, 64}});
        ASSERT_TRUE(app.StartEngine());
        EXPECT_FLOAT_EQ(app.GetUIScale(), c.scale) << c.width;
        // Ends this engine before MakeApp builds the next application.
        m_pApp.reset();
    }
}

}  // namespace

// ---- fonts -------------------------------------------------------------------

TEST_F(EngineStartup, TheLanguageChoosesTheFontFiles) {
    // Four small fonts told apart by their line heights, beside the fixture's files.
    TempDir data;
    const std::filesystem::path content = data.Path() / "content";
    // BuildScene loads values.txt whatever the font, so the new archive has to carry the fixture's
    // files too.
    for (const char* name : {"values.txt", "Fixture.material"})
        testing_support::WriteFile(content / name,
                                   testing_support::ReadFile(std::filesystem::path(ORBISLE_FIXTURES_DIR) /
                                                             "engine_resources" / name));
    const std::pair<const char*, int> fonts[] = {
        {"UTF16Font.fnt", 11}, {"UTF16Font_italic.fnt", 12}, {"UTF16Font_ru.fnt", 13}, {"UTF16Font_italic_ru.fnt", 14}};
    for (const auto& [name, lineHeight] : fonts) {
        // The four files differ in the line height alone, so the height read back names the file
        // that was loaded.
        font_fixtures::FontFile font = font_fixtures::SmallFont();
        font.lineHeight = lineHeight;
        testing_support::WriteFile(content / name, font.Bytes());
    }
    // The -j option drops the folder names, which puts the files at the top level of the archive.
    // The file must be called Resources.dat in the data path, since that is what StartEngine
    // opens.
    std::vector<std::string> zip{"zip", "-q", "-j", (data.Path() / "Resources.dat").string()};
    for (const auto& entry : std::filesystem::directory_iterator(content)) zip.push_back(entry.path().string());
    ASSERT_EQ(testing_support::RunProgram(zip), 0);

    // Russian takes the files with the _ru suffix, for the outline texture too. The other three
    // languages share the plain ones.
    const struct {
        const char* language;
        int regular, italic;
        const char* outline;
    } cases[] = {{"ru", 13, 14, "Outline_ru.tga"}, {"de", 11, 12, "Outline.tga"}, {"fr", 11, 12, "Outline.tga"},
                 {"en", 11, 12, "Outline.tga"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        TestApp& app = MakeApp({{64, 64}}, data.Path().string());
        // Has to come before StartEngine, which loads the fonts.
        app.SetLanguage(c.language);
        ASSERT_TRUE(app.StartEngine());
        ASSERT_NE(app.GetRegularFont(), nullptr);
        ASSERT_NE(app.GetItalicFont(), nullptr);
        EXPECT_EQ(app.GetRegularFont()->GetLineHeight(), c.regular);
        EXPECT_EQ(app.GetItalicFont()->GetLineHeight(), c.italic);
        EXPECT_EQ(app.GetRegularFont()->GetOutlineTextureName(), c.outline);

        // The screen text is on the regular font and holds a frame's texts for that frame only.
        ASSERT_NE(app.GetScreenText(), nullptr);
        EXPECT_EQ(app.GetScreenText()->GetFont(), app.GetRegularFont());
        app.GetScreenText()->AddText(1, 1, std::wstring(L"AB"), Ogre::ColourValue::White);
        ASSERT_TRUE(app.PumpAndRender(true));
        EXPECT_TRUE(app.GetScreenText()->GetItems().empty());
        m_pApp.reset();  // one root at a time
    }
}
