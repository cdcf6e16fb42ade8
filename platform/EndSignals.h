// The signals that would end a program without a word. A write to a pipe
// nobody reads any more (SIGPIPE) or past the file-size limit (SIGXFSZ) is an
// error of that write, for the writer to handle; any other signal that ends
// the process says which it was, and who sent it, before it does.
#pragma once

#include <cstddef>

namespace platform {

// SIGPIPE and SIGXFSZ are ignored from here on: the write that meets a
// closed pipe or the file-size limit fails with EPIPE or EFBIG instead of
// ending the process. Programs started through StartProcess get the default
// actions back.
void IgnoreWriteSignals();

// For each signal whose default action ends the process and that nothing in
// the process handles or ignores yet, other than the crash signals (the crash
// handler's) and SIGTERM, SIGINT and SIGHUP (CatchTerminationSignals): a
// handler that writes one line naming the signal and its sender, then ends
// the process by that signal as it would have ended. The line goes to the
// error output and, once the crash handler is installed, to the log.
void ReportEndingSignals();

// "SIGTERM" and the like; "signal <n>" (in the buffer) for others. Safe in a
// signal handler.
const char* SignalName(int signal, char* buffer, std::size_t size);

// "<what> <signal name> from process <pid> (<its command name>)", or "from
// the system" when no process sent it, then the rest, as one line to the
// error output (after the program's name) and the crash log. Safe in a
// signal handler.
void WriteSignalLine(const char* what, int signal, int senderPid, bool fromProcess, const char* rest);

}  // namespace platform
