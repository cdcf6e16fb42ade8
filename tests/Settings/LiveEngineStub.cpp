// A stand-in for the engine program: it makes an engine window through the
// platform window layer and writes every live-settings message the window
// receives to a report file, one "<id> <value>" line each.
//
//   settings_live_engine_stub top|nested <report file>
//
// "top" makes the engine window a top-level window (the screen saver),
// "nested" a grandchild of a window of another class (a wallpaper inside the
// desktop's windows). The first line reports "ready <window>"; the program
// ends after "destroyed" once the window is closed, or after a minute.
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>

#include "Settings/LiveSettings.h"
#include "platform/Window.h"

namespace {

using namespace platform;

bool g_Destroyed = false;

LRESULT EngineProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) g_Destroyed = true;
    return DefWindowProc(window, message, wParam, lParam);
}

LRESULT HolderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string layout = argv[1];
    std::ofstream report(argv[2], std::ios::app);
    if (!report || !DisplayAvailable()) return 2;

    RegisterWindowClass(kEngineWindowClassName, &EngineProc);
    RegisterWindowClass("StubHolder", &HolderProc);
    const UINT liveMessage = RegisterWindowMessage(kLiveSettingsMessageName);

    HWND engine = 0;
    if (layout == "top") {
        engine = CreateWindowEx(0, kEngineWindowClassName, L"engine", WS_POPUP | WS_VISIBLE, 0, 0, 160, 120, 0);
    } else if (layout == "nested") {
        const HWND outer = CreateWindowEx(0, "StubHolder", L"outer", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, 0);
        const HWND inner = CreateWindowEx(0, "StubHolder", L"inner", WS_CHILD | WS_VISIBLE, 10, 10, 200, 160, outer);
        engine = CreateWindowEx(0, kEngineWindowClassName, L"engine", WS_CHILD | WS_VISIBLE, 5, 5, 160, 120, inner);
    }
    if (!engine || !liveMessage) return 3;
    FlushDisplay();
    report << "ready " << engine << std::endl;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!g_Destroyed && std::chrono::steady_clock::now() < deadline) {
        MSG message;
        while (PeekMessage(&message, PM_REMOVE)) {
            if (message.message == liveMessage && message.hwnd == engine)
                report << static_cast<std::uint32_t>(message.wParam) << ' '
                       << static_cast<std::int32_t>(message.lParam) << std::endl;
            DispatchMessage(message);
        }
        WaitForMessage(50);
    }
    if (g_Destroyed) report << "destroyed" << std::endl;
    return 0;
}
