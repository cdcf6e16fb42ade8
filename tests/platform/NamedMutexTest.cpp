#include "platform/NamedMutex.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
    bool exists = true;
    auto first = NamedMutex::Create(m_Name, &exists);
    ASSERT_TRUE(first);
    EXPECT_FALSE(exists);
    EXPECT_TRUE(first->Owned());
    EXPECT_TRUE(NamedMutex::IsHeld(m_Name));
    EXPECT_EQ(NamedMutex::HolderProcesses(m_Name), std::vector<int>{getpid()});

    auto second = NamedMutex::Create(m_Name, &exists);
    ASSERT_TRUE(second);
    EXPECT_TRUE(exists);
    EXPECT_FALSE(second->Owned());
    EXPECT_FALSE(second->Wait(30));

    first.reset();  // closing the handle lets go
    EXPECT_TRUE(second->Wait(1000));
    EXPECT_TRUE(NamedMutex::IsHeld(m_Name));
    second->Release();
    EXPECT_FALSE(NamedMutex::IsHeld(m_Name));
    EXPECT_TRUE(NamedMutex::HolderProcesses(m_Name).empty());
}

TEST_F(NamedMutexTest, LockFileIsPrivateAndNamedInTheRuntimeFolder) {
    bool exists = true;
    auto mutex = NamedMutex::Create(m_Name, &exists);
    ASSERT_TRUE(mutex);
    const std::string path = NamedMutexPath(m_Name);
    EXPECT_EQ(path, (m_Runtime.Path() / "kestrune.Kestrune test_mutex.lock").string());
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(NamedMutexTest, MissingRuntimeFolderGivesNoHandle) {
    testing_support::ScopedEnv missing("XDG_RUNTIME_DIR", (m_Runtime.Path() / "gone").string());
    bool exists = true;
    EXPECT_FALSE(NamedMutex::Create(m_Name, &exists));
    EXPECT_FALSE(exists);
    EXPECT_FALSE(NamedMutex::IsHeld(m_Name));
}

}  // namespace
