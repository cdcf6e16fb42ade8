// The engine program run by a screen-saver host: it draws into the window the
// host names, makes none of its own, and ends when the host destroys that
// window or sends SIGTERM; the screen-saver module hands the host's switches
// and its end on to the engine. Separate processes on a private X server.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "platform/Window.h"
#include "platform/WindowTree.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

using namespace platform;
using namespace std::chrono_literals;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment("800x600x24"));

const std::filesystem::path kFolder = ORBISLE_BINARY_DIR "/Project/app";
const std::filesystem::path kEngine = kFolder / "orbisle3d";
const std::filesystem::path kModule = kFolder / "orbisle3d-scr";
constexpr const char* kHostClass = "Screen Saver Host Test";

// The host's window size: small, so frames and pixel reads are quick.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

std::string Hex(HWND window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(window));
    return text;
}

// What the host's window shows, sampled on a grid: pixels in the splash's
// dot colour, and pixels that are not black.
struct Picture {
    int splash = 0;
    int lit = 0;
};

Picture Sample(HWND window) {
    Picture picture;
    RECT rect;
    if (!GetWindowRect(window, &rect)) return picture;
    for (int y = 4; y < kHeight; y += 8)
        for (int x = 4; x < kWidth; x += 8) {
            std::uint32_t rgb = 0;
            if (!ReadScreenPixel(rect.left + x, rect.top + y, &rgb)) continue;
            const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
            if (std::abs(r - 0xD0) < 24 && std::abs(g - 0xB2) < 24 && std::abs(b - 0x24) < 40) ++picture.splash;
            if (r + g + b > 24) ++picture.lit;
        }
    return picture;
}

// Windows of the engine's own class anywhere on the display.
int EngineWindows() {
    int count = 0;
    for (const DesktopWindow& each : ListDesktopWindows())
        if (each.className == "Direct3D Window") ++count;
    return count;
}

// Pumps the test's own window messages while waiting.
void Pump() {
    MSG message;
    while (PeekMessage(&message, PM_REMOVE)) DispatchMessage(message);
}

struct Process {
    int pid = -1;
    std::optional<int> status;
    bool Running() {
        if (!status && pid > 0) status = WaitForProcess(pid, false);
        return pid > 0 && !status;
    }
    bool WaitExit(std::chrono::milliseconds timeout) {
        return testing_support::WaitUntil(
            [&] {
                if (!Running()) return true;
                Pump();
                return false;
            },
            timeout, 20ms);
    }
};

class HostWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterWindowClass(kHostClass, [](HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); });
    }

    void SetUp() override {
        for (const char* file : {"StartupResources.dat", "Resources.dat"})
            std::filesystem::copy_file(kFolder / file, m_Data.Path() / file);
        m_Window = CreateWindowEx(0, kHostClass, L"host", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, 0);
        ASSERT_NE(m_Window, 0u);
        FlushDisplay();
    }
    void TearDown() override {
        for (Process* process : {&m_Engine, &m_Module})
            if (process->Running()) {
                kill(process->pid, SIGKILL);
                process->WaitExit(10s);
            }
        if (IsWindow(m_Window)) DestroyWindow(m_Window);
    }

    // Starts a program with the arguments; environmentWindow sets
    // XSCREENSAVER_WINDOW for it. Without ownData the program looks for its
    // data where it is installed.
    Process Start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                  const std::string& environmentWindow = "", bool ownData = false) {
        ProcessOptions options;
        options.environment = testing_support::EngineProcessEnvironment(m_State.Path(), m_Data.Path());
        std::erase_if(*options.environment, [ownData](const std::string& entry) {
            return entry.rfind("XSCREENSAVER_WINDOW=", 0) == 0 || (ownData && entry.rfind("ORBISLE_DATA_DIR=", 0) == 0);
        });
        if (!environmentWindow.empty()) options.environment->push_back("XSCREENSAVER_WINDOW=" + environmentWindow);
        Process process;
        process.pid = StartProcess(program, arguments, options);
        EXPECT_GT(process.pid, 0) << program;
        return process;
    }

    std::string Log() const {
        const std::filesystem::path file = m_State.Path() / "orbisle3d" / "Orbisle.log";
        std::error_code ec;
        return std::filesystem::exists(file, ec) ? ReadFile(file) : std::string();
    }

    // Waits until the scene runs: the log says the start-up is complete, and
    // the host's window shows the scene in place of the splash.
    bool WaitForScene(Process& engine, std::chrono::seconds timeout = testing_support::kEngineStartTimeout) {
        bool ready = false, shown = false;
        testing_support::WaitUntil(
            [&] {
                if (!engine.Running()) return true;
                Pump();
                ready = ready || Log().find("Sound initialization completed") != std::string::npos;
                if (!ready) return false;
                const Picture picture = Sample(m_Window);
                shown = picture.splash == 0 && picture.lit > 20;
                return shown;
            },
            timeout, 100ms);
        return shown;
    }

    TempDir m_Data;
    TempDir m_State;
    HWND m_Window = 0;
    Process m_Engine;
    Process m_Module;
};

