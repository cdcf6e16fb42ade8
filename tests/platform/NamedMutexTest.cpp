/*
 * Checks the named mutex, whose lock files lie in the runtime folder or, without one, in a private
 * folder below the temporary folder. Each fixture points the environment at fresh temporary
 * folders, so no lock of the real user is touched. The first group follows ownership from one
 * handle to the next and looks at the lock file. The second group covers the private folder, both
 * when it is made and when something unfit already stands in its place.
 */
#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>

#include "tests/support/OgreLogCapture.h"
#include "tests/support/TestSupport.h"

using namespace platform;

namespace {

class NamedMutexTest : public ::testing::Test {
protected:
    testing_support::TempDir m_Runtime;
    testing_support::ScopedEnv m_Env{"XDG_RUNTIME_DIR", m_Runtime.Path().string()};
    const std::string m_Name = "Kestrune test/mutex";
};

TEST_F(NamedMutexTest, OneOwnerAtATimeAndTheNextTakesItOnRelease) {
    EXPECT_FALSE(NamedMutex::IsHeld(m_Name));
    // Starts as the opposite of what is expected, so the check below shows that Create really
    // wrote it.
    bool exists = true;
    auto first = NamedMutex::Create(m_Name, &exists);
    ASSERT_TRUE(first);
    EXPECT_FALSE(exists);
    EXPECT_TRUE(first->Owned());
    EXPECT_TRUE(NamedMutex::IsHeld(m_Name));
    // The question is asked by the holder itself, which must find its own process.
    EXPECT_EQ(NamedMutex::HolderProcesses(m_Name), std::vector<int>{getpid()});

    // Both handles are in one process, so ownership has to belong to the handle; a lock held per
    // process would let the second one in.
    auto second = NamedMutex::Create(m_Name, &exists);
    ASSERT_TRUE(second);
    EXPECT_TRUE(exists);
    EXPECT_FALSE(second->Owned());
    EXPECT_FALSE(second->Wait(30));

    first.reset();  // closing the handle lets go
    EXPECT_TRUE(second->Wait(1000));
    EXPECT_TRUE(NamedMutex::IsHeld(m_Name));
    // Release gives up the lock while the handle stays open, so the mutex must count as free
    // although second still exists.
    second->Release();
    EXPECT_FALSE(NamedMutex::IsHeld(m_Name));
    EXPECT_TRUE(NamedMutex::HolderProcesses(m_Name).empty());
}

TEST_F(NamedMutexTest, LockFileIsPrivateAndNamedInTheRuntimeFolder) {
    bool exists = true;
    auto mutex = NamedMutex::Create(m_Name, &exists);
    ASSERT_TRUE(mutex);
    const std::string path = NamedMutexPath(m_Name);
    // The slash in the name becomes an underscore, so the lock stays a single file directly in the
    // folder.
    EXPECT_EQ(path, (m_Runtime.Path() / "kestrune.Kestrune test_mutex.lock").string());
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(NamedMutexTest, MissingRuntimeFolderGivesNoHandle) {
    // Overrides the fixture's setting with a folder that is never made.
    testing_support::ScopedEnv missing("XDG_RUNTIME_DIR", (m_Runtime.Path() / "gone").string());
    bool exists = true;
    EXPECT_FALSE(NamedMutex::Create(m_Name, &exists));
    // Set to false even though no handle came back, so a caller does not take the failure for
    // another instance.
    EXPECT_FALSE(exists);
    EXPECT_FALSE(NamedMutex::IsHeld(m_Name));
}

// Without a runtime folder the lock files go to a folder of the user's own in
// the temporary folder; one that another user could reach is refused.
class PrivateLockFolderTest : public ::testing::Test {
protected:
    std::filesystem::path Folder() const {
        // The user id is part of the name, so users sharing a temporary folder get separate ones:
        // id 1000 gives "orbisle3d-1000".
        return m_Temp.Path() / ("orbisle3d-" + std::to_string(geteuid()));
    }

    // Must stay declared before m_TempEnv, whose initializer reads its path.
    testing_support::TempDir m_Temp;
    testing_support::ScopedEnv m_NoRuntime{"XDG_RUNTIME_DIR", ""};
    testing_support::ScopedEnv m_TempEnv{"TMPDIR", m_Temp.Path().string()};
    const std::string m_Name = "Kestrune test/mutex";
};

TEST_F(PrivateLockFolderTest, IsMadePrivateAndHoldsTheLockFiles) {
    bool exists = true;
    auto mutex = NamedMutex::Create(m_Name, &exists);
    ASSERT_TRUE(mutex);
    EXPECT_TRUE(mutex->Owned());
    EXPECT_EQ(NamedMutexPath(m_Name), (Folder() / "kestrune.Kestrune test_mutex.lock").string());
    struct stat info {};
    // lstat does not follow links, so a link to a folder would not pass as the folder itself.
    ASSERT_EQ(lstat(Folder().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Made once, then taken as it is.
    EXPECT_TRUE(NamedMutex::IsHeld(m_Name));
}

TEST_F(PrivateLockFolderTest, FolderOthersCouldReachIsRefusedWithALogLine) {
    testing_support::TempDir elsewhere;
    // Each case puts something unfit at the folder's path and names the reason that the log line
    // must give.
    struct Case {
        const char* what;
        std::function<bool(const std::filesystem::path&)> make;  // false: cannot be set up here
        const char* reason;
    } cases[] = {
        {"a symbolic link to a folder of ours",
         [&](const std::filesystem::path& folder) { return symlink(elsewhere.Path().c_str(), folder.c_str()) == 0; },
         "it is a symbolic link"},
        {"a folder of another user",
         [](const std::filesystem::path& folder) {
             // Only the superuser can give a folder away.
             return geteuid() == 0 && mkdir(folder.c_str(), 0700) == 0 && chown(folder.c_str(), 65534, 65534) == 0;
         },
         "it belongs to another user"},
        {"a folder open to others",
         [](const std::filesystem::path& folder) {
             // mkdir's mode is cut by the umask, so the open mode needs a chmod of its own.
             return mkdir(folder.c_str(), 0700) == 0 && chmod(folder.c_str(), 0777) == 0;
         },
         "it is open to other users"},
        {"a plain file",
         [](const std::filesystem::path& folder) {
             const int fd = creat(folder.c_str(), 0600);
             return fd >= 0 && close(fd) == 0;
         },
         "it is not a folder"},
    };
    for (const Case& c : cases) {
        // The cases share one path. For the symbolic link this removes only the link and leaves
        // the folder it leads to.
        std::filesystem::remove_all(Folder());
        if (!c.make(Folder())) {
            std::cout << "skipped (cannot be set up here): " << c.what << "\n";
            continue;
        }
        // Made anew for each case, so the count below holds only this case's lines.
        testing_support::ScopedLogCapture log(testing_support::ScopedLogCapture::LogSource::OwnManager);
        bool exists = true;
        EXPECT_FALSE(NamedMutex::Create(m_Name, &exists)) << c.what;
        EXPECT_FALSE(exists) << c.what;
        EXPECT_EQ(log.Count("Private folder " + Folder().string() + " refused: " + c.reason), 1) << c.what;
        EXPECT_FALSE(NamedMutex::IsHeld(m_Name)) << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere.Path())) << c.what << ": nothing written through the link";
    }
}

}  // namespace
