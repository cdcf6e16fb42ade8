#include "platform/StartupHeap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

namespace platform {
namespace {

// glibc's default padding of the heap's growth (mallopt(3)).
constexpr int kDefaultTopPad = 128 * 1024;
// The largest block the allocator may be told to serve from the heap: where
// glibc's own adjustment of its mmap threshold stops, its trim threshold then
// being twice that.
constexpr int kLargestHeapBlock = 32 * 1024 * 1024;
constexpr int kTrimThresholdAfter = 2 * kLargestHeapBlock;
// The block whose allocation grows the heap: larger than what the heap has
// spare at the program's start, smaller than the mmap threshold.
constexpr std::size_t kGrowingBlock = 1024 * 1024;

bool UserTunedAllocator() {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (!tunables) return false;
    for (const char* name : {"malloc.top_pad", "malloc.trim_threshold", "malloc.mmap_threshold"})
        if (std::strstr(tunables, name)) return true;
    return false;
}

}  // namespace

StartupHeap::StartupHeap(std::size_t bytes) {
    if (bytes == 0 || bytes > static_cast<std::size_t>(INT32_MAX / 2) || UserTunedAllocator()) return;
    m_Tuned = true;
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(bytes) * 2);

    // The next growth of the heap adds `bytes`; the block is freed at once and
    // the heap's top, from it to the program break, is then free memory of
    // the allocator's own.
    mallopt(M_TOP_PAD, static_cast<int>(bytes));
    void* block = std::malloc(kGrowingBlock);
    mallopt(M_TOP_PAD, kDefaultTopPad);
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    std::free(block);
    // Only when the block came from the heap and the heap grew as asked: the
    // range is then the heap's top and nothing else.
    if (begin == 0 || end == static_cast<std::uintptr_t>(-1) || begin >= end) return;
    const std::size_t size = end - begin;
    if (size < bytes || size > bytes + 2 * kGrowingBlock) return;

    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = end & ~(page - 1);
    if (first >= last) return;
    m_Range = std::span<std::byte>(reinterpret_cast<std::byte*>(first), last - first);
    // Faulted in as if written, without writing: kernels without the request
    // refuse it and the start faults its pages itself.
    m_Faulting = std::thread([range = m_Range] { madvise(range.data(), range.size(), MADV_POPULATE_WRITE); });
}

void StartupHeap::WaitReady() {
    if (m_Faulting.joinable()) m_Faulting.join();
}

StartupHeap::~StartupHeap() {
    WaitReady();
    if (!m_Tuned) return;
    // Setting a threshold ends glibc's own adjustment of them, which would
    // have raised both as the start freed its large blocks; they stay where
    // it stops, so that later loads reuse freed memory as they did.
    mallopt(M_TRIM_THRESHOLD, kTrimThresholdAfter);
    malloc_trim(0);
}

}  // namespace platform
