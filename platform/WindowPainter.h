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
    // The most pixels of one image: 4 bytes each, its byte offsets fit an int.
    static constexpr long long kMostPixels = 0x7FFFFFFF / 4;

    // A painter on its own connection to $DISPLAY; nullptr when it cannot be opened.
    static std::unique_ptr<WindowPainter> Open();
    ~WindowPainter();
    WindowPainter(const WindowPainter&) = delete;
    WindowPainter& operator=(const WindowPainter&) = delete;

    // The window's size in pixels; false when it is gone.
    bool GetSize(HWND window, int* width, int* height);
    // The part of the window that a screen of the display can show at most:
    // its size, cut to the size of the largest screen. What is painted need
    // never be larger.
    bool GetPaintableSize(HWND window, int* width, int* height);
    // Copies width × height pixels (0xAARRGGBB rows, top first; alpha is
    // ignored) to (x, y) of the window. False when the window is gone, and
    // for an image larger than kMostPixels, which X cannot address.
    bool Put(HWND window, int x, int y, int width, int height, const std::uint32_t* pixels);
    // Sends what was drawn to the server.
    void Flush();

private:
    struct Impl;
    explicit WindowPainter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_pImpl;
};

}  // namespace platform
