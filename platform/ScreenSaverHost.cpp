/*
 * Turns a saver host's arguments and environment into a window handle, and termination signals
 * into a flag that the program polls. The parsing half keeps no state between calls. The signal
 * half shares two sig_atomic_t globals between the handler and normal code:
 * CatchTerminationSignals installs the handler, and from then on code such as the child wait has
 * to ask TerminationRequested to learn of a signal.
 */
#include "platform/ScreenSaverHost.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <time.h>

#include "platform/EndSignals.h"
#include "platform/Process.h"

#include <cerrno>
#include <cstdint>
#include <optional>

#include "platform/XConnection.h"

namespace platform {
namespace {

// The number of the latest signal caught; 0 means none yet, as no signal has that number.
volatile sig_atomic_t g_TerminationSignal = 0;
volatile sig_atomic_t g_ReportTermination = 0;

extern "C" void RememberTermination(int signal, siginfo_t* info, void*) {
    const bool first = g_TerminationSignal == 0;
    g_TerminationSignal = signal;
    if (!first || !g_ReportTermination) return;
    // The handler can interrupt code between a failed call and its look at errno, so errno is put
    // back after the line is written.
    const int savedErrno = errno;
    // A si_code of 0 or below marks a signal sent by a process (kill, sigqueue); only then is
    // si_pid taken as the sender.
    const bool fromProcess = info && info->si_code <= 0 && info->si_pid > 0;
    WriteSignalLine("Signal", signal, fromProcess ? info->si_pid : 0, fromProcess, ": the program closes.");
    errno = savedErrno;
}

// The switch without its leading dashes ("-root" and "--root" alike); empty
// for an argument that is no switch.
std::string SwitchName(const std::string& argument) {
    // Tested before the single dash, which "--root" also begins with and which would leave
    // "-root".
    if (argument.rfind("--", 0) == 0) return argument.substr(2);
    if (argument.rfind("-", 0) == 0) return argument.substr(1);
    return {};
}

}  // namespace

bool ParseWindowId(const std::string& text, HWND* window) {
    if (text.empty() || !window) return false;
    std::uint64_t value = 0;
    std::size_t position = 0;
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        position = 2;
    }
    for (; position < text.size(); ++position) {
        const char c = text[position];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return false;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        // Checked after each digit, so the 64-bit value cannot wrap in the next multiplication.
        // "0x1A" gives 1, then 1 * 16 + 10 = 26.
        if (value > 0xFFFFFFFFull) return false;
    }
    if (value == 0) return false;
    *window = static_cast<HWND>(value);
    return true;
}

bool HasHostSwitch(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        const std::string name = SwitchName(argument);
        if (name == "root" || name == "window-id") return true;
    }
    return false;
}

HostWindow ChooseHostWindow(const std::vector<std::string>& arguments, const char* environmentWindow) {
    bool root = false;
    bool windowIdGiven = false;
    std::string windowId;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string name = SwitchName(arguments[i]);
        if (name == "root") {
            root = true;
        } else if (name == "window-id") {
            windowIdGiven = true;
            // The next argument is taken as the id whatever it looks like; with none left the text
            // is empty and the window becomes 0.
            windowId = i + 1 < arguments.size() ? arguments[++i] : std::string();
        } else if (name.rfind("window-id=", 0) == 0) {
            windowIdGiven = true;
            windowId = name.substr(10);
        }
    }
    HostWindow host;
    if (windowIdGiven) {
        host.source = HostWindowSource::WindowId;
        host.text = windowId;
        if (!ParseWindowId(windowId, &host.window)) host.window = 0;
        return host;
    }
    // An empty variable counts as unset, so "-root" still applies.
    if (environmentWindow && *environmentWindow) {
        host.source = HostWindowSource::Environment;
        host.text = environmentWindow;
        if (!ParseWindowId(environmentWindow, &host.window)) host.window = 0;
        return host;
    }
    if (root) {
        host.source = HostWindowSource::Root;
        host.window = RootWindowHandle();
    }
    return host;
}

HWND RootWindowHandle() {
    ::Display* display = x11::Connection();
    if (!display) return 0;
    return static_cast<HWND>(RootWindow(display, DefaultScreen(display)));
}

void CatchTerminationSignals(bool report) {
    // Set before the handlers are installed, so that the first signal they catch is already
    // reported.
    if (report) g_ReportTermination = 1;
    struct sigaction action {};
    action.sa_sigaction = RememberTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool TerminationRequested() { return g_TerminationSignal != 0; }

int WaitForChildPassingTermination(int pid) {
    // To kill, 0 or a negative number would mean a process group instead of one child.
    if (pid <= 0) return -1;
    CatchTerminationSignals();
    bool passedOn = false;
    for (;;) {
        // Cleared first, because no status with errno still 0 is read below as a child that is
        // still running.
        errno = 0;
        const std::optional<int> status = WaitForProcess(pid, false);
        if (status) return *status;
        if (errno != 0 && errno != EINTR) return -1;
        // Also true for a signal remembered before this call; passedOn keeps the child from
        // getting SIGTERM again on each round.
        if (TerminationRequested() && !passedOn) {
            kill(pid, SIGTERM);
            passedOn = true;
        }
        const timespec pause{0, 20 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace platform
