// Drawing pixels straight into windows from a thread of its own: the painter
// keeps its own X connection, so it never shares one with the thread that
// owns the windows.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Window.h"

namespace platform {

class WindowPainter {
public:
    // A painter on its own connection to $DISPLAY; nullptr when it cannot be opened.
    static std::unique_ptr<WindowPainter> Open();
    ~WindowPainter();
    WindowPainter(const WindowPainter&) = delete;
    WindowPainter& operator=(const WindowPainter&) = delete;

    // The window's size in pixels; false when it is gone.
    bool GetSize(HWND window, int* width, int* height);
    // Copies width × height pixels (0xAARRGGBB rows, top first; alpha is
    // ignored) to (x, y) of the window. False when the window is gone.
    bool Put(HWND window, int x, int y, int width, int height, const std::uint32_t* pixels);
    // Sends what was drawn to the server.
    void Flush();

private:
    struct Impl;
    explicit WindowPainter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_pImpl;
};

}  // namespace platform
