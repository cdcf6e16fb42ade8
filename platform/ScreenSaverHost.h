// What the Linux screen-saver hosts (xscreensaver, mate-screensaver and their
// kin) tell a program that they run as a screen saver, and how they end it.
//
// The host names the window to draw into with "-window-id <id>" (decimal or
// 0x hexadecimal), or through the environment variable XSCREENSAVER_WINDOW;
// "-root" asks for the whole screen: the host's window when the environment
// names one, else the root window. The host ends the program with SIGTERM.
#pragma once

#include <string>
#include <vector>

#include "platform/Window.h"

namespace platform {

enum class HostWindowSource {
    None,         // no host: the program makes its own windows
    WindowId,     // "-window-id <id>"
    Environment,  // XSCREENSAVER_WINDOW
    Root,         // "-root" without a host window in the environment: the root window
};

struct HostWindow {
    HostWindowSource source = HostWindowSource::None;
    HWND window = 0;  // 0 with a source: the value named no window (malformed)
    std::string text;  // the id as the host gave it (WindowId, Environment)
};

// The host window that the arguments (without the program name) and the
// environment's XSCREENSAVER_WINDOW value (nullptr when unset) name.
// "-window-id" wins over the environment, the environment over "-root".
// Each switch is also read with two dashes. The root window is asked of the
// display only for HostWindowSource::Root.
HostWindow ChooseHostWindow(const std::vector<std::string>& arguments, const char* environmentWindow);

// A window id as the hosts write it: decimal, or hexadecimal after "0x";
// false for anything else, for 0 and for values above 32 bits.
bool ParseWindowId(const std::string& text, HWND* window);

// The root window of the display's default screen; 0 without a display.
HWND RootWindowHandle();

// True when the arguments carry one of the hosts' switches.
bool HasHostSwitch(const std::vector<std::string>& arguments);

// From here on SIGTERM, SIGINT and SIGHUP no longer end the process at once:
// they are remembered for TerminationRequested, so the program can close
// in order. With report, the first of them also writes a line naming it and
// its sender as it comes (WriteSignalLine). Safe to call more than once; once
// asked for, the line stays.
void CatchTerminationSignals(bool report = false);
// Whether one of those signals has arrived since CatchTerminationSignals.
bool TerminationRequested();

// Waits for a child started by this process while passing the end on: a
// termination signal to this process is sent on to the child as SIGTERM,
// and the wait goes on until the child has ended. Its wait status, or -1
// when it cannot be waited for.
int WaitForChildPassingTermination(int pid);

}  // namespace platform
