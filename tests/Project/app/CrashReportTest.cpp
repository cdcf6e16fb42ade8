// The crash dump, the report date, the mail handed to the composer and the
// error-report question, in this process or in forked children.
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Project/app/CrashReport.h"
#include "tests/Project/app/AppTestAccess.h"
#include "Project/app/MapiMail.h"
#include "Project/app/ScreensaverApp.h"
#include "desktop/RegistryUtils.h"
#include "desktop/Text.h"
#include "platform/CrashHandler.h"
#include "platform/Prompt.h"
#include "tests/support/TestSupport.h"

using namespace platform;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::ScopedRegistry;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// The lambda captures nothing and gets the vector through the user pointer. Each line is copied
// with its given length, so no terminating NUL is assumed.
std::vector<std::string> DumpLines(const CrashContext& context) {
    std::vector<std::string> lines;
    FormatCrashDump(
        context,
        [](const char* line, std::size_t length, void* user) {
            static_cast<std::vector<std::string>*>(user)->emplace_back(line, length);
        },
        &lines);
    return lines;
}

// An empty line in the middle is kept as an empty string, but a final newline adds none:
// "a\n\nb\n" gives three lines. The line counts below depend on this.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The message part of a log line ("hh:mm:ss: message").
std::string Message(const std::string& line) {
    // The stamp is ten characters, eight for the time and two for the colon and space, hence the
    // substr(10). A line without one comes back marked, so the comparison fails and shows the
    // whole line.
    static const std::regex stamp(R"(^\d\d:\d\d:\d\d: )");
    return std::regex_search(line, stamp) ? line.substr(10) : "<no time stamp> " + line;
}

}  // namespace

TEST(CrashDump, LinesFromAContext) {
    std::vector<std::uint64_t> stack(400);
    // Each word holds its own index, so the printed values tell which words were read and in what
    // order.
    for (std::size_t i = 0; i < stack.size(); ++i) stack[i] = i;
    stack[0] = 0x7ffd12345678;  // wider than eight digits: shown whole
    CrashContext c;
    c.address = 0x401a2b;
    c.rax = 1, c.rbx = 2, c.rcx = 3, c.rdx = 0xdeadbeefcafe;
    c.rdi = 5, c.rsi = 6, c.rbp = 7, c.rip = 0x401a2b, c.rsp = 0x7ffd00001000;
    c.cs = 0x33, c.ds = 0, c.flags = 0x10246;
    c.stack = stack.data();
    c.stackWords = stack.size();

    const auto lines = DumpLines(c);
    // One address line, one heading, 400 words at ten to a line, then a blank line, the register
    // heading and three register lines.
    ASSERT_EQ(lines.size(), 1u + 1u + 40u + 5u);
    EXPECT_EQ(lines[0], "Exception Address: <0x401a2b>");
    EXPECT_EQ(lines[1], "Stack:");
    EXPECT_EQ(lines[2], "0x7ffd12345678 0x00000001 0x00000002 0x00000003 0x00000004 0x00000005 0x00000006 "
                        "0x00000007 0x00000008 0x00000009 ");
    EXPECT_EQ(lines[41], "0x00000186 0x00000187 0x00000188 0x00000189 0x0000018a 0x0000018b 0x0000018c "
                         "0x0000018d 0x0000018e 0x0000018f ")
        << "the last of 400 words";
    EXPECT_EQ(lines[42], "");
    EXPECT_EQ(lines[43], "Registers: ");
    EXPECT_EQ(lines[44], "EAX: 0x1\tEBX: 0x2\tECX: 0x3\tEDX: 0xdeadbeefcafe");
    EXPECT_EQ(lines[45], "EDI: 0x5\tESI: 0x6\tEBP: 0x7\tEIP: 0x401a2b\tESP: 0x7ffd00001000");
    EXPECT_EQ(lines[46], "SegCS: 0x33\tSegDS: 0x0\tFlags: 0x10246");

    // A stack that ends after 13 words: one full line and a short one.
    c.stackWords = 13;
    const auto shortStack = DumpLines(c);
    ASSERT_EQ(shortStack.size(), 1u + 1u + 2u + 5u);
    EXPECT_EQ(shortStack[3], "0x0000000a 0x0000000b 0x0000000c ");
    EXPECT_EQ(shortStack[4], "");
}

