/*
 * Checks named events that live as files in the runtime folder, with a temporary folder standing
 * in for XDG_RUNTIME_DIR in each test. The fixture registers a log sink that gathers lines in one
 * process-wide list, and the tests read that list to see whether a refusal was logged. The plain
 * tests create, open, signal and close events and look at the file behind the name. The
 * parameterized suite puts a foreign file at the name first, then compares it before and after the
 * calls.
 */
#include "platform/NamedEvent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "tests/support/TestSupport.h"

namespace {

// The sink is a plain function with no fixture to write to, so the lines sit in a static list that
// outlives each test.
std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
}
void KeepLine(const std::string& line) { Lines().push_back(line); }

class NamedEventTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Replaces the mode instead of adding to it, so the folder is exactly 0700 whatever mode
        // it was made with.
        std::filesystem::permissions(m_Runtime.Path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        // The list may still hold lines of an earlier test; clearing it once the sink is in place
        // makes the counts start at zero.
        platform::AddLogSink(&KeepLine);
        Lines().clear();
    }
    void TearDown() override { platform::RemoveLogSink(&KeepLine); }

    // Counts the refusals of one name. The quotes around the name are part of the search, so a
    // name that is only the end of a longer one does not match.
    long Refusals(const std::string& name) const {
        return std::count_if(Lines().begin(), Lines().end(), [&](const std::string& line) {
            return line.find("Named event \"" + name + "\" refused") != std::string::npos;
        });
    }

    // Must stay declared before m_Env, whose initializer reads its path.
    testing_support::TempDir m_Runtime;
    testing_support::ScopedEnv m_Env{"XDG_RUNTIME_DIR", m_Runtime.Path().string()};
};

TEST_F(NamedEventTest, OpenFindsOnlyWhatExistsAndTheCreatorTakesTheNameAlong) {
    // The slash would lead into a subfolder if the name were used as a path unchanged; the file
    // name is checked for that below.
    const std::string name = "Kestrune test event/with slash";
    EXPECT_EQ(platform::NamedEvent::Open(name), nullptr);

    auto created = platform::NamedEvent::Create(name);
    ASSERT_NE(created, nullptr);
    auto opened = platform::NamedEvent::Open(name);
    ASSERT_NE(opened, nullptr);

    // The event lies in the runtime folder, private to the user.
    const std::string file = platform::NamedEventPath(name);
    EXPECT_EQ(std::filesystem::path(file).parent_path(), m_Runtime.Path());
    EXPECT_EQ(std::filesystem::path(file).filename().string().find('/'), std::string::npos);
    struct stat info {};
    // lstat looks at the name itself, so a symbolic link to a fitting file would fail the check
    // for a regular file.
    ASSERT_EQ(lstat(file.c_str(), &info), 0) << file;
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, geteuid());

    // Auto-reset, and two signals do not count twice.
    EXPECT_FALSE(opened->TryWait());
    EXPECT_TRUE(created->Signal());
    EXPECT_TRUE(created->Signal());
    // The signals were given through the other handle, so this also shows that both share one
    // state.
    EXPECT_TRUE(opened->TryWait());
    EXPECT_FALSE(opened->TryWait());

    // The creator closes it: the name goes, so nothing piles up; a handle
    // still open keeps working.
    created.reset();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(platform::NamedEvent::Open(name), nullptr);
    EXPECT_TRUE(opened->Signal());
    EXPECT_TRUE(opened->TryWait());
    // Closing what was only opened removes nothing.
    auto again = platform::NamedEvent::Create(name);
    ASSERT_NE(again, nullptr);
    // This handle belongs to the first event, while the name now leads to the file of the second.
    // Removing by name on close would take away an event that is still in use.
    opened.reset();
    EXPECT_TRUE(std::filesystem::exists(file));
    // Opening a name that does not exist is an ordinary answer, not a refusal, so it leaves no log
    // line.
    EXPECT_TRUE(Lines().empty());
}

// An event left behind by an instance that ended without closing it is taken
// over when it is the user's own private file.
TEST_F(NamedEventTest, WhatLiesAtAnEventsNameIsTakenOnlyWhenItIsTheUsersOwnPrivateEvent) {
    const std::string name = "left behind";
    auto first = platform::NamedEvent::Create(name);
    ASSERT_NE(first, nullptr);
    const std::string file = platform::NamedEventPath(name);
    const std::string kept = file + ".kept";
    // The second hard link keeps the file itself when closing the event removes its name. Renaming
    // it back then puts the same file in place with no handle left on it.
    ASSERT_EQ(link(file.c_str(), kept.c_str()), 0);
    first.reset();  // its name goes ...
    ASSERT_EQ(rename(kept.c_str(), file.c_str()), 0);  // ... and comes back, as after a crash
    auto second = platform::NamedEvent::Create(name);
    ASSERT_NE(second, nullptr);
    auto opened = platform::NamedEvent::Open(name);
    ASSERT_NE(opened, nullptr);
    // A signal through one handle must arrive at the other, which shows that Create and Open met
    // at the same event.
    EXPECT_TRUE(opened->Signal());
    EXPECT_TRUE(second->TryWait());
    EXPECT_TRUE(Lines().empty());
}

