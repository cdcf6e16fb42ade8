// A crash of the real engine program on a private X server: the dump in its
// log, the restart with "/SHOWEXCEPTION" and the error-report dialog, driven
// with xdotool, and the date of a sent report that stops the next restart.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "Project/app/EngineMain.h"
#include "desktop/RegistryUtils.h"
#include "desktop/Text.h"
#include "platform/CrashHandler.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

extern char** environ;

using namespace std::chrono_literals;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::ScopedRegistry;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment("1024x768x24"));

const std::filesystem::path kProgram = ORBISLE_BINARY_DIR "/Project/app/orbisle3d";
const wchar_t* const kSettingsKey = L"Software\\Kestrune\\Orbisle 3D Screensaver";

std::string Yesterday() {
    char date[7];
    platform::FormatReportDate(std::time(nullptr) - 86400, 0, date);
    return date;
}

std::wstring StoredReportDate() {
    std::wstring value;
    ReadRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, L"LastErrorReportTime", value, true);
    return value;
}

// Waits for a child of this process; its exit code, or nullopt after the timeout.
std::optional<int> WaitExit(pid_t pid, std::chrono::milliseconds timeout) {
    std::optional<int> code;
    testing_support::WaitUntil(
        [&] {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) != pid) return false;
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -100 - status;
            return true;
        },
        timeout, 20ms);
    return code;
}

