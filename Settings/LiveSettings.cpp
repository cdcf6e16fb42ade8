#include "Settings/LiveSettings.h"

#include <map>
#include <string>

namespace {

using platform::DesktopWindow;
using platform::HWND;

// Classes of the desktop's own windows that steer the search.
constexpr char kProgramManagerClass[] = "Progman";
constexpr char kDesktopViewClass[] = "SHELLDLL_DefView";
constexpr char kIconListClass[] = "SysListView32";

class DisplayChannel : public LiveUpdateChannel {
public:
    std::vector<DesktopWindow> ListWindows() override { return platform::ListDesktopWindows(); }
    // Another program's window: the platform's own check knows only ours.
    bool IsWindow(HWND window) override { return platform::WindowExists(window); }
    bool PostMessage(HWND window, platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override {
        return platform::PostMessage(window, message, wParam, lParam);
    }
};

}  // namespace

LiveUpdateChannel& DisplayLiveUpdateChannel() {
    static DisplayChannel channel;
    return channel;
}

void FindEngineWindow(const std::vector<DesktopWindow>& windows, HWND& programManager, HWND& desktopView,
                      HWND& iconList, HWND& engineWindow) {
    for (const DesktopWindow& window : windows)
        if (window.parent == 0 && window.className == kProgramManagerClass) {
            programManager = window.window;
            break;
        }

    // The list holds each top-level window followed by its descendants, so a
    // window's subtree runs up to the next top-level window.
    size_t i = 0;
    while (i < windows.size()) {
        const DesktopWindow& top = windows[i];
        size_t end = i + 1;
        while (end < windows.size() && windows[end].parent != 0) ++end;

        if (top.className == kEngineWindowClassName) {
            // A screen-saver window; its own children are not searched.
            engineWindow = top.window;
            if (desktopView && iconList) return;
        } else {
            std::map<HWND, const std::string*> classes{{top.window, &top.className}};
            for (size_t d = i + 1; d < end; ++d) {
                const DesktopWindow& window = windows[d];
                classes[window.window] = &window.className;
                const auto parent = classes.find(window.parent);
                if (window.className == kIconListClass && parent != classes.end() &&
                    *parent->second == kDesktopViewClass) {
                    desktopView = window.parent;
                    iconList = window.window;
                    if (engineWindow) break;
                } else if (window.className == kEngineWindowClassName) {
                    // A wallpaper window inside the desktop's windows.
                    engineWindow = window.window;
                    if (iconList) break;
                }
            }
            if (desktopView && iconList && engineWindow) return;
        }
        i = end;
    }
}

void FindEngineWindow(HWND& programManager, HWND& desktopView, HWND& iconList, HWND& engineWindow) {
    FindEngineWindow(DisplayLiveUpdateChannel().ListWindows(), programManager, desktopView, iconList, engineWindow);
}