TEST(CrashDump, ReportDateIsLocalDayMonthYear) {
    const struct {
        std::time_t time;
        long offset;
        const char* expected;
    } cases[] = {
        {1709596800, 0, "050324"},            // 2024-03-05 00:00 UTC
        {1709596800 - 1, 0, "040324"},        // a second before
        {1709596800 - 1, 3600, "050324"},     // already the 5th an hour east
        {1709596800, -3600, "040324"},        // still the 4th an hour west
        {951782400, 0, "290200"},             // 2000-02-29 (a leap day)
        {4102444799, 0, "311299"},            // 2099-12-31 23:59:59
        {0, 0, "010170"},
    };
    for (const auto& c : cases) {
        // Six digits and the terminating NUL.
        char date[7];
        FormatReportDate(c.time, c.offset, date);
        EXPECT_STREQ(date, c.expected) << c.time << " " << c.offset;
    }
    // The value changes from day to day, so only its length can be checked.
    EXPECT_EQ(TodayReportDate().size(), 6u);
}

// ---- the handler in a forked child --------------------------------------------------

namespace {

std::filesystem::path g_HookMark;

// The exit code tells the outcomes apart: 7 means the hook ran, 90 that the handler could not be
// installed and 91 that the body came back without a fault. _exit skips the exit handlers and
// stream buffers the child inherited from the test program.
void MarkHookAndExit() {
    WriteCrashLogLine("after the dump");
    _exit(7);
}

// Moves the stack pointer 64 bytes below the end of a mapping and writes to
// address 0 there: the dump can read eight words before the end.
[[noreturn]] __attribute__((noinline)) void FaultNearStackEnd(char* stackEnd) {
    // The 64 bytes are eight words of eight bytes. Once rsp is replaced the old stack is lost and
    // the function can't return, which is why it is declared noreturn and kept out of line.
    asm volatile(
        "mov %0, %%rsp\n\t"
        "movq $0, 0\n\t" ::"r"(stackEnd - 64)
        : "memory");
    __builtin_unreachable();
}

// Runs the body in a child with the handler installed; the child's wait status.
template <typename Body>
int RunCrashingChild(const std::filesystem::path& log, Body body) {
    // The fault has to happen in a child, as the hook ends the process. The handler is installed
    // there too, so the test program keeps its own signal handling.
    const pid_t child = fork();
    if (child == 0) {
        if (!InstallCrashHandler(log, MarkHookAndExit)) _exit(90);
        body();
        _exit(91);
    }
    // The raw wait status goes back to the caller, which must check WIFEXITED before it reads the
    // exit code: a child killed by a signal has none.
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

}  // namespace

TEST(CrashHandler, FaultIsDumpedToTheLogAfterItsEarlierLinesAndRunsTheHook) {
    TempDir dir;
    const auto log = dir.Path() / "crash.log";
    WriteFile(log, "12:00:00: earlier line\n");

    // A write to address 0, out of the sanitizers' sight.
    const int status = RunCrashingChild(log, [] { asm volatile("movq $0, 0" ::: "memory"); });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 7);

