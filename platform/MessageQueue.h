// The queue of the window messages of the thread that owns the windows: the X
// events translated, and the messages posted to the windows, in order.
//
// Any client of the display can post to our windows, as fast as it likes:
// the posted messages waiting here are bounded. A registered message (a
// setting: its window, id and wParam name it, lParam carries the value) whose
// like is already waiting gives that one its value, and a close of a window
// that is already closing adds nothing; past the limit, further posted
// messages are dropped, but for the first close of a window. Input and the
// messages of the window system itself are never dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <tuple>

#include "platform/Window.h"

namespace platform {

class MessageQueue {
public:
    // Posted messages waiting past which further ones are dropped.
    static constexpr std::size_t kMostPosted = 4096;

    enum class Posted { Queued, Merged, Dropped };

    // A message of the window system or of the input: always queued.
    void Push(const MSG& message);
    // A message that a client posted.
    Posted Post(const MSG& message);

    bool Empty() const { return m_Entries.empty(); }
    std::size_t Size() const { return m_Entries.size(); }
    std::size_t PostedWaiting() const { return m_Posted; }
    const MSG& Front() const { return m_Entries.front().message; }
    void Pop();
    // Forgets every message of the window.
    void EraseWindow(HWND window);

private:
    using Key = std::tuple<HWND, UINT, WPARAM>;
    struct Entry {
        MSG message;
        bool posted = false;
    };
    static bool Mergeable(const MSG& message);
    static Key KeyOf(const MSG& message) { return {message.hwnd, message.message, message.wParam}; }
    void Rebuild();

    std::deque<Entry> m_Entries;
    // Entries are numbered as they come; the front one has m_FrontSerial.
    std::uint64_t m_FrontSerial = 0;
    std::size_t m_Posted = 0;
    // The last waiting posted message that can be merged, by its key.
    std::map<Key, std::uint64_t> m_Mergeable;
};

}  // namespace platform
