// The real engine program on a private X server: its usage reports leave only
// with an analytics host set and the switch off, and a report server that
// never answers does not hold the program's exit.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Project/app/ScreensaverApp.h"
#include "platform/NamedEvent.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "tests/support/HttpTestServers.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

extern char** environ;

using namespace std::chrono_literals;
using testing_support::TempDir;
using testing_support::WaitUntil;

namespace {

[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment("1280x1024x24"));

const std::filesystem::path kProgram = ORBISLE_BINARY_DIR "/Project/app/orbisle3d";

// One run of the screen saver with its own state folder (so its own log).
class ScreensaverRun {
public:
    explicit ScreensaverRun(const std::filesystem::path& dataDir) {
        std::vector<std::string> environment = testing_support::EngineProcessEnvironment(m_State.Path(), dataDir);
        platform::ProcessOptions options;
        options.environment = std::move(environment);
        m_nPid = platform::StartProcess(kProgram, {}, options);
    }
    ~ScreensaverRun() {
        if (m_nPid > 0 && !m_Status) {
            kill(m_nPid, SIGKILL);
            platform::WaitForProcess(m_nPid);
        }
    }

    bool Started() const { return m_nPid > 0; }
    std::string Log() const {
        const auto file = m_State.Path() / "orbisle3d" / "Orbisle.log";
        std::error_code ec;
        return std::filesystem::exists(file, ec) ? testing_support::ReadFile(file) : std::string();
    }
    bool Running() {
        if (!m_Status) m_Status = platform::WaitForProcess(m_nPid, false);
        return !m_Status;
    }
    // Until its windows and device objects are made.
    bool WaitReady() {
        return WaitUntil([this] { return Log().find("Sound initialization completed") != std::string::npos || !Running(); },
                         60s) &&
               Running();
    }
    bool WaitExit(std::chrono::seconds timeout) {
        return WaitUntil([this] { return !Running(); }, timeout);
    }
    int ExitCode() const { return platform::ExitCodeOf(m_Status); }

private:
    TempDir m_State;
    int m_nPid = -1;
    std::optional<int> m_Status;
};

TEST(UsageReportInstances, ReportsLeaveOnlyWithAnAnalyticsHostAndWithoutTheSwitch) {
    TempDir data;
    std::filesystem::copy_file(ORBISLE_BINARY_DIR "/Project/app/StartupResources.dat",
                               data.Path() / "StartupResources.dat");
    std::filesystem::copy_file(ORBISLE_BINARY_DIR "/Project/app/Resources.dat", data.Path() / "Resources.dat");
    platform::NamedEvent::Remove(kScreensaverEventName);

    // Sees every connection made to it and answers nothing.
    testing_support::LoopbackHttpServer server(false);
    ASSERT_NE(server.Port(), 0u);
    const std::wstring host = L"127.0.0.1:" + std::to_wstring(server.Port());
    const struct {
        const char* what;
        bool host;
        bool switchedOff;
        bool reports;
    } cases[] = {
        {"no analytics host", false, false, false},
        {"switched off", true, true, false},
        {"a host and no switch", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::ScopedRegistry registry;
        auto key = platform::RegKey::Create(HKEY_LOCAL_MACHINE, L"Software\\Kestrune");
        ASSERT_TRUE(key);
        if (c.host) ASSERT_TRUE(key->SetValue(L"AnalyticsHost", platform::RegValue::String(host)));
        if (c.switchedOff) ASSERT_TRUE(key->SetValue(L"DisableAnalytics", platform::RegValue::String(L"0")));
        const int before = server.Connections();

        ScreensaverRun saver(data.Path());
        ASSERT_TRUE(saver.Started());
        ASSERT_TRUE(saver.WaitReady()) << saver.Log();
        // The report goes out while the program starts; give it time to connect.
        if (c.reports) WaitUntil([&] { return server.Connections() > before; }, 30s);
        auto close = platform::NamedEvent::Open(kScreensaverEventName);
        ASSERT_TRUE(close);
        close->Signal();
        // A server that never answers holds the exit only for a short grace period.
        ASSERT_TRUE(saver.WaitExit(30s)) << saver.Log();
        EXPECT_EQ(saver.ExitCode(), 0) << saver.Log();
        EXPECT_EQ(server.Connections() > before, c.reports);
        platform::NamedEvent::Remove(kScreensaverEventName);
    }
}

}  // namespace