TEST_F(HostWindow, FramesLandInTheNamedWindowAndItsDestructionEndsTheEngine) {
    ASSERT_EQ(Sample(m_Window).lit, 0) << "the host's window starts black";
    m_Engine = Start(kEngine, {"-window-id", Hex(m_Window)});
    ASSERT_TRUE(WaitForScene(m_Engine)) << Log();
    EXPECT_EQ(EngineWindows(), 0) << "the engine made a window of its own";

    DestroyWindow(m_Window);
    FlushDisplay();
    ASSERT_TRUE(m_Engine.WaitExit(60s)) << Log();
    EXPECT_EQ(ExitCodeOf(m_Engine.status), 0);
    EXPECT_NE(Log().find("FinalCleanup"), std::string::npos) << Log();
}

TEST_F(HostWindow, AWindowDestroyedWhileTheEngineStartsEndsItWithoutACrash) {
    // A host that is dismissed at once: the window goes while the engine loads.
    m_Engine = Start(kEngine, {"-window-id", Hex(m_Window)});
    testing_support::WaitUntil([&] { return Log().find("Resources path") != std::string::npos; }, 60s);
    DestroyWindow(m_Window);
    FlushDisplay();
    ASSERT_TRUE(m_Engine.WaitExit(60s)) << Log();
    EXPECT_EQ(ExitCodeOf(m_Engine.status), 0) << Log();
    const std::string log = Log();
    EXPECT_EQ(log.find("SHOWEXCEPTION"), std::string::npos) << log;
    EXPECT_EQ(log.find("Unhandled"), std::string::npos) << log;
}

TEST_F(HostWindow, TheEnvironmentNamesTheWindowAndSigtermEndsTheEngineCleanly) {
    // Decimal, as some hosts write it.
    m_Engine = Start(kEngine, {"-root"}, std::to_string(m_Window));
    ASSERT_TRUE(WaitForScene(m_Engine)) << Log();
    EXPECT_EQ(EngineWindows(), 0);
    // The screen saver's lock, free before, is held: a wallpaper stays paused.
    EXPECT_TRUE(NamedMutex::IsHeld("Kestrune Screensaver mutex"));

    ASSERT_EQ(kill(m_Engine.pid, SIGTERM), 0);
    // The clean end takes its time under the sanitizers on a busy machine;
    // the log lines below tell it from an end by the signal itself.
    ASSERT_TRUE(m_Engine.WaitExit(60s)) << Log();
    EXPECT_EQ(ExitCodeOf(m_Engine.status), 0) << "ended by the signal, not in order";
    const std::string log = Log();
    EXPECT_NE(log.find("Deleting resources completed"), std::string::npos) << log;
    EXPECT_NE(log.find("FinalCleanup"), std::string::npos) << log;
    // The host's window is the host's: still there.
    EXPECT_TRUE(WindowExists(m_Window));
}

