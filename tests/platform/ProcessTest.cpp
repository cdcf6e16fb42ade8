/*
 * Checks how child processes are started, waited for and ended, using small system programs and a
 * fork of the test itself as children. Most tests start a child, look at its exit status or
 * output, and reap it before they end, so that no child is left over for a later test. The timed
 * wait takes its clock and sleep function as arguments, which lets one test run through a whole
 * minute without waiting. The last test covers only the text of the malloc tunables and starts
 * nothing.
 */
#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace platform;

namespace {

// Blocks until the child has ended and reaps it. The result is the raw wait status, to be read
// with WIFEXITED and the like, or -1 if waitpid failed.
int WaitStatus(int pid) {
    int status = 0;
    return waitpid(pid, &status, 0) == pid ? status : -1;
}

TEST(Process, OwnIdentity) {
    const std::string line = ProcessCommandLine();
    EXPECT_NE(line.find(ExecutablePath().filename().string()), std::string::npos) << line;
    // The kernel parts the arguments with NUL bytes; none may be left in the joined line.
    EXPECT_EQ(line.find('\0'), std::string::npos);
    const auto processes = ListProcesses();
    const auto self = std::find_if(processes.begin(), processes.end(),
                                   [](const ProcessEntry& entry) { return entry.pid == getpid(); });
    ASSERT_NE(self, processes.end());
    EXPECT_EQ(self->parentPid, getppid());
    // The kernel's short process name ends after 15 characters, so a longer file name would fail
    // here if it were taken from there.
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
    // test(1) exits with 1 for "not equal" and with a higher code for a usage error, so this also
    // shows that exactly three arguments arrived.
    EXPECT_TRUE(WIFEXITED(other) && WEXITSTATUS(other) == 1);

    // A program that cannot be run is reported to the caller at once, not as a child that exits
    // with an error.
    EXPECT_EQ(StartProcess("/nonexistent/program", {}), -1);
}

// What the child printed to its output, and its exit code.
std::pair<std::string, int> RunCaptured(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                        ProcessOptions options) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of programs started meanwhile; a stray copy of the
    // write end would hold the pipe open.
    if (pipe2(fds, O_CLOEXEC) != 0) return {"", -1};
    options.standardOutput = fds[1];
    const int pid = StartProcess(program, arguments, options);
    // The parent's copy of the write end has to go before reading, or read would never see the end
    // of the output.
    close(fds[1]);
    std::string output;
    char buffer[256];
    ssize_t n = 0;
    while (pid > 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    // Waits only after the output is read to its end: a child that fills the pipe would otherwise
    // block while the parent waits for it. -1 also stands for a child that never started.
    return {output, pid > 0 ? ExitCodeOf(WaitForProcess(pid)) : -1};
}

TEST(Process, OptionsSetTheChildsFolderEnvironmentOutputAndLookUp) {
    ProcessOptions inFolder;
    inFolder.workingDir = "/usr";
    EXPECT_EQ(RunCaptured("/bin/pwd", {}, inFolder), std::make_pair(std::string("/usr\n"), 0));

    ProcessOptions ownEnvironment;
    ownEnvironment.environment = std::vector<std::string>{"ORBISLE_ONLY=1"};
    // The given list replaces the inherited environment; anything passed on from the parent would
    // appear in the output.
    EXPECT_EQ(RunCaptured("/usr/bin/env", {}, ownEnvironment), std::make_pair(std::string("ORBISLE_ONLY=1\n"), 0));

    // A bare name is a path unless PATH look-up is asked for.
    EXPECT_EQ(RunCaptured("true", {}, {}).second, -1);
    ProcessOptions lookUp;
    lookUp.searchPath = true;
    EXPECT_EQ(RunCaptured("true", {}, lookUp).second, 0);

    // Cleared first, so that an ENOENT from an earlier call cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(StartProcess("/nonexistent/program", {}), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(WaitForProcess(0), std::nullopt) << "never a whole process group";
    // To waitpid, -1 means any child, so it must be refused like 0.
    EXPECT_EQ(WaitForProcess(-1, false), std::nullopt);
}

TEST(Process, TimedWaitEndsAtTheTimeOutOnTheGivenClockOrWhenTheChildEnds) {
    // A child that outlives the wait: the manual clock moves only by the
    // sleeps between looks, so the wait ends right at the time-out.
    const int sleeper = StartProcess("/bin/sleep", {"30"});
    ASSERT_GT(sleeper, 0);
    ManualClock clock;
    int looks = 0;
    const auto sleep = [&](unsigned ms) {
        ++looks;
        clock.Advance(std::chrono::milliseconds(ms));
    };
    EXPECT_EQ(WaitForProcess(sleeper, std::chrono::milliseconds(60000), clock, sleep), std::nullopt);
    EXPECT_EQ(clock.Now(), std::chrono::milliseconds(60000));
    // 60000 ms in 1200 sleeps is 50 ms a sleep.
    EXPECT_EQ(looks, 1200);
    // Running out of time leaves the child alive, so it is ended and reaped here. A child killed
    // by a signal has no exit code, which ExitCodeOf reports as -1.
    kill(sleeper, SIGKILL);
    EXPECT_EQ(ExitCodeOf(WaitForProcess(sleeper)), -1);

    // A child that ends: its status, long before the time-out.
    const int quick = StartProcess("/bin/sh", {"-c", "exit 7"});
    ASSERT_GT(quick, 0);
    // Real clock and real sleep this time; the two minutes are only an upper limit.
    const auto status = WaitForProcess(quick, std::chrono::milliseconds(120000), SystemClock(), SleepMs);
    EXPECT_EQ(ExitCodeOf(status), 7);

    // Nothing to wait for: at once.
    ManualClock still;
    // The child was reaped by the wait before, so its pid is no child any more. The sleep function
    // fails the test if the wait looks more than once.
    EXPECT_EQ(WaitForProcess(quick, std::chrono::milliseconds(60000), still, [](unsigned) { FAIL(); }), std::nullopt);
}

TEST(Process, OnlyAnotherInstanceOfThisProgramIsEnded) {
    EXPECT_FALSE(TerminateSameProgramProcess(getpid()));
    EXPECT_FALSE(TerminateSameProgramProcess(0));

    // Another program of the same user.
    const int foreign = StartProcess("/bin/sleep", {"30"});
    ASSERT_GT(foreign, 0);
    EXPECT_FALSE(IsSameProgramProcess(foreign));
    EXPECT_FALSE(TerminateSameProgramProcess(foreign));
    // Signal 0 sends nothing and only asks whether the process still exists.
    EXPECT_EQ(kill(foreign, 0), 0);
    kill(foreign, SIGKILL);
    WaitStatus(foreign);

    // A copy of this program.
    const pid_t copy = fork();
    ASSERT_GE(copy, 0);
    if (copy == 0) {
        // The child must never return into GoogleTest, or it would run the remaining tests a
        // second time. The loop is there because pause returns after a handled signal.
        for (;;) pause();
    }
    EXPECT_TRUE(IsSameProgramProcess(copy));
    EXPECT_TRUE(TerminateSameProgramProcess(copy, std::chrono::seconds(60)));
    // Waited for: it has ended by the time the call returns.
    const auto ended = WaitForProcess(copy, false);
    // The call before does not block, so a status here means that the copy had already ended and
    // was still left to be reaped.
    ASSERT_TRUE(ended.has_value());
    const int status = *ended;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // Gone: nothing left to end.
    EXPECT_FALSE(TerminateSameProgramProcess(copy));
}

}  // namespace

TEST(Process, LargePagesAreAskedForOnlyWhenTheKernelWaitsToBeAsked) {
    const std::string madvise = "always [madvise] never";
    // The brackets mark the mode in force. Only madvise yields a new value, joined to an existing
    // one with a colon; no value means that the setting is left alone.
    struct Case {
        const char* current;
        std::string mode;
        std::optional<std::string> expected;
    } cases[] = {
        {nullptr, madvise, "glibc.malloc.hugetlb=1"},
        {"", madvise, "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.arena_max=2", madvise, "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0", madvise, std::nullopt},  // the user's choice stands
        {"glibc.malloc.hugetlb=1", madvise, std::nullopt},  // already restarted: no loop
        {nullptr, "[always] madvise never", std::nullopt},
        {nullptr, "always madvise [never]", std::nullopt},
        {nullptr, "", std::nullopt},  // no such kernel setting
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::TunablesForLargePages(c.current, c.mode), c.expected)
            << (c.current ? c.current : "(unset)") << " / " << c.mode;
}
