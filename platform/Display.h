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
    // The largest screen the display can show, in pixels (the X screen's
    // largest size); false when it cannot be told.
    virtual bool LargestScreenSize(int* /*width*/, int* /*height*/) { return false; }
};

// The queries in use: the installed ones, else the system's.
DisplayQueries& Display();

// Starts the system's video-memory query on a thread of its own. The query
// starts the GL driver on the shared X connection, which takes a while; the
// caller's other start-up work then runs meanwhile, and the system's
// VideoMemoryBytes waits for this answer instead of asking again. The GL
// driver does not start safely on two threads at once, and GTK's start goes
// into it too (for its own display): the platform's own first uses of the
// driver (GTK's start, a window's visual, a GL context) wait for the query
// first. So start it after GTK, where the work up to the first window can
// hide it. Call on the main thread before any other thread uses X: it opens
// the shared X connection, which makes Xlib thread-safe, on the caller's
// thread.
void StartVideoMemoryQuery();
// Waits for a query started ahead, if one runs, and keeps its answer. Any
// code that goes into the GL driver while a query may run calls it first.
void FinishVideoMemoryQuery();
// Installs queries (nullptr restores the system's). The caller keeps ownership.
void SetDisplayQueries(DisplayQueries* queries);

// While it lives, a GL context of the program's shared X connection is current
// on the thread that made it. A GL renderer that starts meanwhile and takes
// the X connection of the current context renders over that connection, and
// so shares its GL driver screen (made once, by the video-memory query) instead
// of opening a connection and a driver screen of its own. Does nothing without
// the connection or a suitable configuration. Releases the context when it
// goes, unless another context has been made current since. It first waits
// for a video-memory query started ahead: the GL driver does not start safely
// on two threads at once.
class SharedGLConnectionOffer {
public:
    SharedGLConnectionOffer();
    ~SharedGLConnectionOffer();
    SharedGLConnectionOffer(const SharedGLConnectionOffer&) = delete;
    SharedGLConnectionOffer& operator=(const SharedGLConnectionOffer&) = delete;

private:
    void* m_pContext = nullptr;  // GLXContext
    unsigned long m_nSurface = 0;  // GLXPbuffer
};

}  // namespace platform
