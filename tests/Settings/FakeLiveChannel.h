// A display for the settings dialog's live updates whose windows the test
// sets; it records every search and every post, and reaches no real engine.
#pragma once

#include <algorithm>
#include <vector>

#include "Settings/LiveSettings.h"

namespace settings_tests {

class FakeLiveChannel : public LiveUpdateChannel {
public:
    struct Post {
        platform::HWND window;
        platform::UINT message;
        platform::WPARAM id;
        platform::LPARAM value;
    };

    std::vector<platform::DesktopWindow> ListWindows() override {
        ++searches;
        return windows;
    }
    bool IsWindow(platform::HWND window) override {
        return std::any_of(windows.begin(), windows.end(),
                           [&](const platform::DesktopWindow& w) { return w.window == window; });
    }
    bool PostMessage(platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                     platform::LPARAM lParam) override {
        posts.push_back(Post{window, message, wParam, lParam});
        return true;
    }

    // An engine window at the top level (screen saver) or inside a desktop
    // window (wallpaper).
    void AddTopLevelEngine(platform::HWND window) { windows.push_back({window, 0, kEngineWindowClassName}); }
    void AddDesktopWithEngine(platform::HWND desktop, platform::HWND window) {
        windows.push_back({desktop, 0, "Desktop"});
        windows.push_back({window, desktop, kEngineWindowClassName});
    }
    void Remove(platform::HWND window) {
        std::erase_if(windows, [&](const platform::DesktopWindow& w) { return w.window == window; });
    }
    std::vector<int> PostedIds() const {
        std::vector<int> ids;
        for (const Post& post : posts) ids.push_back(static_cast<int>(post.id));
        return ids;
    }
    // The value of the last post of that id; -999 when there was none.
    int LastValue(LiveSettingId id) const {
        for (auto it = posts.rbegin(); it != posts.rend(); ++it)
            if (it->id == static_cast<platform::WPARAM>(id)) return static_cast<int>(it->value);
        return -999;
    }

    std::vector<platform::DesktopWindow> windows;
    int searches = 0;
    std::vector<Post> posts;
};

}  // namespace settings_tests
