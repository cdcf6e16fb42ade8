#include "platform/XEventCells.h"

// The display's queue of events is Xlib's own, in the header that Xlib's
// extensions build on.
#include <X11/Xlibint.h>
#include <malloc.h>

namespace platform::x11 {

std::size_t ReleaseSpareEventCells(::Display* display) {
    std::size_t freed = 0;
    LockDisplay(display);
    _XQEvent* cell = display->qfree;
    display->qfree = nullptr;
    UnlockDisplay(display);
    while (cell) {
        _XQEvent* next = cell->next;
        Xfree(cell);
        cell = next;
        ++freed;
    }
    if (freed > 0) malloc_trim(0);
    return freed;
}

}  // namespace platform::x11
