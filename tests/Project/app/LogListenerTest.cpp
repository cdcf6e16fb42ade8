// The listener that owns OGRE's log manager and keeps a time-stamped copy of
// the log.
#include <OgreLogManager.h>
#include <gtest/gtest.h>

#include <ctime>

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

}  // namespace
