// The heap made ready for the start: faulted in on a thread of its own, used
// by the allocations that follow, and given back afterwards. The allocator's
// state is the process's, so these tests have a test program of their own.
// Under a sanitizer the allocator is not glibc's and nothing is prepared.
#include <gtest/gtest.h>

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

bool Inside(const void* pointer, std::span<std::byte> range) {
    const auto* byte = static_cast<const std::byte*>(pointer);
    return byte >= range.data() && byte < range.data() + range.size();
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
        EXPECT_TRUE(Inside(texture, range));
    }
    // What was not used goes back; the block that is still held stays.
    EXPECT_LT(ResidentShare(range.last(8u << 20)), 0.1);
    std::free(texture);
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
