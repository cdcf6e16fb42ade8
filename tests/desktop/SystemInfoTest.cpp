/*
 * These tests check number drawing, file queries, the locale check, busy waits and the processor
 * clock against real surroundings: temporary folders, the LC_ALL variable and the steady clock.
 * Each test builds its own state, so their order does not matter. The clock readings come from a
 * made-up root folder first and from the machine's own "/" last. Timing checks use one-sided
 * bounds, so that ordinary delays do not fail them.
 */
#include "desktop/SystemInfo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/Random.h"
#include "platform/Utf8.h"
#include "tests/support/TestSupport.h"

TEST(RandomInRange, Edges) {
    platform::SeedRandom15(7);
    for (int i = 0; i < 20000; ++i) {
        // Counting both ends, 0 to INT_MAX holds INT_MAX + 1 values. Results may still reach only
        // kRandomMax above the lower bound, which is why the upper checks use that constant
        // instead of the requested maximum.
        int wide = RandomInRange(0, INT_MAX);  // the span does not fit in int
        ASSERT_GE(wide, 0);
        ASSERT_LE(wide, platform::kRandomMax);
        int billion = RandomInRange(0, 1000000000);
        ASSERT_LE(billion, platform::kRandomMax);
        int full = RandomInRange(INT_MIN, INT_MAX);
        ASSERT_LE(full, INT_MIN + platform::kRandomMax);
        int small = RandomInRange(-3, 3);
        ASSERT_GE(small, -3);
        ASSERT_LE(small, 3);
        ASSERT_EQ(RandomInRange(5, 5), 5);
    }
}

TEST(SystemInfo, Files) {
    testing_support::TempDir dir;
    auto file = dir.Path() / "size.bin";
    testing_support::WriteFile(file, std::string(1234, 'x'));
    bool opened = false;
    EXPECT_EQ(GetFileSize(file.c_str(), &opened), 1234);
    EXPECT_TRUE(opened);
    // The flag still holds true from the call before, so this also shows that a failed open writes
    // false and does not leave the old value.
    EXPECT_EQ(GetFileSize((dir.Path() / "missing").c_str(), &opened), 0);
    EXPECT_FALSE(opened);
    EXPECT_EQ(GetFileSize((dir.Path() / "missing").c_str(), nullptr), 0);
    auto wide = [](const std::filesystem::path& path) { return platform::DecodeUtf8(path.string()); };
    // The bytes C3 B6 are "ö" in UTF-8, so the wide name L"föö.txt" below must be encoded to
    // exactly these bytes to find the file.
    testing_support::WriteFile(dir.Path() / "f\xC3\xB6\xC3\xB6.txt", "x");
    EXPECT_TRUE(FileExists(wide(file).c_str()));
    EXPECT_TRUE(FileExists(wide(dir.Path()).c_str()));
    EXPECT_TRUE(FileExists((wide(dir.Path()) + L"/föö.txt").c_str()));
    EXPECT_FALSE(FileExists((wide(dir.Path()) + L"/nöne").c_str()));
}

TEST(SystemInfo, GeoIdFromLocaleTerritory) {
    struct Case {
        const char* locale;
        bool expected;
    } cases[] = {{"en_US.UTF-8", false}, {"es_BZ", false}, {"de_DE.UTF-8", true}, {"ru_RU", true}, {"C", true}};
    for (const auto& c : cases) {
        // LC_ALL outranks LANG and the other LC_ variables, so it decides the case whatever the
        // machine's own locale is.
        testing_support::ScopedEnv env("LC_ALL", c.locale);
        EXPECT_EQ(CheckUserGeoId(), c.expected) << c.locale;
    }
}

TEST(SystemInfo, BusyWaitAndClock) {
    auto start = std::chrono::steady_clock::now();
    BusyWaitMs(20);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    start = std::chrono::steady_clock::now();
    // The wait must end well before its argument runs out: 1000 ms are asked for, yet under 500
    // may pass.
    BusyWaitMsWhileEqual(1000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_GT(GetCpuClockMHz(), 50);
}

// The clock comes from what the system states, the same under any load: the
// highest cpufreq maximum, else the highest "cpu MHz" of /proc/cpuinfo, else
// nothing (and the caller times it).
TEST(SystemInfo, ProcessorClockIsReadFromWhatTheSystemStates) {
    // Frequencies in kHz are divided by 1000, so 3600000 gives 3600 and wins over the 800 of
    // cpuinfo. Fractions are not rounded up: 1500.5 gives 1500. A result of 0 means that no clock
    // was stated.
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        int mhz;
    } cases[] = {
        {"cpufreq maximum, in kHz, the highest of all",
         {{"sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "2400000\n"},
          {"sys/devices/system/cpu/cpu1/cpufreq/cpuinfo_max_freq", "3600000\n"},
          {"proc/cpuinfo", "cpu MHz\t\t: 800.000\n"}},
         3600},
        {"no cpufreq: the highest cpu MHz line",
         {{"proc/cpuinfo", "processor\t: 0\ncpu MHz\t\t: 1996.250\nprocessor\t: 1\ncpu MHz\t\t: 2096.011\n"}},
         2096},
        {"an unreadable cpufreq value falls back to cpuinfo",
         {{"sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "fast\n"},
          {"proc/cpuinfo", "cpu MHz\t\t: 1500.5\n"}},
         1500},
        {"cpuinfo without a clock", {{"proc/cpuinfo", "processor\t: 0\nmodel name\t: Some CPU\n"}}, 0},
        {"nothing stated", {}, 0},
    };
    for (const auto& c : cases) {
        // A new root for each case keeps files of an earlier one from answering for a case that
        // leaves them out.
        testing_support::TempDir root;
        for (const auto& [path, text] : c.files) {
            std::filesystem::create_directories((root.Path() / path).parent_path());
            testing_support::WriteFile(root.Path() / path, text);
        }
        EXPECT_EQ(ReadStatedCpuClockMHz(root.Path().string()), c.mhz) << c.what;
    }
    // This machine's: stated or timed, never nothing.
    const int stated = ReadStatedCpuClockMHz("/");
    // With 0 there is nothing to compare, as a timed clock can differ between runs.
    if (stated > 0) EXPECT_EQ(GetCpuClockMHz(), stated);
}
