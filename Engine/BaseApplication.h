// The engine-side application skeleton that the scene controller is built on:
// it owns the OGRE root, brings the engine up on render windows that wrap the
// program's own windows, advances the frame clock at the start of every frame
// and renders frames on request.
#pragma once

#include <OgreAny.h>
#include <OgreFrameListener.h>
#include <OgreRenderTargetListener.h>
#include <OgreViewport.h>
#include <Bites/OgreWindowEventUtilities.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Engine/TuningControl.h"
#include "Engine/ProgressListener.h"
#include "platform/Window.h"

namespace Ogre {
class AnimationState;
class Camera;
class LogManager;
class OverlaySystem;
class RenderWindow;
class Root;
class SceneManager;
class SceneNode;
class Timer;
}  // namespace Ogre

namespace OIS {
class KeyEvent;
}

class CustomSceneManagerFactory;
class ObjectModifier;
class ProcessorMipmaps;
class TextureFont;
class TextureText;

// One window to render into.
struct RenderWindowRecord {
    platform::HWND hWnd = 0;
    std::uint32_t nWidth = 0;
    std::uint32_t nHeight = 0;
    bool bFullScreen = false;
    // The largest the window may become (the monitor it stands for); 0: no
    // bound. Another program that makes it larger has the size put back.
    std::uint32_t nMostWidth = 0;
    std::uint32_t nMostHeight = 0;
    // Filled by BaseApplication.
    Ogre::RenderWindow* pRenderWindow = nullptr;
    Ogre::Camera* pCamera = nullptr;
};

// Number of the built-in resource that holds compiled shaders ("shader_cache.bin").
inline constexpr int kShaderCacheResourceId = 106;

