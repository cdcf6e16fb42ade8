// Xlib keeps every cell of its event queue once it has made it: a cell an
// event no longer takes goes to a list of spare cells, which only closing the
// connection frees. A moment's flood of events there (a reply that came after
// a million events another client sent) would hold its memory for good.
// Private to platform/.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>

namespace platform::x11 {

// Frees the spare cells of the connection's event queue and gives the heap's
// free memory back to the system. Takes the connection's lock. Answers how
// many cells were freed.
std::size_t ReleaseSpareEventCells(::Display* display);

}  // namespace platform::x11
