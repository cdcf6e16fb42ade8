#include "Engine/BaseApplication.h"

#include <OgreCamera.h>
#include <OgreDataStream.h>
#include <OgreException.h>
#include <OgreGpuProgramManager.h>
#include <OgreLogManager.h>
#include <OgreMovableObject.h>
#include <OgreOverlaySystem.h>
#include <OgreRenderSystem.h>
#include <OgreRenderWindow.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTextureManager.h>
#include <OgreTimer.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <optional>
#include <system_error>

#include "Engine/ContentError.h"
#include "Engine/DisplayError.h"
#include "Engine/DeviceInfo.h"
#include "Engine/EngineRecords.h"
#include "Engine/FrameClock.h"
#include "Engine/Log.h"
#include "Engine/MipChain.h"
#include "Engine/NodeAnimation.h"
#include "Engine/OgreLogSink.h"
#include "Engine/SceneLoader.h"
#include "Engine/TextureFont.h"
#include "Engine/TextureText.h"
#include "Engine/CustomSceneManager.h"
#include "desktop/Text.h"
#include "platform/Display.h"
#include "platform/Random.h"
#include "platform/Resources.h"

#ifndef ORBISLE_OGRE_PLUGIN_DIR
#define ORBISLE_OGRE_PLUGIN_DIR "."
#endif

namespace {

std::tm LocalTime(std::time_t time) {
    std::tm result{};
    localtime_r(&time, &result);
    return result;
}

}  // namespace

BaseApplication::BaseApplication() {
    InstallOgreLogSink();
    SetTuningControl(&m_TuningControl);
    platform::SeedRandom15(static_cast<std::uint32_t>(std::time(nullptr)));
    CreateNamedCallbacks();
}

BaseApplication::~BaseApplication() {
    // The links point into the tree, which goes with this object.
    ClearAllParameterLinks();

    // The texts and fonts hold meshes and textures of the root's managers.
    m_pScreenText.reset();
    m_pRegularFont.reset();
    m_pItalicFont.reset();

    DestroyNamedCallbacks();
    DestroySkeletonTable();
    DestroyFrameClock();

    if (m_pRoot) {
        m_pRoot->removeFrameListener(this);
        if (m_pSceneMgr && m_pOverlaySystem) m_pSceneMgr->removeRenderQueueListener(m_pOverlaySystem.get());
        if (m_bListenerAdded)
            Ogre::ResourceGroupManager::getSingleton().removeResourceGroupListener(&m_ProgressListener);
    }
    // The overlays hold fonts and materials that the root's managers own.
    m_pOverlaySystem.reset();
    // The codec plug-in goes with the root: its codecs are put back first.
    m_pProcessorMipmaps.reset();
    // Deleting the root closes the render windows (not our windows), destroys
    // the scene managers through their factories and unloads the plug-ins.
    m_pRoot.reset();
    m_pSceneManagerFactory.reset();
    m_pLogManager = nullptr;
    m_pOwnLogManager.reset();
}

bool BaseApplication::frameStarted(const Ogre::FrameEvent& event) {
    UpdateFrameClock(event);
    return UpdateAnimations(event);
}

bool BaseApplication::frameRenderingQueued(const Ogre::FrameEvent& /*event*/) {
    return !(m_pMainRenderWindow && m_pMainRenderWindow->isClosed());
}

bool BaseApplication::frameEnded(const Ogre::FrameEvent& /*event*/) { return true; }

bool BaseApplication::StartEngine(const Options* options) {
    if (options) m_Options = *options;
    try {
        return InitEngine();
    } catch (const DamagedContentError&) {
        throw;  // the caller tells the user, and logs the reason once
    } catch (const DisplayUnusableError&) {
        throw;  // likewise
    } catch (const Ogre::Exception& e) {
        // The caller ends the start-up; the log keeps the reason.
        LogMessage(FormatString("%s: %s", __PRETTY_FUNCTION__, e.getFullDescription().c_str()));
        throw;
    }
}

void BaseApplication::SetDataPath(const std::string& path) {
    m_strDataPath = path;
    m_strResourceFolder = path + "/";
}

void BaseApplication::SetLanguage(const std::string& code) { m_strLanguage = code; }

void BaseApplication::SetAspectRatio(float ratio) {
    m_fAspectRatio = ratio;
    if (!m_pSceneMgr) return;
    for (const auto& entry : m_pSceneMgr->getCameras()) entry.second->setAspectRatio(ratio);
}

