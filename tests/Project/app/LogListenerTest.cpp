// The listener that owns OGRE's log manager and keeps a time-stamped copy of
// the log.
#include <OgreLogManager.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <vector>
#include <thread>
#include <sstream>

#include "Engine/Log.h"
#include "Project/app/OgreLogListener.h"
#include "tests/support/TestSupport.h"

namespace {

std::time_t LocalTimeOf(int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = 126;
    local.tm_mday = 1;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

TEST(OgreLogListener, KeepsEveryLineWithItsLocalTimeInOrder) {
    testing_support::TempDir folder;
    const std::string file = (folder.Path() / "Test.log").string();
    OgreLogListener& listener = CreateLogListener(file, false);
    ASSERT_EQ(GetLogListener(), &listener);
    ASSERT_NE(Ogre::LogManager::getSingletonPtr(), nullptr) << "the listener makes the log manager";

    std::time_t now = LocalTimeOf(9, 5, 7);
    listener.SetClock([&now] { return now; });
    LogMessage("first");
    LogMessage("second");
    Ogre::LogManager::getSingleton().logMessage("loud", Ogre::LML_CRITICAL);
    now = LocalTimeOf(23, 59, 0);
    LogMessage("third");

    EXPECT_EQ(listener.GetText(), "09:05:07: first\n09:05:07: second\n09:05:07: loud\n23:59:00: third\n");
    EXPECT_NE(testing_support::ReadFile(file).find("first"), std::string::npos) << "the log file is written too";

    // A new listener replaces the old one with a log manager of its own.
    OgreLogListener& next = CreateLogListener((folder.Path() / "Next.log").string(), false);
    EXPECT_EQ(GetLogListener(), &next);
    LogMessage("fourth");
    EXPECT_NE(next.GetText().find(": fourth\n"), std::string::npos);
    EXPECT_EQ(next.GetText().find("first"), std::string::npos);

    DestroyLogListener();
    EXPECT_EQ(Ogre::LogManager::getSingletonPtr(), nullptr) << "the log manager goes with its owner";
}

// A run that logs without end (a program on the display sending refused
// settings, say) keeps only the latest part of its log in memory, cut at a
// line's start.
TEST(OgreLogListener, TheCopyInMemoryKeepsTheLatestLinesOnly) {
    testing_support::TempDir folder;
    OgreLogListener& listener = CreateLogListener((folder.Path() / "Long.log").string(), true);
    const std::string filler(200, 'x');
    std::size_t longest = 0;
    const int lines = static_cast<int>(5 * OgreLogListener::kMostKeptText / filler.size());
    for (int i = 0; i < lines; ++i) {
        LogMessage("line " + std::to_string(i) + " " + filler);
        longest = std::max(longest, listener.GetTextSize());
    }
    LogMessage("the last one");
    const std::string text = listener.GetText();
    EXPECT_LE(longest, 2 * OgreLogListener::kMostKeptText + filler.size() + 64);
    EXPECT_GE(text.size(), OgreLogListener::kMostKeptText);
    EXPECT_EQ(text.find("line 0 "), std::string::npos) << "the oldest lines go";
    EXPECT_TRUE(text.ends_with(": the last one\n"));
    // Whole lines: the copy starts with a time stamp.
    ASSERT_GE(text.size(), 10u);
    EXPECT_EQ(text[2], ':');
    EXPECT_EQ(text.substr(8, 2), ": ");
    DestroyLogListener();
}

// OGRE's worker threads, the download and the writer threads log while the
// main thread does: every line is kept whole, once, in the copy and in the
// file, whichever threads write at the same time.
TEST(OgreLogListener, LinesFromManyThreadsAtOnceAreAllKeptWhole) {
    testing_support::TempDir folder;
    const std::string file = (folder.Path() / "Threads.log").string();
    OgreLogListener& listener = CreateLogListener(file, false);
    constexpr int kThreads = 6;
    constexpr int kLines = 3000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                Ogre::LogManager::getSingleton().logMessage("thread " + std::to_string(t) + " line " +
                                                            std::to_string(i) + " end");
        });
    for (std::thread& thread : threads) thread.join();
    const std::string text = listener.GetText();
    const std::string written = testing_support::ReadFile(file);
    DestroyLogListener();
    for (const std::string& copy : {text, written}) {
        std::size_t lines = 0, whole = 0;
        std::istringstream in(copy);
        for (std::string line; std::getline(in, line);) {
            ++lines;
            if (line.size() > 10 && line.ends_with(" end") && line.find("thread ") == 10) ++whole;
        }
        EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kLines));
        EXPECT_EQ(whole, lines);
    }
}

// Two writers of one log, as when a new instance starts while the one it
// replaces still writes its last lines: the second appends after the first
// instead of emptying the file under it, so no NUL bytes appear and no line
// is lost; a run that finds nobody writing starts the log afresh.
TEST(OgreLogListener, ASecondWriterAppendsAndOnlyALoneWriterStartsAfresh) {
    testing_support::TempDir folder;
    const std::string file = (folder.Path() / "Shared.log").string();
    testing_support::WriteFile(file, "old run\n");

    OgreLogListener& listener = CreateLogListener(file, false);
    LogMessage("first writer");
    EXPECT_EQ(testing_support::ReadFile(file).find("old run"), std::string::npos) << "a lone writer starts afresh";

    const int second = OpenLogForAppending(file);
    ASSERT_GE(second, 0);
    const std::string line = "second writer\n";
    ASSERT_EQ(write(second, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    LogMessage("first writer again");
    (void)listener;

    const std::string text = testing_support::ReadFile(file);
    EXPECT_EQ(text.find('\0'), std::string::npos) << "no holes of NUL bytes";
    const auto first = text.find(": first writer\n"), other = text.find("second writer\n"),
               again = text.find(": first writer again\n");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(other, std::string::npos) << text;
    ASSERT_NE(again, std::string::npos) << text;
    EXPECT_LT(first, other);
    EXPECT_LT(other, again);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // While the second still holds it, a third appends too; once every
    // writer has gone the next one starts afresh.
    DestroyLogListener();
    const int third = OpenLogForAppending(file);
    EXPECT_NE(testing_support::ReadFile(file).find("second writer"), std::string::npos);
    close(third);
    close(second);
    const int alone = OpenLogForAppending(file);
    EXPECT_EQ(testing_support::ReadFile(file), "");
    close(alone);

    // A run that ended an older instance keeps that one's lines although
    // nobody holds the file any more.
    testing_support::WriteFile(file, "ended run\n");
    const int replacing = OpenLogForAppending(file, LogStart::KeepOldLines);
    const std::string next = "next run\n";
    ASSERT_EQ(write(replacing, next.data(), next.size()), static_cast<ssize_t>(next.size()));
    EXPECT_EQ(testing_support::ReadFile(file), "ended run\nnext run\n");
    close(replacing);
}

}  // namespace
