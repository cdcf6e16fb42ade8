/*
 * Finds depth sizes on two paths: a window's visual is looked up over the X connection and queried
 * through GLX, while the current context is asked through GL itself.
 */
#include "tests/Project/earth/WindowDepthBits.h"

#include "platform/XConnection.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xutil.h>

namespace earth_tests {

int VisualDepthBits(unsigned long window) {
    ::Display* display = platform::x11::Connection();
    XWindowAttributes attributes{};
    if (!display || !XGetWindowAttributes(display, static_cast<::Window>(window), &attributes)) return -1;
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(attributes.visual);
    int count = 0;
    XVisualInfo* info = XGetVisualInfo(display, VisualIDMask, &wanted, &count);
    int bits = -1;
    // glXGetConfig returns 0 on success, so any other result puts -1 back.
    if (info && count > 0 && glXGetConfig(display, info, GLX_DEPTH_SIZE, &bits) != 0) bits = -1;
    if (info) XFree(info);
    return bits;
}

int CurrentDepthBits() {
    GLint bits = -1;
    glGetIntegerv(GL_DEPTH_BITS, &bits);
    return bits;
}

}  // namespace earth_tests
