/*
 * Keeps one OGRE root for the whole test program and gives each test a clean scene on top of it.
 * The first SetUp makes the harness through Get, later tests reuse it, and a gtest environment
 * deletes it after the last test. Per-test state is the scene manager, the resource group and, for
 * render tests, a camera and viewport; TearDown must remove these because the root and window
 * outlive the test and their names are used again. Render tests draw into the harness window, read
 * the pixels back and compare colours.
 */
#include "tests/support/OgreFixture.h"

#include <OgreCamera.h>
#include <OgreDefaultHardwareBufferManager.h>
#include <OgreEntity.h>
#include <OgreLogManager.h>
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreRenderSystem.h>
#include <OgreRenderWindow.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>

#include "Engine/OgreLogSink.h"
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreViewport.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace testing_support {

namespace {

// A function-local static is made on first call, so it does not depend on the order in which
// globals of different files are initialised.
std::unique_ptr<OgreHarness>& HarnessInstance() {
    static std::unique_ptr<OgreHarness> instance;
    return instance;
}

// Deletes the root when the test program ends, while gtest still runs.
class OgreHarnessEnvironment : public ::testing::Environment {
public:
    void TearDown() override { OgreHarness::Shutdown(); }
};

// Registered during static initialisation, before gtest runs its tests, so linking this code in is
// enough. gtest takes ownership of the environment object; the variable exists just to run the
// call.
[[maybe_unused]] ::testing::Environment* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new OgreHarnessEnvironment);

}  // namespace

// ---------------------------------------------------------------------------

OgreHarness& OgreHarness::Get(OgreMode mode) {
    auto& instance = HarnessInstance();
    // If the constructor throws, reset is not reached and the instance stays null. The constructor
    // is private, which rules out make_unique.
    if (!instance) instance.reset(new OgreHarness(mode));
    // A fresh harness always passes this check. It fails when, say, a RenderTest runs after an
    // OgreTest has already made the headless root.
    if (instance->Mode() != mode) throw std::logic_error("one test program uses one kind of OGRE fixture");
    return *instance;
}

void OgreHarness::Shutdown() { HarnessInstance().reset(); }

// When Start throws, the members made so far go with the half-made harness,
// so that the next test can try again and fail with the same message.
OgreHarness::OgreHarness(OgreMode mode) : m_Mode(mode) { Start(); }

void OgreHarness::Start() {
    InstallOgreLogSink();
    // The log manager has to exist before the root, which otherwise makes one of its own. The log
    // is the default one, with debugger output off and file output suppressed, so its lines are
    // seen through listeners such as m_Log.
    m_pLogManager = std::make_unique<Ogre::LogManager>();
    Ogre::Log* log = m_pLogManager->createLog("orbisle-test.log", true, false, true);
    log->addListener(&m_Log);
    m_pRoot = std::make_unique<Ogre::Root>("", "", "");

    if (m_Mode == OgreMode::Headless) {
        // Without a render system nothing else supplies the hardware buffers that meshes need.
        // Initialising the material manager creates the built-in materials, among them the
        // BaseWhiteNoLighting used by CreateEntity.
        m_pBufferManager = std::make_unique<Ogre::DefaultHardwareBufferManager>();
        Ogre::MaterialManager::getSingleton().initialise();
        return;
    }

    if (!std::getenv("DISPLAY")) throw std::runtime_error("render tests need an X display (run them under xvfb-run)");
    const std::string plugins = ORBISLE_OGRE_PLUGIN_DIR;
    // Libraries that are unloaded before the leak check stay mapped, so that
    // what they keep at exit is reported under their names.
    for (const std::string& library : {plugins + "/RenderSystem_GL.so", plugins + "/Codec_FreeImage.so",
                                       std::string(ORBISLE_MESA_DRIVER)})
        dlopen(library.c_str(), RTLD_LAZY | RTLD_NODELETE);
    m_pRoot->loadPlugin(plugins + "/RenderSystem_GL");
    m_pRoot->loadPlugin(plugins + "/Codec_FreeImage");
    // The render system is registered under this name by the plugin loaded above, so the lookup
    // has to follow loadPlugin.
    Ogre::RenderSystem* system = m_pRoot->getRenderSystemByName("OpenGL Rendering Subsystem");
    if (!system) throw std::runtime_error("RenderSystem_GL is not available");
    m_pRoot->setRenderSystem(system);
    // False means no automatic window; the one below is made by hand with its own size and
    // options.
    m_pRoot->initialise(false);
    Ogre::NameValuePairList options;
    options["vsync"] = "false";
    // Without multisampling, edge pixels are not blended, which keeps read-back colours
    // predictable.
    options["FSAA"] = "0";
    m_pWindow = m_pRoot->createRenderWindow("Orbisle test", 64, 64, false, &options);
    m_pWindow->setActive(true);
}