// Anything else at an event's name is refused by Open and Create alike, once
// in the log, and left as it is.
struct ForeignFile {
    const char* name;
    // Set again with fchmod after the file is made, so it holds exactly.
    int mode;
    bool otherOwner;  // needs root, to give the file away
    // The event's name becomes a symbolic link, and mode and size then apply to the file it leads
    // to.
    bool link;
    // Zero in the case about the size, 64 in the others.
    off_t size;
};

class NamedEventRefusal : public NamedEventTest, public ::testing::WithParamInterface<ForeignFile> {};

TEST_P(NamedEventRefusal, WhatLiesAtAnEventsNameIsRefusedAndLeftAsItIs) {
    const ForeignFile& c = GetParam();
    if (c.otherOwner && !testing_support::RunsAsRoot()) GTEST_SKIP() << "giving a file to another user needs root";
    const std::string file = platform::NamedEventPath(c.name);
    const std::string target = (m_Runtime.Path() / (std::string("target of ") + c.name)).string();
    {
        // For a link the file is made at the target, leaving the event's name free for symlink.
        // O_EXCL makes the setup fail if something is there already.
        const int fd = open((c.link ? target : file).c_str(), O_CREAT | O_EXCL | O_RDWR, c.mode);
        ASSERT_GE(fd, 0);
        // The umask cuts the mode given to open: with 022, 0666 would become 0644.
        ASSERT_EQ(fchmod(fd, static_cast<mode_t>(c.mode)), 0);
        ASSERT_EQ(ftruncate(fd, c.size), 0);
        close(fd);
    }
    if (c.link) {
        ASSERT_EQ(symlink(target.c_str(), file.c_str()), 0);
    }
    if (c.otherOwner) testing_support::GiveToUnprivilegedUser(file);
    struct stat before {};
    ASSERT_EQ(lstat(file.c_str(), &before), 0);

    // Open is tried on both sides of Create, so the single log line counted below covers repeated
    // calls of the same kind as well as both kinds.
    EXPECT_EQ(platform::NamedEvent::Open(c.name), nullptr);
    EXPECT_EQ(platform::NamedEvent::Create(c.name), nullptr);
    EXPECT_EQ(platform::NamedEvent::Open(c.name), nullptr);
    EXPECT_EQ(Refusals(c.name), 1) << "refused once in the log";
    struct stat after {};
    ASSERT_EQ(lstat(file.c_str(), &after), 0) << "left where it is";
    // The same inode means the file was not replaced by a new one; the mode holds both its type
    // and its permissions.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
}

INSTANTIATE_TEST_SUITE_P(Files, NamedEventRefusal,
                         ::testing::Values(ForeignFile{"open to others", 0666, false, false, 64},
                                           ForeignFile{"readable by the group", 0640, false, false, 64},
                                           ForeignFile{"another user's", 0600, true, false, 64},
                                           ForeignFile{"a link", 0600, false, true, 64},
                                           ForeignFile{"no event's size", 0600, false, false, 0}),
                         [](const ::testing::TestParamInfo<ForeignFile>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "another user's" becomes "another_user_s". The names must still
                             // differ after that.
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST_F(NamedEventTest, NamesAreFilesOfTheRuntimeFolder) {
    // Taken as a path, this would lead through subfolders and back up; the event must still lie
    // directly in the runtime folder.
    const std::string path = platform::NamedEventPath("a/b/../c");
    EXPECT_EQ(std::filesystem::path(path).parent_path(), m_Runtime.Path());
    // 255 bytes is the usual limit for a file name on Linux, so a name of 1000 characters has to
    // be shortened.
    EXPECT_LE(std::filesystem::path(platform::NamedEventPath(std::string(1000, 'x'))).filename().string().size(), 255u);
    // Another runtime folder, other events.
    testing_support::TempDir other;
    // The variable changes within the running process, so the folder must be looked up at each
    // call and not remembered from the first.
    testing_support::ScopedEnv moved("XDG_RUNTIME_DIR", other.Path().string());
    EXPECT_NE(platform::NamedEventPath("Kestrune Screensaver event"), path);
    EXPECT_EQ(std::filesystem::path(platform::NamedEventPath("x")).parent_path(), other.Path());
}

}  // namespace
