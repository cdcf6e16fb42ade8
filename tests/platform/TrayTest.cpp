// The GTK tray icon's menu on a private virtual X server: popped up, answered
// with real key presses through the X server's test extension, the choice
// handed back from Pump.
#include "platform/Tray.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

using namespace platform;

namespace {

[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment());

// Start (grayed), Stop, a separator and Exit.
std::vector<TrayMenuItem> Menu() {
    return {TrayMenuItem{L"Start", 1002, false, true, false}, TrayMenuItem{L"Stop", 1003, false, false, false},
            TrayMenuItem{L"", 0, true, false, false}, TrayMenuItem{L"Exit", 1001, false, false, true}};
}

class GtkTray : public ::testing::Test {
protected:
    void SetUp() override {
        // No balloon of a test may reach a real desktop.
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        m_Tray = CreateTrayIcon();
        ASSERT_TRUE(m_Tray->Add(L"Orbisle \u00e9 tray", {}, [this] { ++m_RightClicks; }));
    }

    // Pops the menu up, presses the keys and pumps until the menu has closed.
    std::optional<unsigned> Answer(const std::vector<std::string>& keys) {
        std::optional<unsigned> chosen;
        m_Tray->ShowMenu(Menu(), [&chosen](unsigned command) { chosen = command; });
        m_Tray->Pump();  // the menu holds the keyboard once its requests are out
        std::vector<std::string> command{"xdotool", "key", "--delay", "50"};
        command.insert(command.end(), keys.begin(), keys.end());
        if (testing_support::RunProgram(command) != 0) return std::nullopt;
        testing_support::WaitUntil(
            [&] {
                m_Tray->Pump();
                return chosen.has_value();
            },
            std::chrono::seconds(20));
        return chosen;
    }

    std::unique_ptr<TrayIcon> m_Tray;
    int m_RightClicks = 0;
};

TEST_F(GtkTray, DismissedMenuAnswersZero) { EXPECT_EQ(Answer({"Escape"}), 0u); }

TEST_F(GtkTray, ChosenEntryAnswersItsCommandAndGrayedEntriesAreSkipped) {
    // The first key lands on the first entry that can be chosen: "Stop".
    EXPECT_EQ(Answer({"Down", "Return"}), 1003u);
    EXPECT_EQ(Answer({"Down", "Down", "Return"}), 1001u);
    EXPECT_EQ(m_RightClicks, 0);
}

TEST_F(GtkTray, BalloonWithoutASessionBusAndRemovalAreQuiet) {
    m_Tray->ShowBalloon(L"Orbisle", L"Wallpaper has been stopped.", 3000);
    m_Tray->ShowMenu(Menu(), [](unsigned) { ADD_FAILURE() << "a removed menu answers nothing"; });
    m_Tray->Remove();
    m_Tray->Pump();
    m_Tray->Remove();
}

}  // namespace
