// Processes: this program's own identity, the list of running processes, and
// starting and ending processes. Nothing here goes through a shell, and only
// processes of the same user running this same executable file can be ended.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"

namespace platform {

// The running executable (resolved from /proc/self/exe).
std::filesystem::path ExecutablePath();

// This process's whole command line, the program path included, its
// arguments joined by single blanks.
std::string ProcessCommandLine();

int CurrentProcessId();

// One entry of the process list.
struct ProcessEntry {
    int pid = 0;
    int parentPid = 0;
    std::string name;  // the file name of its executable where it can be read, else its command name
};
std::vector<ProcessEntry> ListProcesses();

// True when pid is another process of this user that runs this same
// executable file.
bool IsSameProgramProcess(int pid);

// Ends the process at once (SIGKILL), but only when it is another process of
// this user running this same executable file; checked on the process itself
// (through a process descriptor), so a reused process id is never hit.
// With a time given, it also waits up to that long for the process to be
// gone: a killed process closes its files, and so lets go of the locks on
// them, only once the kernel has taken down its memory, which for a large
// process on a busy machine takes seconds.
// With askFirst given, the process is first sent SIGTERM, which it may catch
// to say why it ends, and only killed when it has not ended within that time.
bool TerminateSameProgramProcess(int pid, std::chrono::milliseconds waitForEnd = {},
                                 std::chrono::milliseconds askFirst = {});

// How a started program runs; the defaults are this process's own.
struct ProcessOptions {
    std::filesystem::path workingDir;                     // empty: this process's folder
    std::optional<std::vector<std::string>> environment;  // "NAME=value" entries; none: this process's
    int standardInput = -1;                               // descriptor for its input; -1: this process's
    int standardOutput = -1;                              // descriptor for its output; -1: this process's
    int standardError = -1;                               // descriptor for its errors; -1: this process's
    bool searchPath = false;                              // a bare program name is looked up in PATH
};

// Starts a program with an argument array (no shell); the process id, or -1
// when it could not be started (errno tells why). The child is not waited for.
int StartProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const ProcessOptions& options = {});

// Waits for a child started by this process and answers its wait status
// (WIFEXITED ...). Without blocking, nullopt while it still runs; nullopt too
// when it cannot be waited for (errno tells why).
std::optional<int> WaitForProcess(int pid, bool block = true);

// Waits at most the time-out for a child started by this process, looking
// again every 50 ms; the clock tells the time and sleep waits between looks
// (tests hand in a manual clock). Its wait status, or nullopt when it still
// runs at the time-out or cannot be waited for. The child is left running.
std::optional<int> WaitForProcess(int pid, std::chrono::milliseconds timeout, const Clock& clock,
                                  const std::function<void(unsigned)>& sleep);

// The exit code of a wait status; -1 when the process did not exit by itself.
int ExitCodeOf(std::optional<int> status);

// Large pages for the allocator. The scene's textures are allocated, filled
// and freed by the megabyte while it loads, and on 4 KB pages every page of
// them costs the kernel a fault; glibc's allocator asks for transparent huge
// pages instead when its tunable "glibc.malloc.hugetlb=1" is set, which it
// reads only as a program starts.
// The value GLIBC_TUNABLES should have for that, given its current value
// (nullptr: unset) and the kernel's transparent huge page mode (the text of
// /sys/kernel/mm/transparent_hugepage/enabled); nullopt when nothing is to
// change: the kernel gives huge pages always or never, or the tunable is set.
std::optional<std::string> TunablesForLargePages(const char* current, const std::string& kernelMode);

// Starts this program over (same process, same arguments) with the tunable
// added when TunablesForLargePages says so; returns when nothing is to change
// or the new start fails. Call first thing in main, before any thread starts.
void RestartWithLargePagesIfUseful(char** argv);

// Few allocator arenas. glibc gives every thread that allocates an arena of
// its own, up to eight per core, and each arena holds 64 MB of address space
// whether it is used or not: with the GL driver's and OGRE's threads that is
// well over a gigabyte of address space for a program that uses 300 MB, and
// a limit on the address space (ulimit -v) is reached long before memory
// runs out. The program's threads allocate little; a few arenas serve them.
// Leaves a count that the user set (GLIBC_TUNABLES glibc.malloc.arena_max)
// alone. Call before any thread starts.
void UseFewAllocatorArenas();

}  // namespace platform