// A window id that names no window (one that has gone, or no number at all)
// ends the engine with a line that says so and a status that is no success,
// without a window of its own and without a crash.
TEST_F(HostWindow, AWindowIdNamingNoWindowEndsTheEngineSayingSo) {
    DestroyWindow(m_Window);
    const HWND gone = m_Window;
    m_Window = 0;
    const struct {
        std::string id;
        std::string said;
    } cases[] = {
        {Hex(gone), "No such window: the display has no window " + Hex(gone) + "."},
        {"garbage", "No such window: \"garbage\" is no window id"},
        {"0", "No such window: \"0\" is no window id"},
        {"-1", "No such window: \"-1\" is no window id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        m_Engine = Start(kEngine, {"-window-id", c.id});
        ASSERT_TRUE(m_Engine.WaitExit(60s)) << Log();
        EXPECT_NE(ExitCodeOf(m_Engine.status), 0);
        const std::string log = Log();
        EXPECT_NE(log.find(c.said), std::string::npos) << log;
        EXPECT_EQ(log.find("SHOWEXCEPTION"), std::string::npos) << log;
        EXPECT_EQ(EngineWindows(), 0);
    }
}

// No display to draw on (none named, or one that no server answers): the
// engine says so and ends with a status that is no success.
TEST_F(HostWindow, WithoutADisplayTheEngineSaysSoAndFails) {
    for (const auto& [display, arguments] :
         {std::pair<const char*, std::vector<std::string>>{"", {}}, {":59", {}}, {"", {"/w"}}, {":59", {"/w"}}}) {
        SCOPED_TRACE(std::string(display) + (arguments.empty() ? "" : " /w"));
        ProcessOptions options;
        options.environment = testing_support::EngineProcessEnvironment(m_State.Path(), m_Data.Path());
        std::erase_if(*options.environment, [](const std::string& entry) {
            return entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("XSCREENSAVER_WINDOW=", 0) == 0;
        });
        if (*display) options.environment->push_back(std::string("DISPLAY=") + display);
        m_Engine = Process{};
        m_Engine.pid = StartProcess(kEngine, arguments, options);
        ASSERT_GT(m_Engine.pid, 0);
        ASSERT_TRUE(m_Engine.WaitExit(60s)) << Log();
        EXPECT_NE(ExitCodeOf(m_Engine.status), 0);
        const std::string log = Log();
        EXPECT_NE(log.find(*display ? "No display: the X display \":59\" cannot be opened."
                                    : "No display: DISPLAY is not set"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("Areo"), std::string::npos) << log;
    }
}

TEST_F(HostWindow, TheModuleHandsTheWindowAndTheEndOnToTheEngine) {
    m_Module = Start(kModule, {"-window-id", std::to_string(m_Window)});
    ASSERT_TRUE(WaitForScene(m_Module)) << Log();
    EXPECT_EQ(EngineWindows(), 0);

    ASSERT_EQ(kill(m_Module.pid, SIGTERM), 0);
    ASSERT_TRUE(m_Module.WaitExit(60s)) << Log();
    EXPECT_EQ(ExitCodeOf(m_Module.status), 0);
    // The engine ended in order before the module did.
    EXPECT_NE(Log().find("FinalCleanup"), std::string::npos) << Log();
    bool engineLeft = false;
    for (const ProcessEntry& entry : ListProcesses())
        if (entry.parentPid == m_Module.pid) engineLeft = true;
    EXPECT_FALSE(engineLeft);
}

TEST_F(HostWindow, InstalledIntoAPrefixTheProgramsStartFromThereAndFindTheirData) {
    TempDir prefix;
    ASSERT_EQ(testing_support::RunProgram(
                  {CMAKE_COMMAND, "--install", ORBISLE_BINARY_DIR, "--prefix", prefix.Path().string()}),
              0);
    const std::filesystem::path folder = prefix.Path() / "libexec" / "orbisle3d";
    for (const char* file : {"orbisle3d", "orbisle3d-scr", "Resources.dat", "StartupResources.dat", "CREDITS"})
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / file)) << file;
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix.Path() / "share/icons/hicolor/48x48/apps/orbisle3d.png"));
    const std::string hack = ReadFile(prefix.Path() / "share/xscreensaver/config/orbisle3d.xml");
    EXPECT_NE(hack.find("<screensaver name=\"orbisle3d\""), std::string::npos) << hack;
    EXPECT_NE(hack.find("<command arg=\"-root\"/>"), std::string::npos) << hack;
    const std::string saver = ReadFile(prefix.Path() / "share/applications/screensavers/orbisle3d.desktop");
    EXPECT_NE(saver.find("\nExec=\"" + (folder / "orbisle3d").string() + "\" -root\n"), std::string::npos) << saver;
    const std::string settings = ReadFile(prefix.Path() / "share/applications/orbisle3d-settings.desktop");
    EXPECT_NE(settings.find("\nExec=\"" + (folder / "orbisle3d-scr").string() + "\" /c\n"), std::string::npos)
        << settings;
    EXPECT_NE(settings.find("\nIcon=orbisle3d\n"), std::string::npos) << settings;

    // The module in bin (a link) starts the engine beside it, which finds
    // its data there: no data folder is given.
    const std::filesystem::path module = prefix.Path() / "bin" / "orbisle3d-scr";
    ASSERT_TRUE(std::filesystem::is_symlink(module));
    m_Module = Start(module, {"-root"}, Hex(m_Window), true);
    ASSERT_TRUE(WaitForScene(m_Module)) << Log();
    EXPECT_NE(Log().find("Resources path: " + folder.string()), std::string::npos) << Log();
    ASSERT_EQ(kill(m_Module.pid, SIGTERM), 0);
    ASSERT_TRUE(m_Module.WaitExit(60s)) << Log();
}

}  // namespace
