/*
 * Gathers what a crash will need in advance, logs the crash from a signal handler and can start
 * the program again. InstallCrashHandler stores the log descriptor, UTC offset, hook and stack
 * bounds in globals; CrashSignalHandler then reads the registers, copies the stack, sends both
 * through FormatCrashDump to WriteLogLine, runs the hook and exits. PrepareCrashRestart builds the
 * argument and environment arrays, so RestartAfterCrashNow only has to fork and exec. Preparation
 * has to come before the crash, because code in the handler must not allocate or take locks.
 */
#include "platform/CrashHandler.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/PrivatePath.h"

extern char** environ;

namespace platform {
namespace {

// A line built in place: no allocation, so it can be used in the handler.
class SafeLine {
public:
    void Append(const char* text) {
        while (*text && m_Length + 1 < sizeof m_Text) m_Text[m_Length++] = *text++;
    }
    void AppendChar(char c) {
        if (m_Length + 1 < sizeof m_Text) m_Text[m_Length++] = c;
    }
    // "0x" and the lower-case hex digits, at least minDigits of them.
    void AppendHex(std::uint64_t value, int minDigits = 1) {
        // Sixteen digits cover 64 bits. They are gathered from the low end and written out in
        // reverse; 0x1f with minDigits 8 becomes 0x0000001f, and the do loop gives zero its one
        // digit.
        char digits[16];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value && count < 16);
        while (count < minDigits && count < 16) digits[count++] = '0';
        Append("0x");
        while (count) AppendChar(digits[--count]);
    }
    // Keeps the last two decimal digits of a non-negative value: 7 gives "07", 126 gives "26".
    void AppendTwoDigits(int value) {
        AppendChar(static_cast<char>('0' + value / 10 % 10));
        AppendChar(static_cast<char>('0' + value % 10));
    }
    const char* Text() const { return m_Text; }
    std::size_t Length() const { return m_Length; }

private:
    // Neither initialized nor zero-terminated, so Text() has meaning only together with Length().
    char m_Text[512];
    std::size_t m_Length = 0;
};

// Days since 1970-01-01 to the civil date (proleptic Gregorian).
void CivilFromDays(long long days, int* year, int* month, int* day) {
    // Counts from 1 March of year 0 instead, which puts the leap day at the end of a year. Day 0
    // becomes 719468: era 4, day 135080 of the era, year 369, day 306, month index 10, and so 1
    // January 1970.
    days += 719468;
    // Rounds down for negative days too, where plain division would round toward zero and make
    // dayOfEra negative.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Month index from March = 0; five months from March on span 153 days.
    const long long mp = (5 * dayOfYear + 2) / 153;
    *day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = static_cast<int>(yearOfEra + era * 400 + (*month <= 2 ? 1 : 0));
}

// Seconds east of UTC, such as 3600 for one hour ahead. localtime_r may lock and load zone data,
// so the handler uses the stored g_UtcOffset instead of calling this.
long LocalUtcOffset(std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    return local.tm_gmtoff;
}

// ---- what the handler uses, prepared at installation ------------------------------

int g_LogFd = -1;
// Set by InstallCrashHandler and PrepareCrashRestart, and fixed between those calls.
long g_UtcOffset = 0;
CrashHook g_AfterDump = nullptr;
// The installing thread's stack, for when the kernel cannot tell what is readable.
std::uintptr_t g_StackLow = 0, g_StackHigh = 0;
std::uint64_t g_StackCopy[kCrashStackWords];
// Allocated once and reused by later installations; it is not freed on removal, because the thread
// still has it registered as its signal stack.
void* g_AltStack = nullptr;
constexpr std::size_t kAltStackSize = 256 * 1024;  // room for the sanitizers' frames too
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// argv and envp point into texts, so the strings must stay unchanged and in place while the plan
// is in use.
struct RestartPlan {
    bool prepared = false;
    std::vector<std::string> texts;  // program, arguments, then the environment
    std::vector<char*> argv, envp;
    char lastReportDate[7] = {};
};
RestartPlan g_Restart;

void WriteLogLine(const char* line, std::size_t length, void*) {
    if (g_LogFd < 0) return;
    // The log's own time stamp: "hh:mm:ss: ".
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Local second of the day: 23:00 UTC with an offset of 7200 is 82800 + 7200 = 90000, which
    // leaves 3600, or 01:00:00. The remainder is negative only for a shifted time before 1970.
    long long seconds = (static_cast<long long>(now.tv_sec) + g_UtcOffset) % 86400;
    if (seconds < 0) seconds += 86400;
    SafeLine stamp;
    stamp.AppendTwoDigits(static_cast<int>(seconds / 3600));
    stamp.AppendChar(':');
    stamp.AppendTwoDigits(static_cast<int>(seconds / 60 % 60));
    stamp.AppendChar(':');
    stamp.AppendTwoDigits(static_cast<int>(seconds % 60));
    stamp.Append(": ");
    char buffer[600];
    std::size_t total = 0;
    const auto add = [&](const char* text, std::size_t size) {
        // The stamp takes 10 bytes, a SafeLine at most 511 and the line end 1, so 522 of the 600
        // are used; longer text is cut here rather than run past the buffer.
        size = size < sizeof buffer - total ? size : sizeof buffer - total;
        std::memcpy(buffer + total, text, size);
        total += size;
    };
    add(stamp.Text(), stamp.Length());
    add(line, length);
    add("\n", 1);
    // Stamp, text and line end go out together, so the append normally lands in the log as one
    // piece.
    WriteFully(g_LogFd, buffer, total);
}

// Copies the words from the stack pointer upward until the end of the mapped
// stack, without touching memory that is not there.
std::size_t CopyStack(std::uintptr_t sp) {
    iovec local{g_StackCopy, sizeof g_StackCopy};
    // One element per word, because the kernel does not split an element: a single large one would
    // be lost whole if only its end were unmapped.
    iovec remote[kCrashStackWords];
    for (std::size_t i = 0; i < kCrashStackWords; ++i)
        remote[i] = {reinterpret_cast<void*>(sp + i * sizeof(std::uint64_t)), sizeof(std::uint64_t)};
    // Partial reads stop at the first element that cannot be read.
    const ssize_t copied = process_vm_readv(getpid(), &local, 1, remote, kCrashStackWords, 0);
    if (copied >= 0) return static_cast<std::size_t>(copied) / sizeof(std::uint64_t);
    // Even the first word is unreadable, so the direct copy below would fault inside the handler.
    if (errno == EFAULT) return 0;
    // No such call here: trust the installing thread's stack bounds.
    if (sp < g_StackLow || sp >= g_StackHigh) return 0;
    // A stack pointer 80 bytes below the top gives 10 words. Bounds that were never set are both 0
    // and have already returned above.
    std::size_t words = (g_StackHigh - sp) / sizeof(std::uint64_t);
    if (words > kCrashStackWords) words = kCrashStackWords;
    std::memcpy(g_StackCopy, reinterpret_cast<const void*>(sp), words * sizeof(std::uint64_t));
    return words;
}

// Takes the registers from the saved context, since the live ones now belong to the handler. The
// register names used are those of x86-64.
void CrashSignalHandler(int, siginfo_t*, void* raw) {
    const auto* context = static_cast<const ucontext_t*>(raw);
    const greg_t* r = context->uc_mcontext.gregs;
    CrashContext crash;
    crash.address = static_cast<std::uint64_t>(r[REG_RIP]);
    crash.rax = static_cast<std::uint64_t>(r[REG_RAX]);
    crash.rbx = static_cast<std::uint64_t>(r[REG_RBX]);
    crash.rcx = static_cast<std::uint64_t>(r[REG_RCX]);
    crash.rdx = static_cast<std::uint64_t>(r[REG_RDX]);
    crash.rdi = static_cast<std::uint64_t>(r[REG_RDI]);
    crash.rsi = static_cast<std::uint64_t>(r[REG_RSI]);
    crash.rbp = static_cast<std::uint64_t>(r[REG_RBP]);
    crash.rip = static_cast<std::uint64_t>(r[REG_RIP]);
    crash.rsp = static_cast<std::uint64_t>(r[REG_RSP]);
    // The segment word holds CS, GS and FS from the low end; 64-bit code has no data segment.
    crash.cs = static_cast<std::uint64_t>(r[REG_CSGSFS]) & 0xFFFF;
    crash.ds = 0;
    crash.flags = static_cast<std::uint64_t>(r[REG_EFL]);
    crash.stack = g_StackCopy;
    crash.stackWords = CopyStack(static_cast<std::uintptr_t>(crash.rsp));

    FormatCrashDump(crash, WriteLogLine, nullptr);
    // Comes after the dump, so trouble in the hook cannot cost the log its lines.
    if (g_AfterDump) g_AfterDump();
    // Reached without a hook or when it returns. Unlike exit, it runs no exit handlers or static
    // destructors in the broken process.
    _exit(1);
}

}  // namespace