// Defined here because the header only forward-declares the OGRE classes, and unique_ptr needs the
// complete types to delete them.
OgreHarness::~OgreHarness() = default;

// ---------------------------------------------------------------------------

void OgreTest::SetUp() {
    m_pHarness = &OgreHarness::Get(m_Mode);
    // The log lives as long as the harness, so lines of earlier tests are cleared before this
    // test's scene manager and group are made.
    m_pHarness->Log().Clear();
    m_pSceneManager = Root().createSceneManager(Ogre::DefaultSceneManagerFactory::FACTORY_TYPE_NAME, "Main");
    Ogre::ResourceGroupManager::getSingleton().createResourceGroup(kGroup);
}

void OgreTest::TearDown() {
    // gtest calls TearDown even when SetUp threw. If Get failed there is no harness, and Root()
    // would dereference null.
    if (!m_pHarness) return;
    // The scene goes before the group, since its entities use meshes that CreateEntity puts into
    // that group.
    if (m_pSceneManager) Root().destroySceneManager(m_pSceneManager);
    m_pSceneManager = nullptr;
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    if (groups.resourceGroupExists(kGroup)) groups.destroyResourceGroup(kGroup);
}

void OgreTest::WriteResource(const std::string& name, const std::string& content) {
    WriteFile(ResourceDir() / name, content);
}

void OgreTest::MountResources() {
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.addResourceLocation(ResourceDir().string(), "FileSystem", kGroup);
    groups.initialiseResourceGroup(kGroup);
}

std::filesystem::path OgreTest::MakeZip(const std::string& zipName, const std::map<std::string, std::string>& files) {
    // The files are written beside the archive, not into the resource folder, so they can be
    // reached through the zip alone.
    const std::filesystem::path content = m_Archives.Path() / (zipName + ".content");
    std::vector<std::string> args{"zip", "-q", "-r", (m_Archives.Path() / zipName).string()};
    for (const auto& [name, text] : files) {
        WriteFile(content / name, text);
        // Names are added relative to the content folder, where zip runs, so an entry is stored as
        // "a/b.txt" without the temporary path. zip adds to an archive that already exists, so
        // reusing a zipName in one test keeps the old entries.
        args.push_back(name);
    }
    if (RunProgram(args, content) != 0) throw std::runtime_error("zip failed for " + zipName);
    return m_Archives.Path() / zipName;
}

void OgreTest::MountZip(const std::filesystem::path& zip) {
    // This adds a location without initialising the group. Call it before MountResources if
    // scripts inside the archive are to be parsed.
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(zip.string(), "Zip", kGroup);
}

Ogre::Entity* OgreTest::CreateEntity(const std::string& name, Ogre::SceneNode* node) {
    // A unit quad in the XY plane facing +Z.
    Ogre::ManualObject* quad = m_pSceneManager->createManualObject(name + "_builder");
    // The corners run from -1 to 1, so the square is two units wide. quad() turns the four
    // vertices into two triangles, counter-clockwise seen from +Z, which makes that the front
    // side.
    quad->begin("BaseWhiteNoLighting", Ogre::RenderOperation::OT_TRIANGLE_LIST, Ogre::RGN_DEFAULT);
    quad->position(-1, -1, 0);
    quad->textureCoord(0, 1);
    quad->position(1, -1, 0);
    quad->textureCoord(1, 1);
    quad->position(1, 1, 0);
    quad->textureCoord(1, 0);
    quad->position(-1, 1, 0);
    quad->textureCoord(0, 0);
    quad->quad(0, 1, 2, 3);
    quad->end();
    // The mesh holds its own copy of the geometry, so the builder object can be destroyed at once.
    // Mesh and entity names derive from name, which must therefore be unique within a test.
    Ogre::MeshPtr mesh = quad->convertToMesh(name + "_testmesh", kGroup);
    m_pSceneManager->destroyManualObject(quad);
    Ogre::Entity* entity = m_pSceneManager->createEntity(name, mesh);
    if (node) node->attachObject(entity);
    return entity;
}

