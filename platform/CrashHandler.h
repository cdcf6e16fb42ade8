// The crash handler: a signal handler for the fatal signals (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT) on an alternate stack. It writes the faulting
// address, the stack words above the stack pointer and the registers to the
// log file, then runs the after-dump hook. Everything it does after
// installation is async-signal-safe: plain system calls on data prepared when
// it was installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// What the dump shows of a crash: the registers of the faulting thread and
// the words readable upward from its stack pointer.
struct CrashContext {
    std::uint64_t address = 0;  // the faulting instruction
    std::uint64_t rax = 0, rbx = 0, rcx = 0, rdx = 0;
    std::uint64_t rdi = 0, rsi = 0, rbp = 0, rip = 0, rsp = 0;
    std::uint64_t cs = 0, ds = 0, flags = 0;
    const std::uint64_t* stack = nullptr;
    std::size_t stackWords = 0;  // at most kCrashStackWords
};

inline constexpr std::size_t kCrashStackLines = 40;
inline constexpr std::size_t kCrashStackWordsPerLine = 10;
inline constexpr std::size_t kCrashStackWords = kCrashStackLines * kCrashStackWordsPerLine;

// Writes the whole buffer to the descriptor, going on after a signal
// interrupted a write; stops at the first error. Safe in a signal handler.
void WriteFully(int fd, const char* data, std::size_t length);

// Writes the dump's lines, in order, to the sink (each without its line end).
// No allocation and no locks.
using CrashLineSink = void (*)(const char* line, std::size_t length, void* user);
void FormatCrashDump(const CrashContext& context, CrashLineSink sink, void* user);

// "ddMMyy" of the calendar time shifted by the offset from UTC (seconds east),
// into out (7 characters with the terminating zero). Safe in a signal handler.
void FormatReportDate(std::time_t time, long utcOffset, char out[7]);
// Today's "ddMMyy" in local time.
std::string TodayReportDate();

// Runs at the end of the handler, after the dump; expected not to return.
using CrashHook = void (*)();

// Installs the handler for the calling thread's process; the dump is appended
// to logFile (opened here, so earlier lines written by the log reach the file
// first). The alternate stack serves the calling thread. False when the file
// cannot be opened or a handler cannot be set.
bool InstallCrashHandler(const std::filesystem::path& logFile, CrashHook afterDump);
// Removes the handler again (the default actions return).
void UninstallCrashHandler();

// Appends one time-stamped line to the crash log (nothing when the handler is
// not installed). Safe in a signal handler.
void WriteCrashLogLine(const char* text);

// The restart after a crash, prepared outside the handler: the program, its
// arguments and environment, and the date of the last sent report ("ddMMyy",
// empty for none).
void PrepareCrashRestart(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const std::string& lastReportDate);
// Records a report sent from this process, so a later crash of this process on
// the same day does not restart it.
void SetCrashReportDate(const std::string& lastReportDate);

enum class CrashRestartResult { ReportSentToday, Started, Failed };
// Starts the prepared program again unless today's date (from the clock and
// the local-time offset taken when it was prepared) equals the date of the
// last sent report. Safe in a signal handler; the caller ends the process.
CrashRestartResult RestartAfterCrashNow();

}  // namespace platform
