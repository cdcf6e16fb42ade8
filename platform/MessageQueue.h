// The queue of the window messages of the thread that owns the windows: the X
// events translated, and the messages posted to the windows.
//
// Input and the messages of the window system come first, in the order they
// came, and so does a close: however many posted messages wait, a key press
// or a close is the next message taken. Posted messages follow in the order
// they came.
//
// Any client of the display can post to our windows, as fast as it likes:
// the posted messages waiting here are bounded. A registered message (a
// setting: its window, id and wParam name it, lParam carries the value) whose
// like is already waiting gives that one its value, and a close of a window
// that is already closing adds nothing; past the limit, further posted
// messages are dropped, but for the first close of a window. A registered
// message whose values are declared (a setting's ids) is dropped when it
// carries any other value, and otherwise always finds room: it waits once a
// window and value at most. Input and the messages of the window system
// itself are never dropped.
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
    // Declares the wParam values that posts of a registered message carry:
    // 0 to last.
    void Declare(UINT message, WPARAM last) { m_Declared[message] = last; }

    bool Empty() const { return m_First.empty() && m_Posted.empty(); }
    std::size_t Size() const { return m_First.size() + m_Posted.size(); }
    // Input and window-system messages waiting, closes among them.
    std::size_t InputWaiting() const { return m_First.size(); }
    // Posted messages waiting, closes among them.
    std::size_t PostedWaiting() const { return m_Posted.size() + m_ClosesWaiting; }
    // The next message: input, the window system's and closes before the
    // other posted messages.
    const MSG& Front() const { return m_First.empty() ? m_Posted.front() : m_First.front().message; }
    void Pop();
    // Forgets every message of the window.
    void EraseWindow(HWND window);

private:
    using Key = std::tuple<HWND, UINT, WPARAM>;
    struct FirstEntry {
        MSG message;
        bool postedClose = false;
    };
    static bool Mergeable(const MSG& message) { return message.message >= WM_REGISTERED_FIRST; }
    static Key KeyOf(const MSG& message) { return {message.hwnd, message.message, message.wParam}; }
    bool CloseWaiting(HWND window) const;
    void Rebuild();

    std::deque<FirstEntry> m_First;
    std::size_t m_ClosesWaiting = 0;
    std::deque<MSG> m_Posted;
    // Posted messages (but closes) are numbered as they come; the front one has m_FrontSerial.
    std::uint64_t m_FrontSerial = 0;
    // The last waiting posted message that can be merged, by its key.
    std::map<Key, std::uint64_t> m_Mergeable;
    // The last wParam of each declared registered message.
    std::map<UINT, WPARAM> m_Declared;
};

}  // namespace platform
