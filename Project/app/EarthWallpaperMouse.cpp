// Keys, mouse and wheel of the application once the scene is ready: keys go
// to the scene, drags and the wheel become camera operations, the controls
// get hover, press and release, and a left click on the globe waits half the
// double-click time on a worker of its own before it picks or, as a double or
// triple click, returns the zoom to the middle.
#include "Project/app/EarthWallpaperApplication.h"

#include <OgreRenderWindow.h>
#include <OgreViewport.h>
#include <OISKeyboard.h>

#include <chrono>
#include <cmath>

#include "Project/camera/EarthCameraManager.h"
#include "Project/camera/OrbitalControlledCamera.h"
#include "platform/Window.h"

using namespace platform;

namespace {

constexpr WPARAM kVirtualKeyReturn = 0x0D;
constexpr WPARAM kVirtualKeyEscape = 0x1B;
constexpr WPARAM kVirtualKeyM = 0x4D;
constexpr WPARAM kVirtualKeyS = 0x53;

// Keys that the screen-saver application keeps: help, music and the theme
// digits of its key bindings.
bool IsApplicationKey(WPARAM key) {
    return key == static_cast<WPARAM>(VK_F1) || key == kVirtualKeyM || (key >= '1' && key <= '6');
}

OIS::KeyEvent KeyEventOf(WPARAM virtualKey) {
    return OIS::KeyEvent(nullptr, VirtualKeyToKeyCode(static_cast<unsigned>(virtualKey)), 0);
}

// What a click worker runs once its wait is over.
struct ClickRecord {
    CEarthWallpaperApplication* application = nullptr;
    int index = 0;
    std::function<void()> action;
    std::shared_ptr<std::atomic<bool>> done;
};

}  // namespace

bool CEarthWallpaperApplication::HandleInputMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam,
                                                    LRESULT* result) {
    if (!m_bSceneReady) return false;
    *result = 0;
    const bool interactive = m_Earth.IsInteractiveMode();
    switch (message) {
    case WM_KEYDOWN:
        if (IsApplicationKey(wParam) || wParam == kVirtualKeyS) return false;
        if (!interactive && wParam != kVirtualKeyReturn) return false;
        m_Earth.OnKeyPress(KeyEventOf(wParam));
        return true;

    case WM_KEYUP:
        if (wParam == kVirtualKeyEscape && !interactive) {
            SendMessage(hWnd, WM_CLOSE, 0, 0);
            return false;
        }
        m_Earth.OnKeyRelease(KeyEventOf(wParam));
        // Enter switches the mode, but not in the moment the program started
        // nor while a switch is under way.
        if (wParam == kVirtualKeyReturn && AppClock().Advance() > 0.1f && !m_Earth.IsInteractiveSwitchPending())
            m_Earth.RequestInteractiveSwitch();
        return true;

    case WM_MOUSEMOVE: {
        if (!interactive) return false;
        const int x = LowWordSigned(lParam), y = HighWordSigned(lParam);
        if (x != m_nLastPointerX || y != m_nLastPointerY) {
            m_DragTimer.Restart();
            m_bDragTimerRunning = true;
            m_bMouseMoved = true;
            if (m_bLeftButton) SetCursor(hWnd, m_hDragCursor);
        }
        ProcessMouseMove(hWnd, x, y);
        m_nLastPointerX = x;
        m_nLastPointerY = y;
        return true;
    }

    case WM_LBUTTONDOWN:
        if (!interactive) return false;
        if (GuiMouseDown(m_Gui)) return true;
        SetCapture(hWnd);
        m_bLeftButton = true;
        m_bMouseMoved = false;
        if (CEarthCamera* camera = m_Earth.GetCameraManager() ? m_Earth.GetCameraManager()->GetCurrentCamera() : nullptr)
            camera->StopRotation();
        return true;

    case WM_LBUTTONUP:
        if (!interactive) return false;
        // A press that ended on its control is a click of it; a release
        // elsewhere ends the press and belongs to the globe.
        if (GuiMouseUp(m_Gui)) return true;
        ReleaseCapture();
        if (m_bMouseMoved) {
            const float sinceMove = m_DragTimer.Advance();
            m_Earth.GetCameraInput().EndPan(sinceMove <= 0.1f);
            SetCursor(hWnd, 0);
        } else {
            OnClick(hWnd, lParam);
        }
        m_bLeftButton = false;
        return true;

    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        if (!interactive) return false;
        m_bRightButton = message == WM_RBUTTONDOWN;
        return true;

    case WM_MOUSEWHEEL:
        // The wheel zooms in both modes; the screen saver still sees it.
        m_Earth.GetCameraInput().Zoom(1.0f + static_cast<float>(HighWordSigned(static_cast<LPARAM>(wParam))) * 0.0008f);
        return false;

    default: return false;
    }
}