// A process whose parent is this one (the restarted program is handed over
// to this process when its crashed parent ends) and whose command line has
// the switch.
std::optional<pid_t> FindChildWithArgument(const std::string& argument, std::chrono::milliseconds timeout) {
    std::optional<pid_t> found;
    testing_support::WaitUntil(
        [&] {
            for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
                const std::string name = entry.path().filename();
                if (name.find_first_not_of("0123456789") != std::string::npos) continue;
                std::ifstream stat(entry.path() / "stat");
                std::string pid, comm, state;
                int parent = 0;
                if (!(stat >> pid >> comm >> state >> parent) || parent != getpid()) continue;
                std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
                const std::string line((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
                if (line.find(argument) != std::string::npos) {
                    found = std::stoi(name);
                    return true;
                }
            }
            return false;
        },
        timeout, 50ms);
    return found;
}

class CrashRestart : public ::testing::Test {
protected:
    void SetUp() override {
        // The restarted program comes to this process when its parent ends.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        // The program opens the start-up archive: the built one.
        std::filesystem::copy_file(ORBISLE_BINARY_DIR "/Project/app/StartupResources.dat",
                                   m_Data.Path() / "StartupResources.dat");
        std::filesystem::copy_file(ORBISLE_BINARY_DIR "/Project/app/Resources.dat", m_Data.Path() / "Resources.dat");
        // The stand-in mail composer records its arguments, each ended by a NUL.
        WriteFile(m_Tools.Path() / "xdg-email",
                  "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + MailRecord().string() + "'\n");
        chmod((m_Tools.Path() / "xdg-email").c_str(), 0755);
    }
    void TearDown() override {
        for (pid_t pid : m_Started) {
            if (kill(pid, 0) == 0) kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    std::filesystem::path LogFile() const { return m_State.Path() / "orbisle3d" / "Orbisle.log"; }
    std::filesystem::path MailRecord() const { return m_Tools.Path() / "mail"; }
    std::string Log() const { return std::filesystem::exists(LogFile()) ? ReadFile(LogFile()) : std::string(); }

    pid_t Start(const std::filesystem::path& program = kProgram) {
        std::vector<std::string> environment;
        const auto replaced = [](const std::string& entry) {
            for (const char* name : {"ASAN_OPTIONS=", "XDG_STATE_HOME=", "ORBISLE_DATA_DIR=", "PATH="})
                if (entry.rfind(name, 0) == 0) return true;
            return false;
        };
        for (char** entry = environ; *entry; ++entry)
            if (!replaced(*entry)) environment.emplace_back(*entry);
        // The crash must reach the program's own handler, not the sanitizer's.
        environment.push_back("ASAN_OPTIONS=detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:"
                              "handle_sigill=0:handle_abort=0");
        environment.push_back("XDG_STATE_HOME=" + m_State.Path().string());
        environment.push_back("ORBISLE_DATA_DIR=" + m_Data.Path().string());
        environment.push_back("PATH=" + m_Tools.Path().string() + ":" + std::getenv("PATH"));
        platform::ProcessOptions options;
        options.environment = std::move(environment);
        const pid_t pid = testing_support::StartProgram({program.string()}, options);
        EXPECT_GT(pid, 0) << program;
        if (pid > 0) m_Started.push_back(pid);
        return pid;
    }

    // Waits until the program has completed its start.
    bool WaitFirstFrame(pid_t pid) {
        bool ended = false;
        const bool started = testing_support::WaitUntil(
            [&] {
                if (Log().find("Sound initialization completed") != std::string::npos) return true;
                int status = 0;
                ended = waitpid(pid, &status, WNOHANG) == pid;
                return ended;
            },
            testing_support::kEngineStartTimeout, 50ms);
        // The start is complete: the crash handler is in place from the
        // program's first steps, so the crash may come at once.
        return started && !ended;
    }

    // Crashes the program; its exit code.
    std::optional<int> Crash(pid_t pid) {
        EXPECT_EQ(kill(pid, SIGSEGV), 0);
        // Writing the dump and starting the report's program again take long
        // under the sanitizers on a loaded machine.
        return WaitExit(pid, testing_support::kEngineStartTimeout);
    }

    // The error-report dialog's answer: focus it, press the key (as the
    // keyboard does: the dialog may be gone before the key is let go).
    static bool Answer(const char* key) {
        const std::string window = testing_support::FindVisibleWindow("^Error$");
        return !window.empty() && RunProgram({"xdotool", "windowfocus", "--sync", window}) == 0 &&
               RunProgram({"xdotool", "key", key}) == 0;
    }

    ScopedRegistry m_Registry;
    TempDir m_Data, m_State, m_Tools;
    std::vector<pid_t> m_Started;
};

}  // namespace

TEST_F(CrashRestart, CrashDumpsRestartsAndSendingStoresTheDateAndOpensTheComposer) {
    // A report sent yesterday does not stop today's restart.
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, L"LastErrorReportTime", Utf8ToWide(Yesterday())),
              S_OK);
    const pid_t program = Start();
    ASSERT_TRUE(WaitFirstFrame(program)) << Log();
    EXPECT_EQ(Crash(program), 1);

    const std::string log = Log();
    EXPECT_NE(log.find(": Exception Address: <0x"), std::string::npos) << log;
    EXPECT_NE(log.find(": Registers: \n"), std::string::npos) << log;
    EXPECT_NE(log.find(": SegCS: 0x33\tSegDS: 0x0\tFlags: 0x"), std::string::npos) << log;

    const auto restarted = FindChildWithArgument("/SHOWEXCEPTION", 90s);
    ASSERT_TRUE(restarted) << "no restart";
    m_Started.push_back(*restarted);
    ASSERT_TRUE(Answer("Return"));
    EXPECT_EQ(WaitExit(*restarted, 90s), 1);

    EXPECT_EQ(StoredReportDate(), Utf8ToWide(platform::TodayReportDate()));
    ASSERT_TRUE(std::filesystem::exists(MailRecord()));
    const std::string mail = ReadFile(MailRecord());
    EXPECT_NE(mail.find(std::string("--subject\0Error report\0", 23)), std::string::npos) << mail;
    EXPECT_NE(mail.find("Exception Address: <0x"), std::string::npos) << "the log is the body";
    EXPECT_NE(mail.find(std::string("\0support@kestrune.example\0", 26)), std::string::npos);
    EXPECT_EQ(Log(), log) << "the restarted program leaves the log of the crash alone";
}

TEST_F(CrashRestart, ClosingTheDialogSendsNothingAndStoresNoDate) {
    const pid_t program = Start();
    ASSERT_TRUE(WaitFirstFrame(program)) << Log();
    EXPECT_EQ(Crash(program), 1);
    const auto restarted = FindChildWithArgument("/SHOWEXCEPTION", 90s);
    ASSERT_TRUE(restarted) << "no restart";
    m_Started.push_back(*restarted);
    // Escape closes the dialog the way its close box does.
    ASSERT_TRUE(Answer("Escape"));
    EXPECT_EQ(WaitExit(*restarted, 90s), 1);
    EXPECT_EQ(StoredReportDate(), L"");
    EXPECT_FALSE(std::filesystem::exists(MailRecord()));
}

TEST_F(CrashRestart, NoRestartOnADayWithASentReport) {
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, kSettingsKey, L"LastErrorReportTime",
                                  Utf8ToWide(platform::TodayReportDate())),
              S_OK);
    const pid_t program = Start();
    ASSERT_TRUE(WaitFirstFrame(program)) << Log();
    EXPECT_EQ(Crash(program), 1);
    EXPECT_NE(Log().find("Exception Address: <0x"), std::string::npos);
    EXPECT_FALSE(FindChildWithArgument("/SHOWEXCEPTION", 3s));
}

TEST_F(CrashRestart, FailedRestartIsLoggedAndEndsWithoutAReport) {
    // A copy of the program that is gone when it crashes: it cannot be started
    // again. Its engine module goes with it.
    TempDir copies;
    const auto copy = copies.Path() / "orbisle3d";
    std::filesystem::copy_file(kProgram, copy);
    std::filesystem::copy_file(kProgram.parent_path() / kEngineModuleName, copies.Path() / kEngineModuleName);
    const pid_t program = Start(copy);
    ASSERT_TRUE(WaitFirstFrame(program)) << Log();
    std::filesystem::remove(copy);
    EXPECT_EQ(Crash(program), 1);
    EXPECT_NE(Log().find(": The error report could not be offered: the program could not be started again.\n"),
              std::string::npos)
        << Log();
    EXPECT_FALSE(FindChildWithArgument("/SHOWEXCEPTION", 1s));
}
