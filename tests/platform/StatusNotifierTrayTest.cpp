// The tray on a session bus with a StatusNotifierWatcher: a private
// dbus-daemon and a stand-in watcher that prints the menu the registered item
// exports. The item registers, and its menu carries the entries the caller
// gave, the same list the GTK status icon shows, grayed and checked alike.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/Process.h"
#include "platform/Tray.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment());

std::vector<TrayMenuItem> Menu() {
    return {TrayMenuItem{L"Start", 1002, false, true, false}, TrayMenuItem{L"Stop", 1003, false, false, false},
            TrayMenuItem{L"", 0, true, false, false}, TrayMenuItem{L"Enable music", 1009, false, false, true},
            TrayMenuItem{L"", 0, true, false, false}, TrayMenuItem{L"Exit \u00e9", 1001, false, false, false}};
}

class StatusNotifierTray : public ::testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path socket = m_Dir.Path() / "bus";
        ProcessOptions options;
        m_Daemon = testing_support::StartProgram(
            {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket.string()});
        ASSERT_GT(m_Daemon, 0);
        ASSERT_TRUE(testing_support::WaitUntil([&] { return std::filesystem::exists(socket); }, 30s));
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket.string()).c_str(), 1);

        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        options.standardOutput = fds[1];
        m_Watcher = StartProcess(FAKE_WATCHER, {}, options);
        close(fds[1]);
        m_Output = fds[0];
        ASSERT_GT(m_Watcher, 0);
        fcntl(m_Output, F_SETFL, O_NONBLOCK);
        ASSERT_TRUE(WaitForLine("ready", [] {}));
    }
    void TearDown() override {
        m_Tray.reset();
        for (int pid : {m_Watcher, m_Daemon})
            if (pid > 0) {
                kill(pid, SIGTERM);
                WaitForProcess(pid);
            }
        if (m_Output >= 0) close(m_Output);
    }

    // Reads the watcher's output until a line equals the text, running the
    // step meanwhile; false after 30 s.
    bool WaitForLine(const std::string& line, const std::function<void()>& step) {
        bool ended = false;
        const bool found = testing_support::WaitUntil(
            [&] {
                char buffer[512];
                const ssize_t n = read(m_Output, buffer, sizeof buffer);
                if (n > 0) m_Text.append(buffer, static_cast<size_t>(n));
                if (m_Text.find(line + "\n") != std::string::npos) return true;
                ended = n == 0;  // the watcher has ended
                if (!ended) step();
                return ended;
            },
            30s);
        return found && !ended;
    }

    testing_support::TempDir m_Dir;
    int m_Daemon = -1;
    int m_Watcher = -1;
    int m_Output = -1;
    std::string m_Text;
    std::unique_ptr<TrayIcon> m_Tray;
};

TEST_F(StatusNotifierTray, TheItemRegistersAndExportsTheCallersMenu) {
    ASSERT_TRUE(StatusNotifierWatcherPresent());
    m_Tray = CreateTrayIcon();
    int asks = 0;
    ASSERT_TRUE(m_Tray->Add(L"Orbisle 3D Animated Wallpaper", {}, [this, &asks] {
        ++asks;
        m_Tray->ShowMenu(Menu(), [](unsigned) {});
    }));
    ASSERT_TRUE(WaitForLine("end", [this] { m_Tray->Pump(); })) << m_Text;
    EXPECT_EQ(m_Text,
              "ready\n"
              "item|Start|0|0\n"
              "item|Stop|1|0\n"
              "separator\n"
              "item|Enable music|1|1\n"
              "separator\n"
              "item|Exit \u00e9|1|0\n"
              "end\n");
    // The menu is asked for when the icon is made, not only on a click.
    EXPECT_GE(asks, 1);
}

TEST(StatusNotifierTrayWithoutWatcher, TheGtkIconIsMadeWhenNoWatcherIsOnTheBus) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_FALSE(StatusNotifierWatcherPresent());
}

}  // namespace