void BaseApplication::ResetTimers() {
    const std::time_t now = std::time(nullptr);
    m_CurrentTime = LocalTime(now - 1);
    m_PreviousTime = LocalTime(now - 2);
    m_fLastFrameTime = 0.1f;
    if (m_fElapsedSeconds < m_fTimeMark) m_fTimeMark = m_fElapsedSeconds - 10.0f;
}

void BaseApplication::AddFrameCallback(void* context, FrameCallback* object) {
    m_FrameCallbacks.emplace_back(context, object);
}

void BaseApplication::RemoveFrameCallback(FrameCallback* object) {
    std::erase_if(m_FrameCallbacks, [object](const auto& entry) { return entry.second == object; });
}

void BaseApplication::AddNodeModifier(Ogre::SceneNode* node, ObjectModifier* modifier) {
    m_ModifiedNodes.emplace_back(node, modifier);
}

void BaseApplication::RemoveNodeModifier(ObjectModifier* modifier) {
    std::erase_if(m_ModifiedNodes, [modifier](const auto& entry) { return entry.second == modifier; });
}

float BaseApplication::GetUIScale() {
    if (!m_pMainRenderWindow) return 1.0f;
    const unsigned width = m_pMainRenderWindow->getWidth();
    if (width <= 640) return 1.5f;
    if (width <= 800) return 1.35f;
    if (width <= 1024) return 1.2f;
    if (width <= 1280) return 1.1f;
    return 1.0f;
}

bool BaseApplication::InitEngine() {
    // Log: the application's, else one of our own without a file.
    m_pLogManager = Ogre::LogManager::getSingletonPtr();
    if (!m_pLogManager) {
        m_pOwnLogManager = std::make_unique<Ogre::LogManager>();
        m_pLogManager = m_pOwnLogManager.get();
    }
    if (!m_pLogManager->getDefaultLog()) m_pLogManager->createLog("", true, false, true);

    // OGRE's GL support renders over the X connection of a context current
    // when it starts: offered the program's own, it shares the GL driver
    // screen already made there rather than making a second one. The offer
    // ends once the render windows have their own contexts.
    std::optional<platform::SharedGLConnectionOffer> sharedConnection(std::in_place);

    // Root, overlays, image codecs and the render system.
    m_pRoot = std::make_unique<Ogre::Root>("", "", "");
    m_pOverlaySystem = std::make_unique<Ogre::OverlaySystem>();
    const std::string pluginDir = ORBISLE_OGRE_PLUGIN_DIR;
    for (const char* plugin : {"/Codec_FreeImage", "/RenderSystem_GL"}) {
        m_pRoot->loadPlugin(pluginDir + plugin);
        m_Plugins.push_back(pluginDir + plugin);
    }
    // Pictures decoded for the textures of scripts carry their smaller levels.
    m_pProcessorMipmaps = std::make_unique<ProcessorMipmaps>();
    // Without a render system none is set, and the window creation reports it.
    const Ogre::RenderSystemList& renderers = m_pRoot->getAvailableRenderers();
    if (!renderers.empty()) m_pRoot->setRenderSystem(renderers.front());

    CreateRenderWindows();
    sharedConnection.reset();
    CSceneLoader::UseCompressedTextures(DeviceInfo::Get().compressedTextures);

    // Compiled shaders built into the program, when there are any.
    const auto cache = platform::FindResourceData(kShaderCacheResourceId);
    if (!cache.empty()) {
        Ogre::DataStreamPtr stream(OGRE_NEW Ogre::MemoryDataStream(const_cast<unsigned char*>(cache.data()),
                                                                   cache.size(), false, true));
        Ogre::GpuProgramManager::getSingleton().loadMicrocodeCache(stream);
    }

    CreateSceneManager();
    Ogre::MovableObject::setDefaultVisibilityFlags(1);
    Ogre::TextureManager::getSingleton().setDefaultNumMipmaps(1);

    m_pTimer = m_pRoot->getTimer();
    m_pTimer->reset();
    if (!GetFrameClock()) CreateFrameClock(m_pTimer);
    CreateSkeletonTable();
    ResetTimers();

    // OGRE loses the archive object when it fails to open the file: a missing
    // archive is refused here, with OGRE's own exception.
    const std::string archive = m_strResourceFolder + "Resources.dat";
    std::error_code error;
    if (!std::filesystem::is_regular_file(archive, error))
        OGRE_EXCEPT(Ogre::Exception::ERR_FILE_NOT_FOUND, "Resource archive " + archive + " not found",
                    __PRETTY_FUNCTION__);
    // The user's cache folder is no resource location: the files the
    // program builds there on first use are read back by their own readers,
    // and nothing else that lies there (a file named like content) is
    // ever taken for content.
    try {
        Ogre::ResourceGroupManager::getSingleton().addResourceLocation(archive, "Zip", Ogre::RGN_DEFAULT, false);
    } catch (const Ogre::Exception& e) {
        // Empty, cut short, no zip archive at all, or not readable by us.
        throw DamagedContentError("Resource archive " + archive + " cannot be read: " + e.getDescription(),
                                  __PRETTY_FUNCTION__);
    }
    AddResourceListener();
    InitialiseResourceGroups();

    LoadFonts();

    BuildScene();
    AddViewports();
    return RegisterFrameListeners();
}