void WriteFully(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = write(fd, data, length);
        if (written < 0 && errno == EINTR) continue;
        // Zero also ends the loop, since retrying without progress could spin forever.
        if (written <= 0) return;
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

void FormatCrashDump(const CrashContext& c, CrashLineSink sink, void* user) {
    const auto emit = [&](const SafeLine& line) { sink(line.Text(), line.Length(), user); };
    SafeLine address;
    address.Append("Exception Address: <");
    address.AppendHex(c.address);
    address.AppendChar('>');
    emit(address);

    SafeLine stack;
    stack.Append("Stack:");
    emit(stack);
    // Caps a larger count from the caller.
    const std::size_t words = c.stackWords < kCrashStackWords ? c.stackWords : kCrashStackWords;
    // Ten words to a line: 25 words make lines of 10, 10 and 5.
    for (std::size_t first = 0; first < words; first += kCrashStackWordsPerLine) {
        SafeLine line;
        for (std::size_t i = first; i < first + kCrashStackWordsPerLine && i < words; ++i) {
            // Pads to 8 digits, but a larger value prints up to 16. Ten words with their spaces
            // take at most 190 characters, so the line is not cut.
            line.AppendHex(c.stack[i], 8);
            line.AppendChar(' ');
        }
        emit(line);
    }

    // A zero-length line; in the log only its time stamp shows.
    emit(SafeLine());
    SafeLine heading;
    heading.Append("Registers: ");
    emit(heading);

    // The labels of the 32-bit registers, holding their 64-bit successors.
    SafeLine general;
    const std::pair<const char*, std::uint64_t> first[] = {{"EAX: ", c.rax}, {"\tEBX: ", c.rbx}, {"\tECX: ", c.rcx},
                                                           {"\tEDX: ", c.rdx}};
    for (const auto& [label, value] : first) {
        general.Append(label);
        general.AppendHex(value);
    }
    emit(general);
    SafeLine pointers;
    const std::pair<const char*, std::uint64_t> second[] = {
        {"EDI: ", c.rdi}, {"\tESI: ", c.rsi}, {"\tEBP: ", c.rbp}, {"\tEIP: ", c.rip}, {"\tESP: ", c.rsp}};
    for (const auto& [label, value] : second) {
        pointers.Append(label);
        pointers.AppendHex(value);
    }
    emit(pointers);
    SafeLine segments;
    const std::pair<const char*, std::uint64_t> third[] = {{"SegCS: ", c.cs}, {"\tSegDS: ", c.ds}, {"\tFlags: ", c.flags}};
    for (const auto& [label, value] : third) {
        segments.Append(label);
        segments.AppendHex(value);
    }
    emit(segments);
}

void FormatReportDate(std::time_t time, long utcOffset, char out[7]) {
    const long long local = static_cast<long long>(time) + utcOffset;
    long long days = local / 86400;
    // Division rounds toward zero, so times before 1970 need one day less: -1 second gives day -1,
    // written as "311269".
    if (local % 86400 < 0) --days;
    int year = 0, month = 0, day = 0;
    CivilFromDays(days, &year, &month, &day);
    SafeLine line;
    line.AppendTwoDigits(day);
    line.AppendTwoDigits(month);
    line.AppendTwoDigits(year % 100);
    std::memcpy(out, line.Text(), 6);
    out[6] = '\0';
}

// Asks for the local offset afresh, so it belongs outside the handler.
std::string TodayReportDate() {
    const std::time_t now = std::time(nullptr);
    char date[7];
    FormatReportDate(now, LocalUtcOffset(now), date);
    return date;
}

bool InstallCrashHandler(const std::filesystem::path& logFile, CrashHook afterDump) {
    // The log file the program opened: only a private regular file of the
    // user's, and without waiting on what is none.
    const int fd = logFile.empty() ? -1 : OpenPrivateFile(logFile, O_WRONLY | O_APPEND, nullptr);
    // Nothing has changed yet, so a failed reinstallation leaves the earlier file and hook in use.
    if (fd < 0) return false;
    if (g_LogFd >= 0) close(g_LogFd);
    g_LogFd = fd;
    g_UtcOffset = LocalUtcOffset(std::time(nullptr));
    g_AfterDump = afterDump;

    pthread_attr_t attributes;
    // Looked up now because the query may allocate. If it fails, the bounds keep their earlier
    // values.
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* low = nullptr;
        std::size_t size = 0;
        if (pthread_attr_getstack(&attributes, &low, &size) == 0) {
            g_StackLow = reinterpret_cast<std::uintptr_t>(low);
            g_StackHigh = g_StackLow + size;
        }
        pthread_attr_destroy(&attributes);
    }

    // A stack overflow leaves no room on the faulting stack for the handler.
    if (!g_AltStack) g_AltStack = new char[kAltStackSize];
    stack_t alternate{};
    alternate.ss_sp = g_AltStack;
    alternate.ss_size = kAltStackSize;
    if (sigaltstack(&alternate, nullptr) != 0) return false;

    struct sigaction action {};
    action.sa_sigaction = CrashSignalHandler;
    // A fault inside the handler ends the process with the default action.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    // The empty mask adds no blocked signals; only the one being handled is held back while the
    // handler runs.
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        if (sigaction(signal, &action, nullptr) != 0) return false;
    return true;
}

