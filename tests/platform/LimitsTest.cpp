// How near the process stands to its limits of open files and of address
// space. Each limit is set in a child process, so the test program keeps its own.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/Limits.h"

namespace {

// Runs the check in a child: 0 when it held, else the number of the first
// part that failed.
int InChild(const std::function<int()>& check) {
    const pid_t child = fork();
    if (child == 0) _exit(check());
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(Limits, TheOpenFileLimitIsReachedOnlyWhileEveryDescriptorIsTaken) {
    EXPECT_FALSE(platform::OpenFileLimitReached());
    EXPECT_EQ(InChild([] {
                  const rlimit files{32, 32};
                  if (setrlimit(RLIMIT_NOFILE, &files) != 0) return 1;
                  std::vector<int> taken;
                  for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) taken.push_back(fd);
                  std::uint64_t limit = 0;
                  if (!platform::OpenFileLimitReached(&limit)) return 2;
                  if (limit != 32) return 3;
                  // A few free descriptors are as good as none: what failed
                  // may have let go of those it had taken.
                  if (taken.size() < 8) return 4;
                  close(taken.back());
                  close(taken[taken.size() - 2]);
                  if (!platform::OpenFileLimitReached()) return 5;
                  for (int i = 3; i <= 8; ++i) close(taken[taken.size() - i]);
                  if (platform::OpenFileLimitReached()) return 6;
                  return 0;
              }),
              0);
}

TEST(Limits, AddressSpaceLeftIsTheLimitLessWhatIsInUse) {
    rlimit space{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &space), 0);
    if (space.rlim_cur == RLIM_INFINITY) EXPECT_FALSE(platform::AddressSpaceLeft().has_value());
    EXPECT_EQ(InChild([] {
                  std::ifstream status("/proc/self/status");
                  std::uint64_t used = 0;
                  for (std::string line; std::getline(status, line);)
                      if (line.rfind("VmSize:", 0) == 0) used = std::stoull(line.substr(7)) * 1024;
                  if (used == 0) return 1;
                  const rlim_t limit = used + (64u << 20);
                  const rlimit lowered{limit, limit};
                  if (setrlimit(RLIMIT_AS, &lowered) != 0) return 2;
                  std::uint64_t told = 0;
                  const auto left = platform::AddressSpaceLeft(&told);
                  if (!left) return 3;
                  if (told != limit) return 4;
                  if (*left > (64u << 20) || *left < (32u << 20)) return 5;
                  return 0;
              }),
              0);
}

}  // namespace
