// The allocator's heap made ready for a start that fills it.
//
// The scene's start allocates and fills a hundred megabytes or more on the
// main thread, and every new page of it is faulted in and cleared by the
// kernel on first touch, one after another, while the main thread waits. A
// StartupHeap grows the heap at once and has a thread of its own fault the
// new pages in, ahead of the start and on another core; it changes no byte,
// so what the allocator has handed out there meanwhile stays as it is.
#pragma once

#include <cstddef>
#include <span>
#include <thread>

namespace platform {

class StartupHeap {
public:
    // Grows the heap by `bytes` and starts faulting them in. Until the object
    // goes, the allocator serves blocks of up to 32 MB from the heap and keeps
    // what is freed, so that the prepared pages are used and not given back.
    // Prepares nothing (an empty Range) when the user tuned the allocator
    // (GLIBC_TUNABLES sets one of its thresholds or its padding) or when the
    // heap is not where the allocator's blocks come from (another allocator,
    // such as a sanitizer's, replaces it).
    explicit StartupHeap(std::size_t bytes);
    // Waits for the faulting thread, gives back what the start left unused
    // and leaves the allocator's thresholds where glibc's own adjustment
    // stops (blocks of up to 32 MB from the heap, 64 MB kept free at most).
    ~StartupHeap();
    StartupHeap(const StartupHeap&) = delete;
    StartupHeap& operator=(const StartupHeap&) = delete;

    // The prepared part of the heap; empty when nothing was prepared.
    std::span<std::byte> Range() const { return m_Range; }
    // Waits until every page of the range is faulted in.
    void WaitReady();

private:
    std::span<std::byte> m_Range;
    bool m_Tuned = false;
    std::thread m_Faulting;
};

// Gives the memory the allocator holds free back to the system, after a large
// job whose memory has been freed (a start, a scatter), which the allocator
// would otherwise keep for later blocks.
void GiveBackFreeMemory();

}  // namespace platform