    const auto lines = SplitLines(ReadFile(log));
    // The earlier line, the 47 lines of a full dump (1 + 1 + 40 + 5) and the line of the hook. The
    // first proves that the log is appended to and not started afresh.
    ASSERT_EQ(lines.size(), 1u + 47u + 1u) << ReadFile(log);
    EXPECT_EQ(lines[0], "12:00:00: earlier line");
    EXPECT_TRUE(std::regex_match(Message(lines[1]), std::regex("Exception Address: <0x[0-9a-f]+>"))) << lines[1];
    EXPECT_EQ(Message(lines[2]), "Stack:");
    // The forty stack lines. A word has at least eight digits and grows to sixteen where the value
    // needs it.
    for (int i = 3; i < 43; ++i)
        EXPECT_TRUE(std::regex_match(Message(lines[i]), std::regex("(0x[0-9a-f]{8,16} ){10}"))) << lines[i];
    EXPECT_EQ(Message(lines[43]), "");
    EXPECT_EQ(Message(lines[44]), "Registers: ");
    EXPECT_TRUE(std::regex_match(Message(lines[45]), std::regex("EAX: 0x[0-9a-f]+\tEBX: 0x[0-9a-f]+\tECX: 0x[0-9a-f]+\t"
                                                                "EDX: 0x[0-9a-f]+")))
        << lines[45];
    // The faulting instruction is the one the exception address names.
    std::smatch address, eip;
    const std::string first = Message(lines[1]), second = Message(lines[46]);
    ASSERT_TRUE(std::regex_search(first, address, std::regex("<(0x[0-9a-f]+)>")));
    ASSERT_TRUE(std::regex_search(second, eip, std::regex("EIP: (0x[0-9a-f]+)\t")));
    EXPECT_EQ(address[1], eip[1]);
    EXPECT_TRUE(std::regex_match(Message(lines[47]), std::regex("SegCS: 0x33\tSegDS: 0x0\tFlags: 0x[0-9a-f]+")))
        << lines[47];
    EXPECT_EQ(Message(lines[48]), "after the dump");
}

TEST(CrashHandler, StackDumpStopsAtTheEndOfTheStack) {
    TempDir dir;
    const auto log = dir.Path() / "crash.log";
    WriteFile(log, "");
    // Two pages of stack with nothing mapped above them.
    const long page = sysconf(_SC_PAGESIZE);
    // Three pages are mapped and the last then loses its access rights, so region + 2 * page is
    // the end of what can be read, and a read beyond it would fault.
    char* region = static_cast<char*>(mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(region, MAP_FAILED);
    ASSERT_EQ(mprotect(region + 2 * page, page, PROT_NONE), 0);

    // The child works on its own copy of the private mapping. The parent unmaps its copy before
    // the assertions, so a failing one doesn't leave it behind.
    const int status = RunCrashingChild(log, [&] { FaultNearStackEnd(region + 2 * page); });
    munmap(region, 3 * page);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 7);
    const auto lines = SplitLines(ReadFile(log));
    ASSERT_GE(lines.size(), 4u) << ReadFile(log);
    EXPECT_EQ(Message(lines[1]), "Stack:");
    // Eight words fit in the 64 bytes below the end, so the first stack line is short and the
    // blank line follows at once. The hook's line at the end shows that the dump finished without
    // a second fault.
    EXPECT_TRUE(std::regex_match(Message(lines[2]), std::regex("(0x[0-9a-f]{8,16} ){8}"))) << lines[2];
    EXPECT_EQ(Message(lines[3]), "");
    EXPECT_EQ(Message(lines.back()), "after the dump");
}

// ---- the mail ------------------------------------------------------------------