void BaseApplication::SetAntialiasing(std::int32_t samples) {
    m_nAntialiasing = samples;
    for (const RenderWindowRecord& record : m_WindowRecords)
        if (record.pRenderWindow) record.pRenderWindow->setFSAA(static_cast<unsigned>(samples), "");
}

bool BaseApplication::CreateRenderWindows() {
    try {
        m_pRoot->initialise(false, "Zendrik Window", "");
    } catch (const Ogre::RenderingAPIException& e) {
        throw DisplayUnusableError(e.getDescription(), __PRETTY_FUNCTION__);
    }
    int counter = 1;
    for (RenderWindowRecord& record : m_WindowRecords) {
        Ogre::NameValuePairList params;
        params["externalWindowHandle"] = std::to_string(record.hWnd);
        std::string fsaa = std::to_string(m_nAntialiasing);
        if (m_nAntialiasing > 7) fsaa += " [Quality]";
        params["FSAA"] = fsaa;
        params["vsync"] = "True";
        params["vsyncInterval"] = "2";
        try {
            record.pRenderWindow = m_pRoot->createRenderWindow(FormatString("Korvex Window %02i", counter++),
                                                               record.nWidth, record.nHeight, record.bFullScreen,
                                                               &params);
        } catch (const Ogre::RenderingAPIException& e) {
            // The render system found no GL configuration for the window.
            throw DisplayUnusableError(e.getDescription(), __PRETTY_FUNCTION__);
        }
        if (!m_pMainRenderWindow) m_pMainRenderWindow = record.pRenderWindow;
    }
    m_WindowGone.assign(m_WindowRecords.size(), false);
    m_WindowSizeGuards.clear();
    for (std::size_t i = 0; i < m_WindowRecords.size(); ++i) {
        if (!m_WindowRecords[i].nMostWidth && !m_WindowRecords[i].nMostHeight) continue;
        m_WindowSizeGuards.push_back(std::make_unique<WindowSizeGuard>(*this, i));
        m_WindowRecords[i].pRenderWindow->addListener(m_WindowSizeGuards.back().get());
    }
    // Only windows of our own window layer can be seen to go away.
    m_WindowTracked.clear();
    for (const RenderWindowRecord& record : m_WindowRecords) m_WindowTracked.push_back(platform::IsWindow(record.hWnd));
    if (!m_WindowRecords.empty() && m_WindowRecords.back().nHeight > 0) {
        const RenderWindowRecord& last = m_WindowRecords.back();
        m_fAspectRatio = static_cast<float>(last.nWidth) / static_cast<float>(last.nHeight);
        m_fHeightScale = static_cast<float>(last.nHeight) / 768.0f;
    }
    return true;
}

void BaseApplication::CreateSceneManager() {
    m_pSceneManagerFactory = std::make_shared<CustomSceneManagerFactory>();
    m_pRoot->addSceneManagerFactory(m_pSceneManagerFactory.get());
    m_pSceneMgr = m_pRoot->createSceneManager(CustomSceneManager::TypeName, "Main");
    // Not in the scene graph: scene files find the application through it.
    Ogre::SceneNode* app = m_pSceneMgr->createSceneNode("App");
    app->getUserObjectBindings().setUserAny(Ogre::Any(this));
}

bool BaseApplication::RegisterFrameListeners() {
    m_pRoot->addFrameListener(this);
    m_pSceneMgr->addRenderQueueListener(m_pOverlaySystem.get());
    return true;
}

