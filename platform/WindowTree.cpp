/*
 * Answers questions about windows that may belong to other programs, over the shared connection.
 * Such a window can vanish between two requests, so the functions note x11::ErrorCount before
 * asking and compare it after the reply: a changed count means the answer is not to be used. The
 * tree walk builds on the two helpers, which fetch one window's class and its children.
 */
#include "platform/WindowTree.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "platform/XConnection.h"

namespace platform {
namespace {

// The class part of the window's WM_CLASS; false when the window is gone.
bool ReadClassName(::Display* display, ::Window window, std::string* className) {
    const unsigned long errorsBefore = x11::ErrorCount();
    XClassHint hint{};
    // A zero status also comes from a living window without WM_CLASS, so it is not taken as
    // failure: className stays as it was and the error count decides.
    const Status found = XGetClassHint(display, window, &hint);
    if (found) {
        if (hint.res_class) *className = hint.res_class;
        // Xlib allocates both strings for the caller, so the unused name is freed as well.
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return x11::ErrorCount() == errorsBefore;
}

// The window's children as X lists them: bottom of the stacking order first.
// False when the window is gone.
bool ReadChildren(::Display* display, ::Window window, std::vector<::Window>* children) {
    const unsigned long errorsBefore = x11::ErrorCount();
    ::Window root = 0, parent = 0;
    ::Window* list = nullptr;
    unsigned count = 0;
    const Status ok = XQueryTree(display, window, &root, &parent, &list, &count);
    // A window without children yields a null list and still succeeds, leaving the vector
    // untouched; callers pass it in empty.
    if (ok && list) children->assign(list, list + count);
    if (list) XFree(list);
    return ok && x11::ErrorCount() == errorsBefore;
}

}  // namespace

std::vector<DesktopWindow> ListDesktopWindows() {
    std::vector<DesktopWindow> windows;
    ::Display* display = x11::Connection();
    if (!display) return windows;
    const ::Window root = DefaultRootWindow(display);

    struct Pending {
        ::Window window;
        ::Window parent;
    };
    // An explicit stack makes the walk depth-first without recursion, however deep the tree. If
    // the root has A below B, and B has C below D, the result is B, D, C, A.
    std::vector<Pending> stack;
    std::vector<::Window> children;
    if (!ReadChildren(display, root, &children)) return windows;
    // Pushed bottom first, so the top of each level comes off first and is
    // followed by its own subtree before its next sibling down.
    for (::Window child : children) stack.push_back({child, 0});
    while (!stack.empty()) {
        // Copied, because the pop and the later pushes would invalidate a reference into the
        // stack.
        const Pending next = stack.back();
        stack.pop_back();
        DesktopWindow entry;
        entry.window = static_cast<HWND>(next.window);
        entry.parent = static_cast<HWND>(next.parent);
        // Cleared for each window, or a childless one would seem to have the children of the
        // window before it.
        children.clear();
        // The entry is added only after both reads succeed. A window that fails either is skipped
        // and its children are not pushed.
        if (!ReadClassName(display, next.window, &entry.className) || !ReadChildren(display, next.window, &children))
            continue;
        windows.push_back(std::move(entry));
        for (::Window child : children) stack.push_back({child, next.window});
    }
    return windows;
}

std::optional<std::string> WindowTitle(HWND window) {
    ::Display* display = x11::Connection();
    // 0 is no window in X; asking about it would only produce a protocol error.
    if (!display || window == 0) return std::nullopt;
    const unsigned long errorsBefore = x11::ErrorCount();
    // A text property of the window as its bytes; false when it has none.
    const auto read = [&](Atom property, Atom type, std::string* text) {
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length counts 32-bit units, so at most 16384 bytes are read and a longer title is
        // cut there. A missing property still returns Success but with null data, hence the extra
        // test.
        const bool found = XGetWindowProperty(display, static_cast<::Window>(window), property, 0, 4096, False, type,
                                              &actualType, &format, &count, &after, &data) == Success &&
                           data && format == 8;
        if (found) text->assign(reinterpret_cast<const char*>(data), count);
        if (data) XFree(data);
        return found;
    };
    std::string title;
    if (!read(XInternAtom(display, "_NET_WM_NAME", False), XInternAtom(display, "UTF8_STRING", False), &title))
        read(XA_WM_NAME, AnyPropertyType, &title);
    // Checked after both reads, since a window that is gone leaves the title empty just as an
    // untitled one does.
    if (x11::ErrorCount() != errorsBefore) return std::nullopt;
    return title;
}

bool IsWindowViewable(HWND window) {
    ::Display* display = x11::Connection();
    if (!display || window == 0) return false;
    const unsigned long errorsBefore = x11::ErrorCount();
    XWindowAttributes attributes;
    // The order matters: attributes is filled in only when the call succeeds. A mapped window
    // under an unmapped ancestor has the state IsUnviewable and gives false.
    return XGetWindowAttributes(display, static_cast<::Window>(window), &attributes) &&
           x11::ErrorCount() == errorsBefore && attributes.map_state == IsViewable;
}

// Same query as IsWindowViewable without the map state, so a hidden window counts as existing.
bool WindowExists(HWND window) {
    ::Display* display = x11::Connection();
    if (!display || window == 0) return false;
    const unsigned long errorsBefore = x11::ErrorCount();
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, static_cast<::Window>(window), &attributes) &&
           x11::ErrorCount() == errorsBefore;
}

}  // namespace platform
