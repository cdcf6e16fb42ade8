// The programs when their X display goes away under them: the engine in
// either mode, the module's preview and its settings dialog each end within
// moments, with a line in their log and status 1. Each runs on a private X
// server of its own, which the test then ends.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

// Last: its macros (None, Bool) would clash with the headers above.
#include <X11/Xlib.h>

using namespace std::chrono_literals;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

const std::filesystem::path kFolder = ORBISLE_BINARY_DIR "/Project/app";
const std::filesystem::path kEngine = kFolder / "orbisle3d";
const std::filesystem::path kModule = kFolder / "orbisle3d-scr";

class DisplayLoss : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* file : {"StartupResources.dat", "Resources.dat"})
            std::filesystem::copy_file(kFolder / file, m_Data.Path() / file);
        std::filesystem::permissions(m_Runtime.Path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
    }
    void TearDown() override {
        if (m_Pid > 0 && !platform::WaitForProcess(m_Pid, false)) {
            kill(m_Pid, SIGKILL);
            platform::WaitForProcess(m_Pid);
        }
        m_Server.reset();
    }

    // A fresh server, named by DISPLAY for what this test starts.
    void NewServer() {
        m_Server.reset();
        m_Server = std::make_unique<testing_support::PrivateXServer>("800x600x24");
    }

    void Start(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
        std::vector<std::string> environment = testing_support::EngineProcessEnvironment(m_State.Path(), m_Data.Path());
        std::erase_if(environment, [](const std::string& entry) { return entry.rfind("XDG_RUNTIME_DIR=", 0) == 0; });
        environment.push_back("XDG_RUNTIME_DIR=" + m_Runtime.Path().string());
        platform::ProcessOptions options;
        options.environment = std::move(environment);
        m_Pid = platform::StartProcess(program, arguments, options);
        ASSERT_GT(m_Pid, 0);
    }

    std::string Log(const std::string& name) const {
        const std::filesystem::path file = m_State.Path() / "orbisle3d" / name;
        std::error_code ec;
        return std::filesystem::exists(file, ec) ? ReadFile(file) : std::string();
    }

    bool Running() {
        if (m_Pid <= 0) return false;
        if (const std::optional<int> status = platform::WaitForProcess(m_Pid, false)) {
            m_Status = status;
            m_Pid = 0;
            return false;
        }
        return true;
    }

    // Ends the server, then waits for the program to end; answers how long
    // that took (the whole wait when it did not end).
    std::chrono::milliseconds EndServerAndWait() {
        m_Server->Stop();
        const auto stopped = std::chrono::steady_clock::now();
        testing_support::WaitUntil([&] { return !Running(); }, 60s, 10ms);
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped);
    }

    // The line every program writes when its display goes.
    std::string LostLine() const { return "X display " + m_Server->Display() + " went away: the program ends"; }

    TempDir m_Data, m_State, m_Runtime;
    std::unique_ptr<testing_support::PrivateXServer> m_Server;
    int m_Pid = 0;
    std::optional<int> m_Status;
};

TEST_F(DisplayLoss, TheEngineEndsAtOnceWithALogLineInEitherMode) {
    for (const bool wallpaper : {false, true}) {
        SCOPED_TRACE(wallpaper ? "wallpaper" : "screen saver");
        NewServer();
        std::filesystem::remove(m_State.Path() / "orbisle3d" / "Orbisle.log");
        Start(kEngine, wallpaper ? std::vector<std::string>{"/w"} : std::vector<std::string>{});
        ASSERT_TRUE(testing_support::WaitUntil(
            [&] { return Log("Orbisle.log").find("Sound initialization completed") != std::string::npos || !Running(); },
            testing_support::kEngineStartTimeout, 20ms));
        ASSERT_TRUE(Running()) << Log("Orbisle.log");
        const std::string line = LostLine();

        const std::chrono::milliseconds took = EndServerAndWait();
        ASSERT_FALSE(Running()) << "the engine still runs without its display";
        EXPECT_LT(took.count(), 10000) << "ms from the end of the display to the end of the engine";
        EXPECT_NE(Log("Orbisle.log").find(line), std::string::npos) << Log("Orbisle.log");
        EXPECT_EQ(platform::ExitCodeOf(m_Status), 1);
    }
}

TEST_F(DisplayLoss, ThePreviewEndsAtOnceWithALogLine) {
    NewServer();
    // The host's window: it outlives this test's connection, as a host's
    // window outlives nothing but its display.
    ::Display* display = XOpenDisplay(m_Server->Display().c_str());
    ASSERT_NE(display, nullptr);
    const ::Window host = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 150, 0, 0, 0);
    XMapWindow(display, host);
    XSetCloseDownMode(display, RetainPermanent);
    XCloseDisplay(display);

    Start(kModule, {"/p", std::to_string(host)});
    // The preview is up once its window sits in the host's.
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] {
            return testing_support::RunProgramOutput({"xwininfo", "-children", "-id", std::to_string(host)})
                       .find("1 child") != std::string::npos ||
                   !Running();
        },
        60s, 20ms));
    ASSERT_TRUE(Running());
    const std::string line = LostLine();

    const std::chrono::milliseconds took = EndServerAndWait();
    ASSERT_FALSE(Running()) << "the preview still runs without its display";
    EXPECT_LT(took.count(), 5000) << "ms from the end of the display to the end of the preview";
    EXPECT_NE(Log("Orbisle 3D Screensaver.scr.log").find(line), std::string::npos)
        << Log("Orbisle 3D Screensaver.scr.log");
    EXPECT_EQ(platform::ExitCodeOf(m_Status), 1);
}

TEST_F(DisplayLoss, TheSettingsDialogEndsAtOnceWithALogLine) {
    NewServer();
    Start(kModule, {"/c"});
    ASSERT_FALSE(testing_support::FindVisibleWindow("Orbisle 3D Screensaver 1.0 Configuration", 60s).empty());
    ASSERT_TRUE(Running());
    const std::string line = LostLine();

    const std::chrono::milliseconds took = EndServerAndWait();
    ASSERT_FALSE(Running()) << "the dialog still runs without its display";
    EXPECT_LT(took.count(), 5000) << "ms from the end of the display to the end of the dialog";
    EXPECT_NE(Log("Orbisle 3D Screensaver.scr.log").find(line), std::string::npos)
        << Log("Orbisle 3D Screensaver.scr.log");
    EXPECT_EQ(platform::ExitCodeOf(m_Status), 1);
}

}  // namespace