void UninstallCrashHandler() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // The default actions return before the descriptor closes, so a crash in between does not
    // enter the handler with a closed log.
    for (int signal : kSignals) sigaction(signal, &action, nullptr);
    if (g_LogFd >= 0) close(g_LogFd);
    g_LogFd = -1;
    g_AfterDump = nullptr;
}

void WriteCrashLogLine(const char* text) { WriteLogLine(text, std::strlen(text), nullptr); }

void PrepareCrashRestart(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const std::string& lastReportDate) {
    RestartPlan plan;
    plan.texts.push_back(program.string());
    plan.texts.insert(plan.texts.end(), arguments.begin(), arguments.end());
    std::size_t environmentStart = plan.texts.size();
    for (char** entry = environ; entry && *entry; ++entry) plan.texts.emplace_back(*entry);
    // Pointers are taken only once texts is complete: growth could reallocate it, and short
    // strings keep their characters inside the moved objects.
    for (std::size_t i = 0; i < plan.texts.size(); ++i)
        (i < environmentStart ? plan.argv : plan.envp).push_back(plan.texts[i].data());
    plan.argv.push_back(nullptr);
    plan.envp.push_back(nullptr);
    plan.prepared = true;
    g_Restart = std::move(plan);  // the strings stay in the buffer the moved vector hands over
    // Must follow the move, which overwrites the date along with the rest of the plan.
    SetCrashReportDate(lastReportDate);
    g_UtcOffset = LocalUtcOffset(std::time(nullptr));
}