void BaseApplication::AddViewports() {
    if (!m_pMainCamera)
        OGRE_EXCEPT(Ogre::Exception::ERR_INVALID_STATE, "The scene has no main camera", __PRETTY_FUNCTION__);
    // A tuning file without the colour leaves the background black.
    const auto value = [this](const char* name) {
        const TuningControl::CLeaf& leaf = m_TuningControl.GetLeaf(name);
        return leaf.m_Values.empty() ? 0.0f : leaf.m_Values.front().m_Value;
    };
    const Ogre::ColourValue background(value("BackgroundColor.r"), value("BackgroundColor.g"),
                                       value("BackgroundColor.b"), 1.0f);
    int counter = 1;
    for (RenderWindowRecord& record : m_WindowRecords) {
        if (!record.pRenderWindow) continue;
        const bool main = record.pRenderWindow == m_pMainRenderWindow;
        Ogre::Camera* camera = m_pMainCamera;
        if (!main) {
            camera = m_pSceneMgr->createCamera(FormatString("Camera_%02i", counter++));
            camera->setAutoAspectRatio(true);
        }
        Ogre::Viewport* viewport = record.pRenderWindow->addViewport(camera, 0, 0.0f, 0.0f, 1.0f, 1.0f);
        viewport->setBackgroundColour(background);
        viewport->setVisibilityMask(main ? 3u : 5u);
        record.pCamera = camera;
        if (main) {
            m_pMainViewport = viewport;
            m_pMainCamera->setAspectRatio(m_fAspectRatio);
        }
    }
}

void BaseApplication::AddResourceListener() {
    Ogre::ResourceGroupManager::getSingleton().addResourceGroupListener(&m_ProgressListener);
    m_bListenerAdded = true;
}

void BaseApplication::InitialiseResourceGroups() {
    Ogre::ResourceGroupManager::getSingleton().initialiseAllResourceGroups();
}

bool BaseApplication::UpdateAnimations(const Ogre::FrameEvent& /*event*/) {
    // Steps by the frame clock's last frame time, which UpdateFrameClock took
    // from the event.
    for (auto& entry : m_AnimationSpeeds) {
        AnimationSpeed& speed = entry.second;
        if (!speed.pState || speed.fPeriod <= 0.0f) continue;
        speed.pState->addTime(speed.pState->getLength() * m_fLastFrameTime / speed.fPeriod);
    }
    // A callback may remove itself or others.
    const auto callbacks = m_FrameCallbacks;
    for (const auto& [context, object] : callbacks) {
        const bool stillThere = std::find(m_FrameCallbacks.begin(), m_FrameCallbacks.end(),
                                          std::make_pair(context, object)) != m_FrameCallbacks.end();
        if (stillThere && object) object->OnFrameCallback(context);
    }
    for (const auto& [node, modifier] : m_ModifiedNodes)
        if (node && modifier) modifier->Update(node);
    if (m_pScreenText) m_pScreenText->Update();
    m_PreviousTime = m_CurrentTime;
    return true;
}

void BaseApplication::UpdateFrameClock(const Ogre::FrameEvent& event) {
    if (FrameClock* clock = GetFrameClock()) clock->Step();
    m_fElapsedSeconds = m_pTimer ? static_cast<float>(m_pTimer->getMilliseconds()) / 1000.0f : 0.0f;
    m_fLastFrameTime = event.timeSinceLastFrame;
    if (m_fLastFrameTime > 1.0f)
        ResetTimers();
    else
        m_CurrentTime = LocalTime(std::time(nullptr));
    if (m_pScreenText) m_pScreenText->Clear();
}

void BaseApplication::LoadFonts() {
    m_pScreenText.reset();
    m_pRegularFont = std::make_unique<TextureFont>();
    m_pItalicFont = std::make_unique<TextureFont>();
    if (m_strLanguage == "ru") {
        m_pRegularFont->LoadFromResource("UTF16Font_ru.fnt", std::string("Outline_ru") + ".tga");
        m_pItalicFont->LoadFromResource("UTF16Font_italic_ru.fnt", std::string("Outline_italic_ru") + ".tga");
    } else {
        m_pRegularFont->LoadFromResource("UTF16Font.fnt", "Outline.tga");
        m_pItalicFont->LoadFromResource("UTF16Font_italic.fnt", std::string("Outline_italic") + ".tga");
    }
    m_pScreenText = std::make_unique<TextureText>();
    m_pScreenText->SetFont(m_pRegularFont.get());
    m_pScreenText->SetSceneManager(m_pSceneMgr);
}

