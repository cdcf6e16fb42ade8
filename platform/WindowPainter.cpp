/*
 * Paints caller-supplied pixels into X windows over a connection used by this painter alone. Open
 * first makes sure the shared connection exists, since its setup puts the process's error and
 * connection-end handlers in place, then opens and adopts a second one. Put asks the server for
 * the window's visual and depth on every call, converts the pixels to that layout in a client-side
 * image and sends it. The size queries use the same connection and keep no state between calls.
 */
#include "platform/WindowPainter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/XConnection.h"

namespace platform {
namespace {

// Position of the mask's lowest set bit: 0xF800 gives 11. A zero mask gives 0 rather than looping
// for ever.
int ShiftOf(unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// One 8-bit channel scaled into the bits of the visual's mask.
unsigned long Channel(std::uint32_t value, unsigned long mask) {
    if (!mask) return 0;
    // Adding 127 rounds to nearest. Value 128 in mask 0xF800: bits is 31, (128 * 31 + 127) / 255
    // is 16, and shifted by 11 that is 0x8000. An 8-bit mask keeps the value as it is.
    const int shift = ShiftOf(mask);
    const unsigned long bits = mask >> shift;
    return ((value * bits + 127) / 255) << shift;
}

}  // namespace

struct WindowPainter::Impl {
    ::Display* display = nullptr;
};

std::unique_ptr<WindowPainter> WindowPainter::Open() {
    // The shared connection installs the process's X error handler, which
    // reports a failed request (a window closed meanwhile) instead of exiting.
    if (!x11::Connection()) return nullptr;
    ::Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    // The server may go while it paints: the painter's requests then fail.
    x11::AdoptConnection(display);
    auto impl = std::make_unique<Impl>();
    impl->display = display;
    return std::unique_ptr<WindowPainter>(new WindowPainter(std::move(impl)));
}

WindowPainter::WindowPainter(std::unique_ptr<Impl> impl) : m_pImpl(std::move(impl)) {}

WindowPainter::~WindowPainter() {
    if (m_pImpl->display) {
        // Closed while still adopted: an end met during the close would otherwise reach
        // ExitForLostDisplay. Afterwards the pointer only serves as a key to erase.
        XCloseDisplay(m_pImpl->display);
        x11::ForgetConnection(m_pImpl->display);
    }
}

bool WindowPainter::GetSize(HWND window, int* width, int* height) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(m_pImpl->display, static_cast<::Window>(window), &attributes)) return false;
    *width = attributes.width;
    *height = attributes.height;
    return true;
}

bool WindowPainter::GetPaintableSize(HWND window, int* width, int* height) {
    if (!GetSize(window, width, height)) return false;
    ::Display* display = m_pImpl->display;
    // Width and height are maximised separately. With screens of 1920x1080 and 2560x1440, a
    // 5000x1000 window gives 2560x1000.
    int screenWidth = 0, screenHeight = 0;
    for (int screen = 0; screen < ScreenCount(display); ++screen) {
        screenWidth = std::max(screenWidth, DisplayWidth(display, screen));
        screenHeight = std::max(screenHeight, DisplayHeight(display, screen));
    }
    *width = std::min(*width, screenWidth);
    *height = std::min(*height, screenHeight);
    return true;
}

bool WindowPainter::Put(HWND window, int x, int y, int width, int height, const std::uint32_t* pixels) {
    if (width <= 0 || height <= 0 || !pixels) return false;
    // Multiplied as long long, since an int product could overflow before the comparison. 32768 x
    // 16384 is one pixel over the limit.
    if (static_cast<long long>(width) * height > kMostPixels) return false;
    ::Display* display = m_pImpl->display;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, static_cast<::Window>(window), &attributes) || !attributes.visual) return false;
    Visual* visual = attributes.visual;
    char* data = static_cast<char*>(std::calloc(static_cast<std::size_t>(width) * height, 4));
    // The depth has to match the window's, or the server rejects the image. A bytes-per-line of 0
    // lets Xlib work out the row length from the width and the 32-bit padding.
    XImage* image = data ? XCreateImage(display, visual, static_cast<unsigned>(attributes.depth), ZPixmap, 0, data,
                                        static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0)
                         : nullptr;
    // Reached when either allocation failed. The buffer is still ours here, as only a created
    // image takes it over, and freeing null does nothing.
    if (!image) {
        std::free(data);
        return false;
    }
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const std::uint32_t argb = pixels[static_cast<std::size_t>(row) * width + column];
            XPutPixel(image, column, row,
                      Channel(argb >> 16 & 0xFF, visual->red_mask) | Channel(argb >> 8 & 0xFF, visual->green_mask) |
                          Channel(argb & 0xFF, visual->blue_mask));
        }
    }
    GC gc = XCreateGC(display, static_cast<::Window>(window), 0, nullptr);
    XPutImage(display, static_cast<::Window>(window), gc, image, 0, 0, x, y, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
    XFreeGC(display, gc);
    XDestroyImage(image);  // frees the pixel data too
    // Waits until the server has handled the image, so its errors are reported by now and repeated
    // calls cannot pile up images.
    XSync(display, False);
    return true;
}

void WindowPainter::Flush() { XFlush(m_pImpl->display); }

}  // namespace platform