void CEarthWallpaperApplication::ProcessMouseMove(HWND hWnd, int x, int y) {
    float w = 1024.0f, h = 768.0f;
    for (const MonitorInfo& monitor : GetMonitors()) {
        if (!monitor.hWnd || monitor.hWnd != hWnd) continue;
        w = static_cast<float>(monitor.rc.right - monitor.rc.left);
        h = static_cast<float>(monitor.rc.bottom - monitor.rc.top);
        break;
    }
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    m_fMouseX = fx / w;
    m_fMouseY = fy / h;
    GuiMouseMove(m_Gui, fx, fy, w, h);

    if (m_bLeftButton && m_bMouseMoved) {
        // The pointer in the frame of the current monitor, whose view the
        // other windows copy.
        const float W = static_cast<float>(m_nMonitorWidth), H = static_cast<float>(m_nMonitorHeight);
        const float px = 0.5f + (fx / w - 0.5f) * (H * w) / (W * h);
        const float py = (fy / h) * H / h;
        m_Earth.GetCameraInput().DragAtScreenPoint(px, py);
    } else if (m_bRightButton) {
        const float dx = m_nLastPointerX == -1 ? 0.0f : static_cast<float>(m_nLastPointerX - x);
        const float dy = m_nLastPointerY == -1 ? 0.0f : static_cast<float>(m_nLastPointerY - y);
        TuningControl& tuning = m_Earth.GetMainTuning();
        if (!m_Earth.IsCameraLocked()) {
            m_Earth.GetCameraInput().Rotate(dx * tuning.GetParameter("UI.MouseRotationSpeed", 0.01f).m_Value, 0.5f, 0.5f);
        } else {
            const float t = tuning.GetParameter("UI.MouseLockedRotationSpeed", 3.5f).m_Value;
            m_Earth.GetCameraInput().Drag(dx * t, dy * t);
        }
    }
}

std::pair<unsigned, unsigned> CEarthWallpaperApplication::ClickPixel(int x, int y, int vw, int vh, unsigned width,
                                                                     unsigned height) {
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    const float fvw = static_cast<float>(vw), fvh = static_cast<float>(vh);
    const float half = static_cast<float>(vw / 2);
    const float px = ((static_cast<float>(x) - half) * (H * fvw) / (fvh * W) + half) * W / fvw;
    const float py = static_cast<float>(y) * H / fvh;
    // Left of or above the view the pixel wraps like the unsigned it becomes,
    // and picks nothing.
    return {static_cast<unsigned>(static_cast<int>(px)), static_cast<unsigned>(static_cast<int>(py))};
}

void CEarthWallpaperApplication::OnClick(HWND hWnd, LPARAM lParam) {
    std::lock_guard<std::recursive_mutex> lock(m_ClickMutex);
    // A fourth click before the series acted is dropped.
    if (m_nClickCount >= 3 || m_bClickShutdown) return;
    if (m_nClickCount > 0) m_ClickCancelled[m_nClickCount - 1] = true;

    std::function<void()> action;
    if (m_nClickCount == 0) {
        const auto& records = m_Earth.m_WindowRecords;
        const RenderWindowRecord* record = records.empty() ? nullptr : &records.front();
        for (const RenderWindowRecord& each : records)
            if (each.hWnd == hWnd) record = &each;
        int vw = 0, vh = 0;
        if (record && record->pRenderWindow && record->pRenderWindow->getNumViewports() > 0) {
            const Ogre::Viewport* viewport = record->pRenderWindow->getViewport(0);
            vw = viewport->getActualWidth();
            vh = viewport->getActualHeight();
        }
        if (vw <= 0 || vh <= 0) {
            vw = static_cast<int>(m_nMonitorWidth);
            vh = static_cast<int>(m_nMonitorHeight);
        }
        const auto [px, py] = ClickPixel(LowWordSigned(lParam), HighWordSigned(lParam), vw, vh, m_nMonitorWidth,
                                         m_nMonitorHeight);
        action = [this, px = px, py = py] { m_Earth.GetPicking().PickAt(px, py); };
    } else {
        // A double or triple click returns the zoom to the middle.
        action = [this] { m_Earth.GetCameraInput().RequestScaleReturn(); };
    }

    // Workers that have ended are joined here, so their number stays small.
    std::erase_if(m_ClickWorkers, [](ClickWorker& worker) {
        if (!*worker.done) return false;
        worker.thread.join();
        return true;
    });
    m_ClickCancelled[m_nClickCount] = false;
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Room first: a started worker is always known.
    m_ClickWorkers.reserve(m_ClickWorkers.size() + 1);
    auto* record = new ClickRecord{this, m_nClickCount, std::move(action), done};
    try {
        m_ClickWorkers.push_back({std::thread([record] {
                                      record->application->RunClickWorker(record->index, record->action);
                                      *record->done = true;
                                      delete record;
                                  }),
                                  done});
    } catch (...) {
        delete record;
        throw;
    }
    ++m_nClickCount;
}

void CEarthWallpaperApplication::RunClickWorker(int index, const std::function<void()>& action) {
    const auto start = std::chrono::steady_clock::now();
    const auto wait = std::chrono::milliseconds(m_nHalfDoubleClickTime);
    while (std::chrono::steady_clock::now() - start < wait && !m_bClickShutdown)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard<std::recursive_mutex> clicks(m_ClickMutex);
    if (!m_bClickShutdown && !m_ClickCancelled[index]) {
        std::lock_guard<std::recursive_mutex> frame(m_AppMutex);
        action();
        m_nClickCount = 0;
    }
}

void CEarthWallpaperApplication::StopClickWorkers() {
    m_bClickShutdown = true;
    std::vector<ClickWorker> workers;
    {
        std::lock_guard<std::recursive_mutex> lock(m_ClickMutex);
        workers.swap(m_ClickWorkers);
    }
    for (ClickWorker& worker : workers)
        if (worker.thread.joinable()) worker.thread.join();
}