class BaseApplication : public Ogre::FrameListener,
                        public OgreBites::WindowEventListener,  // OGRE's window listener
                        public Ogre::Any,
                        public TuningControl::CChangeHandler,
                        public Ogre::Viewport::Listener,
                        public CTuningControlListener {
public:
    using Options = std::map<std::string, std::string>;

    // Called once a frame by the base UpdateAnimations with its context.
    class FrameCallback {
    public:
        virtual void OnFrameCallback(void* context) = 0;

    protected:
        ~FrameCallback() = default;
    };

    // An animation that the base frame step advances: one period is one
    // full run of the animation.
    struct AnimationSpeed {
        Ogre::AnimationState* pState = nullptr;
        float fPeriod = 1.0f;
    };

    BaseApplication();
    BaseApplication(const BaseApplication&) = delete;
    BaseApplication& operator=(const BaseApplication&) = delete;

    // Frame events.
    bool frameStarted(const Ogre::FrameEvent& event) override;
    bool frameRenderingQueued(const Ogre::FrameEvent& event) override;
    bool frameEnded(const Ogre::FrameEvent& event) override;

    ~BaseApplication() override;

    // Copies the options when given and brings the engine up. OGRE's
    // exception passes to the caller when a step fails, logged here unless
    // it is a DamagedContentError, whose reason the caller reports.
    virtual bool StartEngine(const Options* options = nullptr);
    // With pump: the render windows' events, then one frame with frame
    // events; without: every render target updated, no frame events.
    virtual bool PumpAndRender(bool pump);
    virtual void SetDataPath(const std::string& path);
    virtual void SetLanguage(const std::string& code);
    // Stores the ratio and gives it to every camera of the scene manager.
    virtual void SetAspectRatio(float ratio);
    virtual void ResetTimers();
    virtual void AddFrameCallback(void* context, FrameCallback* object);
    virtual void RemoveFrameCallback(FrameCallback* object);
    // Node modifiers applied to their nodes once a frame, in the end-of-frame
    // step. The caller keeps both alive until it removes the modifier.
    void AddNodeModifier(Ogre::SceneNode* node, ObjectModifier* modifier);
    // Forgets every pair that holds the modifier.
    void RemoveNodeModifier(ObjectModifier* modifier);
    const std::vector<std::pair<Ogre::SceneNode*, ObjectModifier*>>& GetNodeModifiers() const {
        return m_ModifiedNodes;
    }
    // Scale of the user interface for the main render window's width.
    virtual float GetUIScale();

protected:
    virtual bool InitEngine();
    virtual bool CreateRenderWindows();

public:
    virtual void CreateSceneManager();

protected:
    virtual bool RegisterFrameListeners();
    // Builds the scene and stores its camera as the main camera.
    virtual void BuildScene() {}
    virtual void AddViewports();
    virtual void AddResourceListener();
    virtual void InitialiseResourceGroups();

public:
    virtual bool OnKeyPress(const OIS::KeyEvent& /*event*/) { return true; }
    virtual bool OnKeyRelease(const OIS::KeyEvent& /*event*/) { return true; }
    virtual bool UpdateAnimations(const Ogre::FrameEvent& event);

    // Window events.
    void windowResized(Ogre::RenderWindow* window) override;
    bool windowClosing(Ogre::RenderWindow* /*window*/) override { return true; }
    void windowClosed(Ogre::RenderWindow* window) override;

    // Tuning changes of the application's tree: the scene controller's.
    void OnTuningChanged(TuningControl* /*tuning*/, const std::string& /*name*/, float& /*value*/) override {}

    // The start of every frame: frame clock, timers and calendar times.
    void UpdateFrameClock(const Ogre::FrameEvent& event);

    // Read access for the application and the scene.
    Ogre::Root* GetRoot() const { return m_pRoot.get(); }
    Ogre::SceneManager* GetSceneManager() const { return m_pSceneMgr; }
    Ogre::RenderWindow* GetMainRenderWindow() const { return m_pMainRenderWindow; }
    Ogre::Viewport* GetMainViewport() const { return m_pMainViewport; }
    Ogre::Camera* GetMainCamera() const { return m_pMainCamera; }
    TuningControl& GetMainTuning() { return m_TuningControl; }
    const Options& GetOptions() const { return m_Options; }
    float GetAspectRatio() const { return m_fAspectRatio; }
    float GetHeightScale() const { return m_fHeightScale; }
    float GetElapsedSeconds() const { return m_fElapsedSeconds; }
    float GetLastFrameTime() const { return m_fLastFrameTime; }
    float GetTimeMark() const { return m_fTimeMark; }
    const std::tm& GetCurrentCalendarTime() const { return m_CurrentTime; }
    const std::tm& GetPreviousCalendarTime() const { return m_PreviousTime; }
    const std::string& GetDataPath() const { return m_strDataPath; }
    const std::string& GetResourceFolder() const { return m_strResourceFolder; }
    const std::string& GetLanguage() const { return m_strLanguage; }
    TextureFont* GetRegularFont() const { return m_pRegularFont.get(); }
    TextureFont* GetItalicFont() const { return m_pItalicFont.get(); }
    // The per-frame screen text: texts added during a frame show in that frame only.
    TextureText* GetScreenText() const { return m_pScreenText.get(); }

    // The full-screen antialiasing sample count: the render windows made
    // from now on take it, and the ones made already are asked to (OpenGL
    // windows keep the count they were made with).
    void SetAntialiasing(std::int32_t samples);

public:
    std::vector<RenderWindowRecord> m_WindowRecords;
    std::int32_t m_nAntialiasing = 0;

protected:
    std::unique_ptr<Ogre::Root> m_pRoot;
    // Made after the root and deleted before it: its overlays hold fonts and
    // materials that the root's managers own.
    std::unique_ptr<Ogre::OverlaySystem> m_pOverlaySystem;
    std::unique_ptr<ProcessorMipmaps> m_pProcessorMipmaps;
    // The log manager in use: the application's, or m_pOwnLogManager.
    Ogre::LogManager* m_pLogManager = nullptr;
    std::string m_strDataPath;
    // Plug-ins loaded into the root (full paths), in load order.
    std::vector<std::string> m_Plugins;
    std::shared_ptr<CustomSceneManagerFactory> m_pSceneManagerFactory;
    Options m_Options;
    Ogre::Camera* m_pMainCamera = nullptr;
    Ogre::SceneManager* m_pSceneMgr = nullptr;
    Ogre::RenderWindow* m_pMainRenderWindow = nullptr;
    Ogre::Timer* m_pTimer = nullptr;
    std::string m_strResourceFolder;
    float m_fAspectRatio = 4.0f / 3.0f;
    std::unique_ptr<TextureFont> m_pRegularFont;
    std::unique_ptr<TextureFont> m_pItalicFont;
    std::unique_ptr<TextureText> m_pScreenText;
    // The tuning overlay of the current theme, over the main tree; null
    // while no theme has one.
    std::unique_ptr<TuningControl> m_pThemeTuning;
    // The start-up fade-in of the scene and when it began (seconds of the
    // engine timer).
    bool m_bFadeIn = false;
    float m_fFadeInStart = 0.0f;
    // Set to end the rendering loop after the current frame.
    bool m_bStopRequested = false;
    float m_fHeightScale = 1.0f;
    TuningControl m_TuningControl;
    std::string m_strLanguage = "en";
    std::map<std::string, AnimationSpeed> m_AnimationSpeeds;
    float m_fElapsedSeconds = 0.0f;
    float m_fLastFrameTime = 0.0f;
    std::tm m_CurrentTime{};
    std::tm m_PreviousTime{};
    float m_fTimeMark = 0.0f;
    std::vector<std::pair<void*, FrameCallback*>> m_FrameCallbacks;
    std::vector<std::pair<Ogre::SceneNode*, ObjectModifier*>> m_ModifiedNodes;
    Ogre::Viewport* m_pMainViewport = nullptr;
    ProgressListener m_ProgressListener;

private:
    // The regular and italic fonts of the language, and a new screen text on
    // the regular one.
    void LoadFonts();
    // Resizes of our windows passed on to their render windows.
    void PumpWindowEvents();
    // The record's window size, put back within its bounds when another
    // program made it larger (logged once a window); false when it cannot
    // be read.
    bool BoundedWindowSize(const RenderWindowRecord& record, unsigned* width, unsigned* height);
    // Checks the window's size once more right before its render window is
    // drawn: the GL driver sizes its buffers by the window as it finds it then.
    class WindowSizeGuard : public Ogre::RenderTargetListener {
    public:
        WindowSizeGuard(BaseApplication& application, std::size_t record)
            : m_Application(application), m_Record(record) {}
        void preRenderTargetUpdate(const Ogre::RenderTargetEvent&) override;

    private:
        BaseApplication& m_Application;
        std::size_t m_Record;
    };
    std::vector<std::unique_ptr<WindowSizeGuard>> m_WindowSizeGuards;
    // Render windows whose window went away stop rendering; false when the
    // main one did.
    bool CheckWindowsPresent();

    // The log manager made here when no one had made one; null while the
    // application's is in use.
    std::unique_ptr<Ogre::LogManager> m_pOwnLogManager;
    bool m_bListenerAdded = false;
    std::vector<bool> m_WindowGone;
    std::vector<bool> m_WindowTracked;
    // Windows whose size was put back (logged once a window).
    std::set<platform::HWND> m_WindowResizesPutBack;
};
