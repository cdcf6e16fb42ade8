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
// Installs queries (nullptr restores the system's). The caller keeps ownership.
void SetDisplayQueries(DisplayQueries* queries);

}  // namespace platform