TEST(ErrorReportMail, LongBodyKeepsItsEndFromALineStart) {
    EXPECT_EQ(ShortenMailBody("short\n", 100), "short\n");
    const std::string body = "line one\nline two\nline three\n";
    const std::string shortened = ShortenMailBody(body, 80);
    EXPECT_EQ(shortened, body) << "fits";

    std::string log;
    for (int i = 0; i < 5000; ++i) log += FormatString("12:00:00: line %05d of the log\n", i);
    const std::string mail = ShortenMailBody(log, 10000);
    EXPECT_LE(mail.size(), 10000u);
    const auto lines = SplitLines(mail);
    ASSERT_GT(lines.size(), 2u);
    EXPECT_NE(lines[0].find("shortened"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind("12:00:00: line ", 0), 0u) << "a whole line: " << lines[1];
    EXPECT_EQ(lines.back(), "12:00:00: line 04999 of the log");

    // One long line of two-byte characters is cut between characters.
    std::string wide;
    // 2000 bytes without a newline, so there is no line start to cut at. 0xD0 is the first byte of
    // each character: a tail that begins with it and has an even length holds whole characters
    // only.
    for (int i = 0; i < 1000; ++i) wide += "\xD0\x96";
    const std::string cut = ShortenMailBody(wide, 501 + 60);
    const std::string tail = cut.substr(cut.find('\n') + 1);
    EXPECT_EQ(static_cast<unsigned char>(tail[0]), 0xD0u);
    EXPECT_EQ(tail.size() % 2, 0u);
    // The default limit leaves room for the composer's percent-encoding.
    EXPECT_LE(3 * kMaxMailBodyBytes, 128u * 1024u);
}

namespace {

// A stand-in composer first in PATH: records its arguments (each ended by a
// NUL) and the settings store as it was when it ran.
class StandInComposer {
public:
    explicit StandInComposer(int exitCode = 0)
        : m_Path("PATH", m_Dir.Path().string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "")) {
        const auto script = m_Dir.Path() / "xdg-email";
        // NUL ends each argument because a body may contain newlines. The settings are copied
        // while the composer runs, which lets a test prove what was stored earlier; a failing copy
        // is ignored, and the exit code is the one asked for.
        WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + Record().string() +
                              "'\ncp \"$ORBISLE_REGISTRY_ROOT/HKLM.reg\" '" + Settings().string() +
                              "' 2>/dev/null\nexit " + std::to_string(exitCode) + "\n");
        chmod(script.c_str(), 0755);
    }
    std::filesystem::path Record() const { return m_Dir.Path() / "arguments"; }
    std::filesystem::path Settings() const { return m_Dir.Path() / "settings"; }
    bool Ran() const { return std::filesystem::exists(Record()); }
    std::vector<std::string> Arguments() const {
        std::vector<std::string> arguments;
        const std::string text = ReadFile(Record());
        // The search looks for the NUL that ends each argument and stops when none is left, so an
        // empty argument is kept and nothing is added after the last.
        for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
            arguments.push_back(text.substr(start, end - start));
        return arguments;
    }

private:
    // Must stay before m_Path: members are initialised in the order of declaration, and PATH is
    // built from this folder's path.
    TempDir m_Dir;
    ScopedEnv m_Path;
};

}  // namespace

TEST(ErrorReportMail, ComposerGetsTheMessageAsArguments) {
    StandInComposer composer;
    MapiMail mail;
    EXPECT_EQ(mail.GetError(), MapiMail::kNoError);
    mail.AddRecipient("support@kestrune.example");
    mail.AddRecipient("--attach=/etc/passwd");  // would be an option: refused
    mail.SetSubject("Error report");
    mail.SetBody("first line\n'quoted' $HOME `x`");
    EXPECT_TRUE(mail.Send());
    ASSERT_TRUE(composer.Ran());
    // The quotes, the dollar sign and the backquotes arrive unchanged, so the arguments reach the
    // composer without a shell expanding them. The second recipient is missing and the accepted
    // one comes last.
    EXPECT_EQ(composer.Arguments(),
              (std::vector<std::string>{"--utf8", "--subject", "Error report", "--body",
                                        "first line\n'quoted' $HOME `x`", "support@kestrune.example"}));
}

TEST(ErrorReportMail, MissingOrFailingComposerSendsNothing) {
    TempDir empty;
    {
        ScopedEnv path("PATH", empty.Path().string());
        MapiMail mail;
        EXPECT_EQ(mail.GetError(), MapiMail::kComposerMissing);
        mail.AddRecipient("support@kestrune.example");
        EXPECT_FALSE(mail.Send());
    }
    StandInComposer failing(3);
    MapiMail mail;
    mail.AddRecipient("support@kestrune.example");
    // The composer starts but exits with 3, and Send reports that as a failure too.
    EXPECT_FALSE(mail.Send());
    EXPECT_TRUE(failing.Ran());
}

// ---- the question and what follows it ------------------------------------------------

namespace {

// Installs itself as the prompt of the whole process and takes itself out again at the end, so it
// must exist before the application asks, and only one should be alive at a time.
class ScriptedPrompt : public Prompt {
public:
    explicit ScriptedPrompt(bool send) : m_bSend(send) { SetPrompt(this); }
    ~ScriptedPrompt() override { SetPrompt(nullptr); }
    bool AskToSendErrorReport(const ErrorReportTexts& texts) override {
        asked.push_back(texts);
        return m_bSend;
    }
    void ShowMessage(const std::wstring& text, const std::wstring& caption) override { messages.push_back(text); }

