#include "platform/NamedEvent.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string UniqueName(const char* base) { return std::string(base) + " " + std::to_string(getpid()); }

TEST(NamedEvent, OpenFindsOnlyWhatExists) {
    const std::string name = UniqueName("Kestrune test event/with slash");
    platform::NamedEvent::Remove(name);
    EXPECT_EQ(platform::NamedEvent::Open(name), nullptr);

    auto created = platform::NamedEvent::Create(name);
    ASSERT_NE(created, nullptr);
    auto opened = platform::NamedEvent::Open(name);
    ASSERT_NE(opened, nullptr);

    // The semaphore is private to the user.
    struct stat info {};
    const std::string file = "/dev/shm/sem." + platform::NamedEventPath(name).substr(1);
    ASSERT_EQ(stat(file.c_str(), &info), 0) << file;
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, getuid());

    // Auto-reset, and two signals do not count twice.
    EXPECT_FALSE(opened->TryWait());
    EXPECT_TRUE(created->Signal());
    EXPECT_TRUE(created->Signal());
    EXPECT_TRUE(opened->TryWait());
    EXPECT_FALSE(opened->TryWait());

    platform::NamedEvent::Remove(name);
    EXPECT_EQ(platform::NamedEvent::Open(name), nullptr);
    // Handles still open keep working.
    EXPECT_TRUE(created->Signal());
    EXPECT_TRUE(opened->TryWait());
}

TEST(NamedEvent, NamesArePerUserAndSafeForTheSemaphoreNamespace) {
    const std::string path = platform::NamedEventPath("a/b/../c");
    EXPECT_EQ(path.find('/', 1), std::string::npos);
    EXPECT_NE(path.find(std::to_string(getuid())), std::string::npos);
    EXPECT_LE(platform::NamedEventPath(std::string(1000, 'x')).size(), 251u);
}

TEST(NamedEvent, RuntimeFoldersSeparateEvents) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string original = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", "/run/user/one", 1);
    const std::string first = platform::NamedEventPath("Kestrune Screensaver event");
    setenv("XDG_RUNTIME_DIR", "/run/user/two", 1);
    const std::string second = platform::NamedEventPath("Kestrune Screensaver event");
    EXPECT_NE(first, second);
    EXPECT_EQ(second, platform::NamedEventPath("Kestrune Screensaver event"));
    if (saved) setenv("XDG_RUNTIME_DIR", original.c_str(), 1); else unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