void SetCrashReportDate(const std::string& lastReportDate) {
    // Clears first, so a text that is not 6 characters long leaves a leading zero byte, which
    // RestartAfterCrashNow reads as no report.
    std::memset(g_Restart.lastReportDate, 0, sizeof g_Restart.lastReportDate);
    if (lastReportDate.size() == 6) std::memcpy(g_Restart.lastReportDate, lastReportDate.data(), 6);
}

CrashRestartResult RestartAfterCrashNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char today[7];
    FormatReportDate(now.tv_sec, g_UtcOffset, today);
    // Tested before the plan, so a date recorded for today gives this answer even when no restart
    // was prepared.
    if (g_Restart.lastReportDate[0] && std::memcmp(today, g_Restart.lastReportDate, 6) == 0)
        return CrashRestartResult::ReportSentToday;
    if (!g_Restart.prepared) return CrashRestartResult::Failed;

    // The child tells through the pipe when it could not run the program;
    // a successful exec closes the pipe unwritten.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return CrashRestartResult::Failed;
    // Unlike fork, _Fork runs no pthread_atfork handlers, which could take locks held at the
    // crash.
    const pid_t child = _Fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return CrashRestartResult::Failed;
    }
    if (child == 0) {
        close(report[0]);
        // The crash signal is blocked in the handler, and exec keeps the mask.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Does not search PATH, so the program has to be given as a path. It returns only on
        // failure.
        execve(g_Restart.argv[0], g_Restart.argv.data(), g_Restart.envp.data());
        const int error = errno;
        WriteFully(report[1], reinterpret_cast<const char*>(&error), sizeof error);
        _exit(127);
    }
    // With this write end left open, the read below would never see the end of the pipe after a
    // successful exec.
    close(report[1]);
    int error = 0;
    ssize_t got = 0;
    do {
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    // A whole errno value means exec failed, and the child is exiting and can be reaped. End of
    // file reads 0 bytes and counts as started; that child is not waited for, as it runs on.
    if (got == static_cast<ssize_t>(sizeof error)) {
        waitpid(child, nullptr, 0);
        return CrashRestartResult::Failed;
    }
    return CrashRestartResult::Started;
}

}  // namespace platform
