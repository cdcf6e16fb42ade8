// OGRE fixtures shared by the test suites.
//
// One OGRE root exists per test program, made on first use and deleted when
// the program ends. Derive tests from OgreTest (label "ogre": no render system,
// a default hardware buffer manager) or RenderTest (label "render": the GL
// render system with a small window on the X display); a program uses one kind.
//
// Every test gets a fresh scene manager "Main", a resource group "Test" and an
// empty folder to write resources into; the log lines of the test are kept.
#pragma once

#include "tests/support/OgreLogCapture.h"
#include "tests/support/TestSupport.h"

#include <OgreColourValue.h>
#include <OgreImage.h>
#include <OgreLog.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Ogre {
class Camera;
class DefaultHardwareBufferManager;
class LogManager;
class Entity;
class RenderWindow;
class Root;
class SceneManager;
class Viewport;
}  // namespace Ogre

namespace testing_support {

enum class OgreMode { Headless, Render };

// The process-wide OGRE root of a test program.
class OgreHarness {
public:
    // Makes the root on first use. Asking for the other mode later fails.
    static OgreHarness& Get(OgreMode mode);
    // Deletes the root, if one was made.
    static void Shutdown();

    OgreMode Mode() const { return m_Mode; }
    Ogre::Root& Root() { return *m_pRoot; }
    OgreLogCapture& Log() { return m_Log; }
    // The render window; null in the headless mode.
    Ogre::RenderWindow* Window() { return m_pWindow; }

    ~OgreHarness();

private:
    explicit OgreHarness(OgreMode mode);
    void Start();

    OgreMode m_Mode;
    OgreLogCapture m_Log;
    // Deleted in reverse order: the root, its buffer manager, then the log.
    std::unique_ptr<Ogre::LogManager> m_pLogManager;
    std::unique_ptr<Ogre::DefaultHardwareBufferManager> m_pBufferManager;
    std::unique_ptr<Ogre::Root> m_pRoot;
    Ogre::RenderWindow* m_pWindow = nullptr;
};

// For suites of plain tests that need the headless root: register it with
// ::testing::AddGlobalTestEnvironment and the root exists before the first test.
class HeadlessRootEnvironment : public ::testing::Environment {
public:
    void SetUp() override { OgreHarness::Get(OgreMode::Headless); }
};

// A test with OGRE and no window.
class OgreTest : public ::testing::Test {
public:
    static constexpr const char* kGroup = "Test";

protected:
    explicit OgreTest(OgreMode mode = OgreMode::Headless) : m_Mode(mode) {}

    void SetUp() override;
    void TearDown() override;

    Ogre::Root& Root() { return m_pHarness->Root(); }
    Ogre::SceneManager* SceneManager() { return m_pSceneManager; }
    OgreLogCapture& Log() { return m_pHarness->Log(); }

    // The test's resource folder (empty at the start).
    const std::filesystem::path& ResourceDir() const { return m_Resources.Path(); }
    // Writes a file into the resource folder.
    void WriteResource(const std::string& name, const std::string& content);
    // Adds the resource folder to the group "Test" as a FileSystem location and
    // initialises the group (parsing the scripts it holds). Write first.
    void MountResources();
    // Makes a zip archive holding the files (name -> content) in a folder of
    // its own, with the zip tool; returns its path.
    std::filesystem::path MakeZip(const std::string& zipName, const std::map<std::string, std::string>& files);
    // Adds a zip archive to the group "Test" (archive type "Zip").
    void MountZip(const std::filesystem::path& zip);

    // An entity on a one-triangle mesh of its own, attached to node when given.
    Ogre::Entity* CreateEntity(const std::string& name, Ogre::SceneNode* node = nullptr);

private:
    OgreMode m_Mode;
    OgreHarness* m_pHarness = nullptr;
    Ogre::SceneManager* m_pSceneManager = nullptr;
    TempDir m_Resources;
    TempDir m_Archives;
};

// A test that renders into the harness window through a camera of its own.
class RenderTest : public OgreTest {
protected:
    RenderTest() : OgreTest(OgreMode::Render) {}

    void SetUp() override;
    void TearDown() override;

    Ogre::RenderWindow* Window();
    Ogre::Camera* Camera() { return m_pCamera; }
    Ogre::Viewport* Viewport() { return m_pViewport; }

    // Renders one frame and reads the window's pixels back.
    Ogre::Image RenderFrame();
    // The colour of one pixel of a read-back frame.
    static Ogre::ColourValue PixelAt(const Ogre::Image& image, size_t x, size_t y);
    // Success when the colours differ by at most tolerance in every channel
    // (alpha ignored); the failure message shows both.
    static ::testing::AssertionResult ColourNear(const Ogre::ColourValue& actual, const Ogre::ColourValue& expected,
                                                 float tolerance = 0.02f);

private:
    Ogre::Camera* m_pCamera = nullptr;
    Ogre::Viewport* m_pViewport = nullptr;
};

}  // namespace testing_support

// Prints colours in assertion messages.
namespace Ogre {
void PrintTo(const ColourValue& colour, std::ostream* out);
}
