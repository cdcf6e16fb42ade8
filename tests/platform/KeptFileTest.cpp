// The one reader of the files the program keeps: what it opens, what it
// refuses before reading, and that a refusal is an answer, never a wait or
// an exception.
#include "platform/KeptFile.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

namespace {

using platform::KeptFile;
using platform::KeptFileFormat;
using testing_support::TempDir;

// A format of at most 1 MiB whose 8-byte header must start with "KEPT".
KeptFileFormat SmallFormat(int* checks = nullptr) {
    // The check answers with the reason for a refusal, or with an empty text to accept. Its length
    // can be below 8 when the file is shorter than the header, so that test must come before the
    // four mark bytes are read. The counter is held by pointer and has to outlive the format.
    return {1 << 20, 8, [checks](const std::uint8_t* header, std::size_t length, std::uint64_t) -> std::string {
                if (checks) ++*checks;
                if (length < 8) return "shorter than its header";
                return std::string(reinterpret_cast<const char*>(header), 4) == "KEPT" ? "" : "no mark";
            }};
}

TEST(KeptFile, ARegularFileIsReadWholeAfterItsHeaderChecksOut) {
    TempDir folder;
    // 5004 bytes, well past the 8-byte header, so the result must join the header with what
    // follows it.
    const std::string bytes = std::string("KEPT") + std::string(5000, 'x');
    testing_support::WriteFile(folder.Path() / "kept.bin", bytes);
    int checks = 0;
    const KeptFile file = platform::ReadKeptFile(folder.Path() / "kept.bin", SmallFormat(&checks));
    ASSERT_TRUE(file.IsRead()) << file.why;
    EXPECT_EQ(std::string(file.bytes.begin(), file.bytes.end()), bytes);
    EXPECT_EQ(checks, 1);

    // A missing file is an outcome of its own with no reason given, so callers can tell it from a
    // refused one.
    const KeptFile missing = platform::ReadKeptFile(folder.Path() / "none.bin", SmallFormat());
    EXPECT_EQ(missing.outcome, KeptFile::Outcome::Missing);
    EXPECT_TRUE(missing.why.empty());
    // Here a regular file stands where a folder is needed. The system reports that with a
    // different error than an absent name, yet it counts as missing too.
    EXPECT_EQ(platform::ReadKeptFile(folder.Path() / "kept.bin" / "below", SmallFormat()).outcome,
              KeptFile::Outcome::Missing);
}

TEST(KeptFile, WhatIsNoRegularFileOfAnAllowedSizeIsRefusedWithoutReadingOrWaiting) {
    TempDir folder;
    const std::filesystem::path dir = folder.Path();
    // 16 GiB that take no disk: the size alone refuses it.
    const std::filesystem::path sparse = dir / "sparse.bin";
    testing_support::WriteFile(sparse, "KEPT");
    // The suffix makes the shift 64 bits wide; 16 << 30 would overflow an int.
    std::filesystem::resize_file(sparse, 16ull << 30);
    // Just over the limit, with a good header.
    const std::filesystem::path over = dir / "over.bin";
    testing_support::WriteFile(over, "KEPT");
    // 1048577 bytes, one more than the format allows.
    std::filesystem::resize_file(over, (1 << 20) + 1);
    // The link leads to a device that yields bytes without end, so the kind of the target has to
    // decide, not that of the link.
    std::filesystem::create_symlink("/dev/zero", dir / "zero.bin");
    // A plain open of a pipe for reading waits until someone writes, and nobody does here.
    ASSERT_EQ(::mkfifo((dir / "fifo.bin").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.bin");
    testing_support::WriteFile(dir / "mark.bin", std::string("JUNK") + std::string(100, 'x'));
    testing_support::WriteFile(dir / "short.bin", "KEP");
    testing_support::WriteFile(dir / "locked.bin", "KEPT0000");
    ::chmod((dir / "locked.bin").c_str(), 0);
    const bool root = ::geteuid() == 0;

    const struct {
        const char* name;
        const char* why;
        // Whether the refusal came from the header check; false means the file was turned away
        // before the check was called.
        bool headerChecked;
    } cases[] = {
        {"sparse.bin", "exceed", false},
        {"over.bin", "exceed", false},
        {"zero.bin", "not a regular file", false},
        {"fifo.bin", "not a regular file", false},
        {"folder.bin", "not a regular file", false},
        {"mark.bin", "no mark", true},
        {"short.bin", "shorter than its header", true},
        {"locked.bin", "cannot be opened", false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        if (root && std::string(each.name) == "locked.bin") continue;  // root opens it all the same
        int checks = 0;
        const auto start = std::chrono::steady_clock::now();
        const KeptFile file = platform::ReadKeptFile(dir / each.name, SmallFormat(&checks));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(file.outcome, KeptFile::Outcome::Refused);
        EXPECT_NE(file.why.find(each.why), std::string::npos) << file.why;
        EXPECT_TRUE(file.bytes.empty());
        EXPECT_EQ(checks, each.headerChecked ? 1 : 0);
    }
}

TEST(KeptFile, BytesFromElsewhereAreReadTheSameWayAndAnImpossibleAllocationIsARefusal) {
    const std::string bytes = "KEPT and the rest";
    std::size_t at = 0, calls = 0;
    const auto read = [&](std::uint8_t* into, std::size_t count) {
        ++calls;
        // All or nothing: a request past the end copies no bytes and leaves the position where it
        // was.
        if (at + count > bytes.size()) return false;
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + count), into);
        at += count;
        return true;
    };
    // The 17 bytes come as 8 for the header and 9 for the rest, from the position the lambda keeps
    // between calls.
    const KeptFile whole = platform::ReadKeptBytes(bytes.size(), SmallFormat(), read);
    ASSERT_TRUE(whole.IsRead()) << whole.why;
    EXPECT_EQ(std::string(whole.bytes.begin(), whole.bytes.end()), bytes);
    EXPECT_EQ(calls, 2u) << "the header, then the rest";

    // A stream that ends early.
    at = 0;
    // 27 bytes are claimed but 17 exist. The header is read and accepted, then the 19 bytes still
    // due run past the end and the read fails.
    const KeptFile cut = platform::ReadKeptBytes(bytes.size() + 10, SmallFormat(), read);
    EXPECT_EQ(cut.outcome, KeptFile::Outcome::Refused);
    EXPECT_NE(cut.why.find("cannot be read whole"), std::string::npos) << cut.why;

    // A format that allows anything, and a size no memory holds.
    KeptFileFormat unbounded = SmallFormat();
    // With the limit at the largest value the size below is allowed, so only the allocation can
    // refuse it.
    unbounded.maxSize = std::numeric_limits<std::uint64_t>::max();
    calls = 0;
    const KeptFile huge = platform::ReadKeptBytes(std::numeric_limits<std::uint64_t>::max() - 1, unbounded, read);
    EXPECT_EQ(huge.outcome, KeptFile::Outcome::Refused);
    EXPECT_NE(huge.why.find("no memory"), std::string::npos) << huge.why;
    // The memory is asked for before the first read, so the source is not touched when there is
    // none.
    EXPECT_EQ(calls, 0u);
}

}  // namespace
