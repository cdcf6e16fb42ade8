// Processes: this program's own identity, the list of running processes, and
// starting and ending processes. Nothing here goes through a shell, and only
// processes of the same user running this same executable file can be ended.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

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
bool TerminateSameProgramProcess(int pid);

// Starts a program with an argument array (no shell); the process id, or -1
// when it could not be started. The child is not waited for.
int StartProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// Waits for a started child to end; its exit code, or -1 when it was ended by
// a signal or cannot be waited for.
int WaitProcess(int pid);

}  // namespace platform