    std::vector<ErrorReportTexts> asked;
    std::vector<std::wstring> messages;

private:
    bool m_bSend;
};

// An application without a scene whose EndProcess only notes the exit code. The test therefore
// goes on after ShowErrorReport and can look at what it left behind.
class ReportApp : public CScreensaverApp {
public:
    ReportApp() : CScreensaverApp("") {
        // The title is set before it is copied to g_strAppTitle. It is also the last part of the
        // registry key that StoredReportDate reads, so the two must be changed together.
        Inside(*this).ScreensaverTitle() = "Orbisle 3D Screensaver";
        g_strAppTitle = GetScreensaverTitle();
    }
    void InitScene() override {}
    void ReleaseScene() override {}
    void OnFrame() override {}
    void EndProcess(int exitCode) override { exitCodes.push_back(exitCode); }
    using CScreensaverApp::ShowErrorMessage;
    using CScreensaverApp::ShowErrorReport;
    std::vector<int> exitCodes;
};

std::wstring StoredReportDate() {
    std::wstring value;
    ReadRegistryString(HKEY_LOCAL_MACHINE, L"Software\\Kestrune\\Orbisle 3D Screensaver", L"LastErrorReportTime",
                       value, true);
    return value;
}

}  // namespace

TEST(ErrorReport, SendWritesTheDateThenHandsTheLogToTheComposer) {
    ScopedRegistry registry;
    StandInComposer composer;
    ScriptedPrompt prompt(true);
    ReportApp app;
    // A global hook called when the user agrees to send. It is set back to null at the end of the
    // test, so that it does not reach the cases that follow.
    g_pfnReportConfirmed = WriteLastErrorReportTime;
    app.ShowErrorReport("12:00:00: the log\n");

    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].title, L"Error");
    EXPECT_EQ(prompt.asked[0].sendLabel, L"Send Error Report");
    EXPECT_EQ(prompt.asked[0].dontSendLabel, L"Don't send");
    EXPECT_EQ(StoredReportDate(), Utf8ToWide(TodayReportDate()));
    ASSERT_TRUE(composer.Ran());
    const auto arguments = composer.Arguments();
    EXPECT_EQ(arguments.back(), "support@kestrune.example");
    // The arguments are --utf8, --subject, the subject, --body, the body and the recipient, which
    // puts the subject at index 2 and the body at 4.
    EXPECT_EQ(arguments[2], "Error report");
    EXPECT_EQ(arguments[4], "12:00:00: the log\n");
    // The date was stored before the composer ran.
    EXPECT_NE(ReadFile(composer.Settings()).find("LastErrorReportTime"), std::string::npos);
    EXPECT_EQ(app.exitCodes, std::vector<int>{1});
    g_pfnReportConfirmed = nullptr;
}

TEST(ErrorReport, DontSendWritesNothingAndStillEndsWithOne) {
    ScopedRegistry registry;
    StandInComposer composer;
    ScriptedPrompt prompt(false);
    ReportApp app;
    g_pfnReportConfirmed = WriteLastErrorReportTime;
    app.ShowErrorReport("12:00:00: the log\n");
    EXPECT_EQ(prompt.asked.size(), 1u);
    // The hook was set here as well, so the missing date shows that it runs only after a yes.
    EXPECT_EQ(StoredReportDate(), L"");
    EXPECT_FALSE(composer.Ran());
    EXPECT_EQ(app.exitCodes, std::vector<int>{1});
    g_pfnReportConfirmed = nullptr;
}

TEST(ErrorReport, NoComposerStillEndsWithOne) {
    ScopedRegistry registry;
    TempDir empty;
    // The user agrees but no composer can be found. The failed mail must not keep the application
    // from reaching EndProcess with 1, the same code as in the two cases above.
    ScopedEnv path("PATH", empty.Path().string());
    ScriptedPrompt prompt(true);
    ReportApp app;
    app.ShowErrorReport("log");
    EXPECT_EQ(app.exitCodes, std::vector<int>{1});
}

TEST(ErrorMessage, IsShownThroughThePrompt) {
    ScriptedPrompt prompt(false);
    ReportApp app;
    app.ShowErrorMessage(L"Can't find the resource file!", L"Error!");
    // The prompt records the text alone, so the caption is not checked.
    EXPECT_EQ(prompt.messages, std::vector<std::wstring>{L"Can't find the resource file!"});
}
