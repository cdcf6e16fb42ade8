/*
 * Sets two write signals to be ignored and gives other ending signals a handler that reports
 * before the process dies. The handler runs with the default action already restored: it names the
 * signal and its sender, writes the line to the error output and the crash log, and raises the
 * signal again. The text is put together in fixed buffers on the stack and the sender's name is
 * read with plain system calls, since a signal can arrive in the middle of an allocation.
 */
#include "platform/EndSignals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cstdint>

#include "platform/CrashHandler.h"

namespace platform {
namespace {

// A line built in place: no allocation, so it can be used in a handler.
class Line {
public:
    // Text beyond 399 characters is dropped and the buffer stays terminated, so a long line is cut
    // rather than refused. A null text adds nothing.
    void Append(const char* text) {
        while (text && *text && m_Length + 1 < sizeof m_Text) m_Text[m_Length++] = *text++;
        m_Text[m_Length] = '\0';
    }
    void AppendNumber(std::uint64_t value) {
        char digits[24];
        int count = 0;
        // Digits come out lowest first and are turned round below: 305 is stored as 5, 0, 3.
        // Testing at the end lets 0 give one digit.
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value && count < 24);
        char text[25];
        for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
        text[count] = '\0';
        Append(text);
    }
    const char* Text() const { return m_Text; }
    std::size_t Length() const { return m_Length; }

private:
    char m_Text[400] = {};
    std::size_t m_Length = 0;
};

// The command name of a process (what /proc says of it), into the buffer;
// empty when it cannot be read.
void CommandName(int pid, char* buffer, std::size_t size) {
    buffer[0] = '\0';
    Line path;
    path.Append("/proc/");
    path.AppendNumber(static_cast<std::uint64_t>(pid));
    path.Append("/comm");
    const int fd = open(path.Text(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ssize_t got = 0;
    do {
        got = read(fd, buffer, size - 1);
    } while (got < 0 && errno == EINTR);
    close(fd);
    if (got <= 0) return;
    buffer[got] = '\0';
    // The name ends at its first control character, such as the newline /proc puts after it.
    for (ssize_t i = 0; i < got; ++i)
        if (buffer[i] == '\n' || static_cast<unsigned char>(buffer[i]) < 0x20) buffer[i] = '\0';
}

// Sent by a process (kill, sigqueue, tgkill), not by the kernel for an event.
bool SentByProcess(const siginfo_t* info) { return info && info->si_code <= 0 && info->si_pid > 0; }

extern "C" void ReportAndEnd(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    WriteSignalLine("Signal", signal, SentByProcess(info) ? info->si_pid : 0, SentByProcess(info),
                    ": the program ends.");
    errno = savedErrno;
    // The default action is back (SA_RESETHAND); the signal, blocked while
    // this runs, ends the process as soon as the handler returns.
    raise(signal);
}

bool HasDefaultAction(int signal) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0) return false;
    // sa_handler and sa_sigaction may share storage, so sa_handler is read only when SA_SIGINFO is
    // clear.
    return !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL;
}

}  // namespace

void IgnoreWriteSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGPIPE, SIGXFSZ}) sigaction(signal, &action, nullptr);
}

void ReportEndingSignals() {
    struct sigaction action {};
    action.sa_sigaction = ReportAndEnd;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_RESTART;
    sigemptyset(&action.sa_mask);
    const int fixed[] = {SIGQUIT, SIGTRAP, SIGUSR1, SIGUSR2, SIGALRM, SIGSTKFLT, SIGXCPU,
                         SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS};
    for (int signal : fixed)
        if (HasDefaultAction(signal)) sigaction(signal, &action, nullptr);
    // The C library keeps the first real-time signals for itself and tells SIGRTMIN at run time,
    // so this range is walked rather than listed.
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        if (HasDefaultAction(signal)) sigaction(signal, &action, nullptr);
}

const char* SignalName(int signal, char* buffer, std::size_t size) {
    Line name;
    if (const char* abbreviation = sigabbrev_np(signal)) {
        name.Append("SIG");
        name.Append(abbreviation);
    } else {
        name.Append("signal ");
        name.AppendNumber(static_cast<std::uint64_t>(signal));
    }
    // size must be at least 1. A longer name is cut: a buffer of 4 gets "SIG" from "SIGTERM".
    const std::size_t length = name.Length() < size - 1 ? name.Length() : size - 1;
    memcpy(buffer, name.Text(), length);
    buffer[length] = '\0';
    return buffer;
}

void WriteSignalLine(const char* what, int signal, int senderPid, bool fromProcess, const char* rest) {
    char name[32];
    Line line;
    line.Append(what);
    line.Append(" ");
    line.Append(SignalName(signal, name, sizeof name));
    if (fromProcess) {
        line.Append(" from process ");
        line.AppendNumber(static_cast<std::uint64_t>(senderPid));
        char command[64];
        CommandName(senderPid, command, sizeof command);
        if (command[0]) {
            line.Append(" (");
            line.Append(command);
            line.Append(")");
        }
    } else {
        line.Append(" from the system");
    }
    line.Append(rest);

    // The crash log gets the line without the program's name and newline, so the form for the
    // error output is built separately.
    Line shown;
    shown.Append(program_invocation_short_name);
    shown.Append(": ");
    shown.Append(line.Text());
    shown.Append("\n");
    WriteFully(STDERR_FILENO, shown.Text(), shown.Length());
    WriteCrashLogLine(line.Text());
}

}  // namespace platform