void BaseApplication::windowResized(Ogre::RenderWindow* window) {
    LogMessage("*** Window resized ***");
    unsigned width = 0, height = 0, depth = 0;
    int left = 0, top = 0;
    window->getMetrics(width, height, depth, left, top);
    if (height == 0) return;
    m_fAspectRatio = static_cast<float>(width) / static_cast<float>(height);
    if (m_pMainCamera) m_pMainCamera->setAspectRatio(m_fAspectRatio);
}

void BaseApplication::windowClosed(Ogre::RenderWindow* /*window*/) { LogMessage("*** Window closed ***"); }

bool BaseApplication::BoundedWindowSize(const RenderWindowRecord& record, unsigned* width, unsigned* height) {
    platform::RECT client;
    if (!platform::GetClientRect(record.hWnd, &client)) return false;
    *width = static_cast<unsigned>(client.right - client.left);
    *height = static_cast<unsigned>(client.bottom - client.top);
    // Any program on the display may resize the window: beyond the monitor
    // it stands for, the render buffers would follow it to gigabytes. Its
    // size is put back, and the picture stays in bounds meanwhile.
    if ((record.nMostWidth && *width > record.nMostWidth) || (record.nMostHeight && *height > record.nMostHeight)) {
        const unsigned askedWidth = *width, askedHeight = *height;
        if (record.nMostWidth) *width = std::min(*width, record.nMostWidth);
        if (record.nMostHeight) *height = std::min(*height, record.nMostHeight);
        platform::SetClientSize(record.hWnd, static_cast<int>(*width), static_cast<int>(*height));
        if (m_WindowResizesPutBack.insert(record.hWnd).second)
            LogMessage(FormatString("Window resized to %ux%u by another program, beyond its monitor's %ux%u: "
                                    "its size is put back",
                                    askedWidth, askedHeight, *width, *height));
    }
    return true;
}

void BaseApplication::WindowSizeGuard::preRenderTargetUpdate(const Ogre::RenderTargetEvent&) {
    if (m_Record >= m_Application.m_WindowRecords.size() || m_Record >= m_Application.m_WindowGone.size() ||
        m_Application.m_WindowGone[m_Record])
        return;
    unsigned width = 0, height = 0;
    m_Application.BoundedWindowSize(m_Application.m_WindowRecords[m_Record], &width, &height);
}

void BaseApplication::PumpWindowEvents() {
    for (std::size_t i = 0; i < m_WindowRecords.size() && i < m_WindowGone.size(); ++i) {
        RenderWindowRecord& record = m_WindowRecords[i];
        if (!record.pRenderWindow || m_WindowGone[i]) continue;
        unsigned width = 0, height = 0;
        if (!BoundedWindowSize(record, &width, &height)) continue;
        if (width == record.pRenderWindow->getWidth() && height == record.pRenderWindow->getHeight()) continue;
        // OGRE does not watch windows it did not make: it is told the new size.
        record.pRenderWindow->resize(width, height);
        windowResized(record.pRenderWindow);
    }
}

bool BaseApplication::CheckWindowsPresent() {
    bool mainPresent = true;
    for (std::size_t i = 0; i < m_WindowRecords.size() && i < m_WindowGone.size(); ++i) {
        RenderWindowRecord& record = m_WindowRecords[i];
        if (!record.pRenderWindow) continue;
        if (!m_WindowGone[i] && m_WindowTracked[i] && !platform::IsWindow(record.hWnd)) {
            // Drawing into a window that no longer exists fails in the X
            // server: the render window stops taking part.
            m_WindowGone[i] = true;
            record.pRenderWindow->setActive(false);
            windowClosed(record.pRenderWindow);
        }
        if (m_WindowGone[i] && record.pRenderWindow == m_pMainRenderWindow) mainPresent = false;
    }
    return mainPresent;
}

bool BaseApplication::PumpAndRender(bool pump) {
    if (!m_pRoot || !m_pRoot->getRenderSystem()) return false;
    if (pump) PumpWindowEvents();
    if (!CheckWindowsPresent()) return false;
    if (pump) return m_pRoot->renderOneFrame();
    m_pRoot->getRenderSystem()->_updateAllRenderTargets(true);
    return true;
}
