#include "platform/StartupHeap.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// glibc's default padding of the heap's growth (mallopt(3)).
constexpr int kDefaultTopPad = 128 * 1024;
// The largest block the allocator may be told to serve from the heap: where
// glibc's own adjustment of its mmap threshold stops, its trim threshold then
// being twice that.
constexpr int kLargestHeapBlock = 32 * 1024 * 1024;
constexpr int kTrimThresholdAfter = 2 * kLargestHeapBlock;
// What the block that grows the heap takes beyond all the heap has free, so
// that no free chunk can serve it and it comes from the heap's top.
constexpr std::size_t kGrowingBlock = 1024 * 1024;
// The largest step the heap's end is rounded up by: glibc's transparent huge
// page (glibc.malloc.hugetlb=1) grows the heap in 2 MB steps.
constexpr std::size_t kLargestGrowthStep = 2 * 1024 * 1024;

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
    // the allocator's own. The block is larger than all the heap has free (a
    // heap that grows in huge pages starts with more than a megabyte spare),
    // so that it grows the heap rather than taking a free chunk.
    const std::size_t growing = mallinfo2().fordblks + kGrowingBlock;
    if (growing >= static_cast<std::size_t>(kLargestHeapBlock)) return;
    mallopt(M_TOP_PAD, static_cast<int>(bytes));
    void* block = std::malloc(growing);
    mallopt(M_TOP_PAD, kDefaultTopPad);
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    std::free(block);
    // Only when the block came from the heap and the heap grew as asked: the
    // range is then the heap's top and nothing else.
    if (begin == 0 || end == static_cast<std::uintptr_t>(-1) || begin >= end) return;
    const std::size_t size = end - begin;
    if (size < bytes || size > bytes + growing + kLargestGrowthStep) return;

    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = end & ~(page - 1);
    if (first >= last) return;
    m_Range = std::span<std::byte>(reinterpret_cast<std::byte*>(first), last - first);
    // Each page faulted in by a write that keeps its byte: a compare-and-swap
    // of the byte with itself, indivisible, so that a block the allocator has
    // meanwhile handed out keeps what its owner wrote. A write fault waits
    // only for its own area of memory; a request to the kernel to fault the
    // range in (MADV_POPULATE_WRITE) would hold the whole memory map while it
    // ran, and the libraries and thread stacks that the other threads map
    // during the start would wait for it.
    m_Faulting = std::thread([range = m_Range, page] {
        for (std::byte* at = range.data(); at < range.data() + range.size(); at += page) {
            auto* byte = reinterpret_cast<unsigned char*>(at);
            unsigned char kept = __atomic_load_n(byte, __ATOMIC_RELAXED);
            __atomic_compare_exchange_n(byte, &kept, kept, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
        }
    });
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

void GiveBackFreeMemory() { malloc_trim(0); }

}  // namespace platform
