#include "platform/Process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace platform;

namespace {

int WaitStatus(int pid) {
    int status = 0;
    return waitpid(pid, &status, 0) == pid ? status : -1;
}

TEST(Process, OwnIdentity) {
    const std::string line = ProcessCommandLine();
    EXPECT_NE(line.find(ExecutablePath().filename().string()), std::string::npos) << line;
    EXPECT_EQ(line.find('\0'), std::string::npos);
    const auto processes = ListProcesses();
    const auto self = std::find_if(processes.begin(), processes.end(),
                                   [](const ProcessEntry& entry) { return entry.pid == getpid(); });
    ASSERT_NE(self, processes.end());
    EXPECT_EQ(self->parentPid, getppid());
    EXPECT_EQ(self->name, ExecutablePath().filename().string());
}

TEST(Process, ArgumentsArePassedAsTheyAreWithoutAShell) {
    // test(1) compares its arguments: a shell would split "a b" and run "$(false)".
    const int same = StartProcess("/usr/bin/test", {"a b $(false)", "=", "a b $(false)"});
    ASSERT_GT(same, 0);
    const int status = WaitStatus(same);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const int different = StartProcess("/usr/bin/test", {"a b", "=", "a"});
    ASSERT_GT(different, 0);
    const int other = WaitStatus(different);
    EXPECT_TRUE(WIFEXITED(other) && WEXITSTATUS(other) == 1);

    EXPECT_EQ(StartProcess("/nonexistent/program", {}), -1);
}

TEST(Process, OnlyAnotherInstanceOfThisProgramIsEnded) {
    EXPECT_FALSE(TerminateSameProgramProcess(getpid()));
    EXPECT_FALSE(TerminateSameProgramProcess(0));

    // Another program of the same user.
    const int foreign = StartProcess("/bin/sleep", {"30"});
    ASSERT_GT(foreign, 0);
    EXPECT_FALSE(IsSameProgramProcess(foreign));
    EXPECT_FALSE(TerminateSameProgramProcess(foreign));
    EXPECT_EQ(kill(foreign, 0), 0);
    kill(foreign, SIGKILL);
    WaitStatus(foreign);

    // A copy of this program.
    const pid_t copy = fork();
    ASSERT_GE(copy, 0);
    if (copy == 0) {
        for (;;) pause();
    }
    EXPECT_TRUE(IsSameProgramProcess(copy));
    EXPECT_TRUE(TerminateSameProgramProcess(copy));
    const int status = WaitStatus(copy);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // Gone: nothing left to end.
    EXPECT_FALSE(TerminateSameProgramProcess(copy));
}

}  // namespace
