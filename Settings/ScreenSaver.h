// The screen-saver module's entry: its command line, its modes, and the start
// of the engine program that it runs as the screen saver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ScreenSaverMode : std::int32_t {
    Settings = 0,
    Preview = 1,
    Run = 2,
    Test = 3,
    ChangePassword = 4,
};

struct ScreenSaverCommand {
    ScreenSaverMode mode = ScreenSaverMode::Settings;
    std::int32_t window = 0;  // the owner or parent window; 0 when the line names none
};

// Reads the mode and the window number from the whole command line, program
// name included.
ScreenSaverCommand ParseCommandLine(const std::wstring& commandLine);

// The command line as the module reads it: the program name in double quotes
// (so a path with blanks is skipped whole), then the arguments joined by blanks.
std::wstring BuildCommandLine(const std::vector<std::string>& arguments);

// The engine program beside the module; empty when there is nothing of that name.
std::wstring FindEngineExecutable();
// The path up to and including its last "/"; empty when it holds none.
std::wstring GetParentFolder(const std::wstring& path);

// The screen-saver hosts' switches on the command line ("-root",
// "-window-id <id>", also with two dashes), to hand on to the engine program.
std::vector<std::string> HostSwitches(const std::wstring& commandLine);

// Finds and starts the engine program as the screen saver, with the hosts'
// switches of the module's command line, and waits for it.
void RunEngine(const std::vector<std::string>& hostSwitches = {});

// The exit code of the settings or the preview without a display to show
// them on (the engine program's for a start that cannot be).
inline constexpr int kNoDisplayExitCode = 2;

// Runs the module for its command line; the process's exit code: 0, or
// kNoDisplayExitCode for the settings or the preview without a display.
int ScreenSaverMain(const std::wstring& commandLine);
