// The heap made ready for the start: faulted in on a thread of its own, used
// by the allocations that follow, and given back afterwards. The allocator's
// state is the process's, so these tests have a test program of their own.
// Under a sanitizer the allocator is not glibc's and nothing is prepared.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/StartupHeap.h"

namespace {

constexpr std::size_t kBytes = 24u << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kGlibcAllocator = false;
#else
constexpr bool kGlibcAllocator = true;
#endif

// The share of the range's pages that are resident.
double ResidentShare(std::span<std::byte> range) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages((range.size() + page - 1) / page);
    if (mincore(range.data(), range.size(), pages.data()) != 0) return -1.0;
    std::size_t resident = 0;
    for (unsigned char entry : pages) resident += entry & 1;
    return static_cast<double>(resident) / static_cast<double>(pages.size());
}

// The block's pages lie in the range (its first bytes may share the page
// before it: the range holds whole pages only).
bool Inside(const void* block, std::size_t size, std::span<std::byte> range) {
    const auto* first = static_cast<const std::byte*>(block);
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return first + page > range.data() && first + size <= range.data() + range.size();
}

TEST(StartupHeap, PreparedPagesAreResidentServeTheNextBlocksAndGoBackAfterwards) {
    if (!kGlibcAllocator) {
        platform::StartupHeap heap(kBytes);
        EXPECT_TRUE(heap.Range().empty());
        return;
    }
    std::span<std::byte> range;
    void* texture = nullptr;
    {
        platform::StartupHeap heap(kBytes);
        range = heap.Range();
        ASSERT_GE(range.size(), kBytes - (1u << 20));
        heap.WaitReady();
        EXPECT_EQ(ResidentShare(range), 1.0);
        // A picture's worth (larger than glibc's usual mmap threshold) comes
        // from the prepared heap.
        texture = std::malloc(6u << 20);
        EXPECT_TRUE(Inside(texture, 6u << 20, range));
    }
    // What was not used goes back; the block that is still held stays.
    EXPECT_LT(ResidentShare(range.last(8u << 20)), 0.1);
    std::free(texture);
}

// A heap that grows in 2 MB steps (glibc's huge pages, which the program
// restarts itself with) has more than a megabyte free at its top from the
// start; it is prepared all the same.
TEST(StartupHeap, HeapWithRoomToSpareAtItsTopIsPreparedToo) {
    if (!kGlibcAllocator) GTEST_SKIP() << "the allocator is not glibc's";
    // A block larger than all that is free comes from the top (not from a
    // mapping of its own), which the padding then leaves 4 MB beyond it.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TOP_PAD, 4 << 20);
    void* held = std::malloc(mallinfo2().fordblks + (64u << 10));
    mallopt(M_TOP_PAD, 128 << 10);
    ASSERT_GE(mallinfo2().keepcost, 3u << 20);
    {
        platform::StartupHeap heap(kBytes);
        const std::span<std::byte> range = heap.Range();
        ASSERT_GE(range.size(), kBytes - (1u << 20));
        // The range is the heap's top, beyond the blocks still held.
        EXPECT_LT(static_cast<std::byte*>(held), range.data());
        heap.WaitReady();
        EXPECT_EQ(ResidentShare(range), 1.0);
        void* texture = std::malloc(6u << 20);
        EXPECT_TRUE(Inside(texture, 6u << 20, range));
        std::free(texture);
    }
    std::free(held);
}

TEST(StartupHeap, AllocatorTunedByTheUserIsLeftAlone) {
    const char* const saved = std::getenv("GLIBC_TUNABLES");
    const std::string kept = saved ? saved : "";
    for (const char* tunables : {"glibc.malloc.top_pad=0", "glibc.malloc.hugetlb=1:glibc.malloc.trim_threshold=4096",
                                 "glibc.malloc.mmap_threshold=65536"}) {
        setenv("GLIBC_TUNABLES", tunables, 1);
        platform::StartupHeap heap(kBytes);
        EXPECT_TRUE(heap.Range().empty()) << tunables;
    }
    if (saved)
        setenv("GLIBC_TUNABLES", kept.c_str(), 1);
    else
        unsetenv("GLIBC_TUNABLES");
}

}  // namespace
