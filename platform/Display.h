// Display facts that settings defaults depend on. The real source asks the X
// server and the GL driver; tests install their own.
#pragma once

#include <cstdint>

namespace platform {

class DisplayQueries {
public:
    virtual ~DisplayQueries() = default;
    // Total video memory in bytes; 0 when it cannot be told.
    virtual std::uint64_t VideoMemoryBytes() = 0;
    // Height of the client area of a full-screen window on the primary monitor
    // (the screen less panels), in pixels; 0 when it cannot be told.
    virtual int FullScreenClientHeight() = 0;
};

// The queries in use: the installed ones, else the system's.
DisplayQueries& Display();

// Starts the system's video-memory query on a thread of its own. The query
// loads the GL driver, which takes a while; the caller's other start-up work
// then runs meanwhile, and the system's VideoMemoryBytes waits for this
// answer instead of asking again. Call on the main thread before any other
// thread uses X: it opens the shared X connection, which makes Xlib
// thread-safe, on the caller's thread.
void StartVideoMemoryQuery();
// Installs queries (nullptr restores the system's). The caller keeps ownership.
void SetDisplayQueries(DisplayQueries* queries);

}  // namespace platform