// ---------------------------------------------------------------------------

void RenderTest::SetUp() {
    OgreTest::SetUp();
    m_pCamera = SceneManager()->createCamera("TestCamera");
    m_pCamera->setNearClipDistance(0.1f);
    m_pCamera->setFarClipDistance(100.0f);
    // At distance 2 a 90 degree view spans 2 * tan(45) = 2 units each way at z = 0. On the 64
    // pixel window that is 16 pixels per unit, so a CreateEntity quad at the origin covers columns
    // 16 to 47.
    m_pCamera->setFOVy(Ogre::Degree(90));
    m_pCamera->setAspectRatio(1.0f);
    Ogre::SceneNode* node = SceneManager()->getRootSceneNode()->createChildSceneNode("TestCameraNode");
    node->setPosition(0, 0, 2);
    node->attachObject(m_pCamera);
    m_pViewport = Window()->addViewport(m_pCamera);
    m_pViewport->setBackgroundColour(Ogre::ColourValue::Black);
}

void RenderTest::TearDown() {
    // The viewport refers to the camera, which the scene manager owns, so it goes before the base
    // class destroys the scene. Testing m_pViewport also avoids calling Window() after a failed
    // SetUp, which would try to start the harness again.
    if (m_pViewport) Window()->removeAllViewports();
    m_pViewport = nullptr;
    m_pCamera = nullptr;
    OgreTest::TearDown();
}

Ogre::RenderWindow* RenderTest::Window() { return OgreHarness::Get(OgreMode::Render).Window(); }

Ogre::Image RenderTest::RenderFrame() {
    // A whole frame with its listeners, but the back buffer is read before
    // the swap: what a buffer holds after a swap is undefined.
    Ogre::RenderWindow* window = Window();
    Ogre::Root& root = Root();
    // The frame events are fired by hand in the order of a normal OGRE frame. Their results are
    // ignored, so a listener returning false does not stop the frame.
    root._fireFrameStarted();
    // False leaves out the buffer swap, which follows below once the pixels are copied.
    window->update(false);
    root._fireFrameRenderingQueued();
    Ogre::Image image;
    image.create(Ogre::PF_BYTE_RGBA, window->getWidth(), window->getHeight());
    window->copyContentsToMemory(Ogre::Box(0, 0, window->getWidth(), window->getHeight()), image.getPixelBox(),
                                 Ogre::RenderTarget::FB_BACK);
    window->swapBuffers();
    root._fireFrameEnded();
    return image;
}

Ogre::ColourValue RenderTest::PixelAt(const Ogre::Image& image, size_t x, size_t y) {
    return image.getColourAt(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0);
}

::testing::AssertionResult RenderTest::ColourNear(const Ogre::ColourValue& actual, const Ogre::ColourValue& expected,
                                                 float tolerance) {
    // The limit is inclusive and channels run from 0 to 1: the default 0.02 allows 0.02 * 255 =
    // 5.1, so five steps of an 8-bit channel pass and six fail.
    if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour (" << actual.r << ", " << actual.g << ", " << actual.b
                                         << ") is not near (" << expected.r << ", " << expected.g << ", "
                                         << expected.b << ")";
}

}  // namespace testing_support

namespace Ogre {
// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ColourValue.
void PrintTo(const ColourValue& colour, std::ostream* out) {
    *out << "(" << colour.r << ", " << colour.g << ", " << colour.b << ", " << colour.a << ")";
}
}  // namespace Ogre
