// The real engine program as another client of its display floods it: posted
// messages sent without end leave it its memory, a key pressed after a burst
// of them is answered at once, and the tray's commands posted again and
// again start one settings dialog and one new engine.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/NamedEvent.h"
#include "platform/Process.h"
#include "platform/Window.h"
#include "platform/WindowTree.h"
#include "tests/Project/app/ScreensaverTestApp.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

// Last: its macros (None, Bool) would clash with the headers above.
#include <X11/Xlib.h>

using namespace std::chrono_literals;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment("1280x1024x24"));

const std::filesystem::path kProgram = ORBISLE_BINARY_DIR "/Project/app/orbisle3d";
const std::filesystem::path kModule = ORBISLE_BINARY_DIR "/Project/app/orbisle3d-scr";
constexpr const char* kLiveMessageName = "ChangeWallpaperSettingsOrbisle";
// The flood's rate: far more than any program has reason to send, and more
// than the engine before this mend could take without its memory growing.
constexpr long kFloodPerSecond = 40000;

// A number of kB from a "Name:   1234 kB" line of /proc/<pid>/status; 0 when gone.
long StatusKb(int pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
    return 0;
}

// One process: its id and its program.
struct Process {
    int pid;
    std::filesystem::path program;
};

// The processes whose environment holds the entry: those this test started
// and those they started in turn.
std::vector<Process> ProcessesWith(const std::string& entry) {
    std::vector<Process> found;
    std::error_code ec;
    for (const auto& item : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = item.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream file(item.path() / "environ", std::ios::binary);
        std::stringstream environment;
        environment << file.rdbuf();
        const std::string text = environment.str();
        if (text.find(entry + '\0') == std::string::npos) continue;
        // A process that has ended but not been reaped has no program.
        const std::filesystem::path program = std::filesystem::read_symlink(item.path() / "exe", ec);
        if (ec) continue;
        found.push_back({std::stoi(name), program});
    }
    return found;
}

int ErrorsIgnored(::Display*, XErrorEvent*) { return 0; }

// Another client of the display, posting to one window in the wire form of
// PostMessage from a thread of its own, as fast as the X server takes them.
class Poster {
public:
    struct Message {
        long id, wParam, lParam;
    };

    explicit Poster(platform::HWND window) : m_Window(static_cast<::Window>(window)) {
        // The engine may go while it is sent to: no error ends this process.
        XSetErrorHandler(ErrorsIgnored);
        m_Display = XOpenDisplay(nullptr);
    }
    ~Poster() {
        Stop();
        if (m_Display) XCloseDisplay(m_Display);
    }

    // Posts the messages once, in order, and waits until the server has them.
    void Burst(const std::vector<Message>& messages) {
        for (const Message& message : messages) Send(message);
        XSync(m_Display, False);
    }
    // Posts the messages over and over until Stop, at most `perSecond` a
    // second: the sanitizers slow the engine that reads them several times
    // over, so a sender without a limit would measure the sanitizers (the
    // optimised program keeps its memory under a sender without one).
    void Flood(std::vector<Message> messages, long perSecond) {
        m_Thread = std::thread([this, messages = std::move(messages), perSecond] {
            const auto start = std::chrono::steady_clock::now();
            for (std::size_t i = 0; !m_Stop; ++i) {
                Send(messages[i % messages.size()]);
                ++m_Sent;
                if (i % 256 != 0) continue;
                XFlush(m_Display);
                const auto due = start + std::chrono::microseconds(static_cast<long long>(i) * 1000000 / perSecond);
                std::this_thread::sleep_until(due);
            }
            XSync(m_Display, False);
        });
    }
    void Stop() {
        m_Stop = true;
        if (m_Thread.joinable()) m_Thread.join();
    }
    long long Sent() const { return m_Sent; }

private:
    void Send(const Message& message) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = m_Window;
        event.xclient.message_type = XInternAtom(m_Display, "_ORBISLE_WINDOW_MESSAGE", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = message.id;
        event.xclient.data.l[1] = message.wParam;
        event.xclient.data.l[2] = message.lParam;
        XSendEvent(m_Display, m_Window, False, NoEventMask, &event);
    }

    ::Window m_Window;
    ::Display* m_Display = nullptr;
    std::thread m_Thread;
    std::atomic<bool> m_Stop{false};
    std::atomic<long long> m_Sent{0};
};

class Flood : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::DisplayAvailable());
        std::filesystem::copy_file(ORBISLE_BINARY_DIR "/Project/app/StartupResources.dat",
                                   m_Data.Path() / "StartupResources.dat");
        std::filesystem::copy_file(ORBISLE_BINARY_DIR "/Project/app/Resources.dat", m_Data.Path() / "Resources.dat");
        std::filesystem::permissions(m_Runtime.Path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        for (const char* name : {kScreensaverEventName, kWallpaperEventName, kWallpaperPauseEventName})
            platform::NamedEvent::Remove(name);
    }
    void TearDown() override {
        // Whatever this test started, and whatever that started in turn.
        for (const Process& process : Ours()) kill(process.pid, SIGKILL);
        for (const int pid : m_Started)
            if (Running(pid)) platform::WaitForProcess(pid, true);
        testing_support::WaitUntil([&] { return Ours().empty(); }, 30s);
        for (const char* name : {kScreensaverEventName, kWallpaperEventName, kWallpaperPauseEventName})
            platform::NamedEvent::Remove(name);
    }

    // Starts the engine program with its own state and runtime folders.
    int Start(const std::vector<std::string>& arguments) {
        std::vector<std::string> environment = testing_support::EngineProcessEnvironment(m_State.Path(), m_Data.Path());
        std::erase_if(environment, [](const std::string& entry) { return entry.rfind("XDG_RUNTIME_DIR=", 0) == 0; });
        environment.push_back("XDG_RUNTIME_DIR=" + m_Runtime.Path().string());
        // The address sanitizer keeps what is freed for a while (256 MB by
        // default), which would pass for memory held: it keeps little here.
        for (std::string& entry : environment)
            if (entry.rfind("ASAN_OPTIONS=", 0) == 0) entry += ":quarantine_size_mb=8";
        platform::ProcessOptions options;
        options.environment = std::move(environment);
        const int pid = platform::StartProcess(kProgram, arguments, options);
        EXPECT_GT(pid, 0);
        if (pid > 0) m_Started.push_back(pid);
        return pid;
    }
    std::string Log() const {
        std::error_code ec;
        const auto file = m_State.Path() / "orbisle3d" / "Orbisle.log";
        return std::filesystem::exists(file, ec) ? ReadFile(file) : std::string();
    }
    static bool Running(int pid) {
        if (platform::WaitForProcess(pid, false)) return false;
        return kill(pid, 0) == 0;
    }
    // Waits until the engine has made its windows and device objects, and
    // then for its one window.
    platform::HWND WaitReady(int pid) {
        const bool ready = testing_support::WaitUntil(
            [&] { return Log().find("Sound initialization completed") != std::string::npos || !Running(pid); },
            testing_support::kEngineStartTimeout, 20ms);
        EXPECT_TRUE(ready && Running(pid)) << Log();
        platform::HWND window = 0;
        testing_support::WaitUntil(
            [&] {
                for (const platform::DesktopWindow& found : platform::ListDesktopWindows())
                    if (found.className == "Direct3D Window") window = found.window;
                return window != 0;
            },
            30s);
        EXPECT_NE(window, 0u);
        return window;
    }
    std::vector<Process> Ours() const { return ProcessesWith("XDG_STATE_HOME=" + m_State.Path().string()); }
    int CountOf(const std::filesystem::path& program) const {
        int count = 0;
        for (const Process& process : Ours()) count += process.program == program;
        return count;
    }

    TempDir m_Data, m_State, m_Runtime;
    std::vector<int> m_Started;
};

// Refused values, accepted values and unknown ids of the settings message,
// and ever new messages of other ids, sent as fast as the X server takes
// them: the engine reads them as they come, so what it holds stays bounded.
TEST_F(Flood, AnotherClientPostingWithoutEndLeavesTheEngineItsMemory) {
    const int pid = Start({});
    const platform::HWND window = WaitReady(pid);
    ASSERT_NE(window, 0u);
    // Its steady state: the scene's content goes on loading for a while
    // after the start, until its memory stops growing.
    long before = 0;
    testing_support::WaitUntil(
        [&] {
            const long now = StatusKb(pid, "VmRSS");
            const bool steady = before > 0 && std::labs(now - before) < 4 * 1024;
            before = now;
            return steady;
        },
        90s, 2s);
    ASSERT_GT(before, 0);

    const long live = static_cast<long>(platform::RegisterWindowMessage(kLiveMessageName));
    std::vector<Poster::Message> messages;
    for (long i = 0; i < 64; ++i) {
        messages.push_back({live, 10, 7000});             // refused
        messages.push_back({live, 9, 50});                // accepted
        messages.push_back({live, 40 + i, 1});            // no such setting
        messages.push_back({static_cast<long>(platform::WM_USER) + 5, i, 0});  // nothing of the engine's
    }
    long most = before;
    {
        Poster poster(window);
        poster.Flood(messages, kFloodPerSecond);
        const auto end = std::chrono::steady_clock::now() + 6s;
        // The measurement's window: the memory sampled through six seconds of flood.
        while (std::chrono::steady_clock::now() < end && Running(pid)) {
            most = std::max(most, StatusKb(pid, "VmRSS"));
            std::this_thread::sleep_for(50ms);
        }
        poster.Stop();
        ASSERT_GT(poster.Sent(), 100000) << "a flood";
    }
    ASSERT_TRUE(Running(pid)) << Log();
    EXPECT_LT(most - before, 100 * 1024) << "kB grown under the flood";
}

// A burst of a few thousand posted messages that all wait when a key is
// pressed: the screen saver answers the key (it closes) within moments, not
// after a frame for each message.
TEST_F(Flood, AKeyPressedAfterABurstOfPostedMessagesIsAnsweredAtOnce) {
    const int pid = Start({});
    const platform::HWND window = WaitReady(pid);
    ASSERT_NE(window, 0u);
    // The keyboard is the screen saver's.
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] { return testing_support::RunProgram({"xdotool", "windowfocus", "--sync", std::to_string(window)}) == 0; },
        30s));

    const long live = static_cast<long>(platform::RegisterWindowMessage(kLiveMessageName));
    std::vector<Poster::Message> burst;
    for (long i = 0; i < 2000; ++i) {
        burst.push_back({live, 21 + i, 1});                                    // no such setting
        burst.push_back({static_cast<long>(platform::WM_USER) + 1 + i, 0, 0});  // nothing of the engine's
    }
    Poster poster(window);
    poster.Burst(burst);
    const auto pressed = std::chrono::steady_clock::now();
    ASSERT_EQ(testing_support::RunProgram({"xdotool", "key", "Escape"}), 0);
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] { return Log().find("Deleting resources...") != std::string::npos || !Running(pid); }, 120s, 10ms))
        << "the key closes the screen saver";
    const auto answered = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed);
    // A sanitized build on a busy machine draws a frame in a few hundred
    // milliseconds (a loaded one took 3.2 s from key to close); a frame for
    // each message waiting would take minutes.
    EXPECT_LT(answered.count(), 6000) << "ms from the key press to the close";
}

// The tray's commands posted again and again, as any client of the display
// can: one settings dialog opens, and "Restart" starts one new engine while
// this one closes.
TEST_F(Flood, TrayCommandsPostedAgainAndAgainStartOneDialogAndOneEngine) {
    const int pid = Start({"/w"});
    const platform::HWND window = WaitReady(pid);
    ASSERT_NE(window, 0u);
    Poster poster(window);
    std::vector<Poster::Message> commands(20, {static_cast<long>(platform::WM_COMMAND), 1004, 0});  // "Settings..."
    commands.insert(commands.end(), 5, {static_cast<long>(platform::WM_COMMAND), 1007, 0});  // "Restart"
    poster.Burst(commands);

    int mostEngines = 0, mostDialogs = 0;
    const auto sample = [&] {
        mostEngines = std::max(mostEngines, CountOf(kProgram));
        mostDialogs = std::max(mostDialogs, CountOf(kModule));
    };
    // The old engine closes and the new one takes over.
    const bool replaced = testing_support::WaitUntil(
        [&] {
            sample();
            return !Running(pid) && CountOf(kProgram) == 1;
        },
        testing_support::kEngineStartTimeout, 20ms);
    EXPECT_TRUE(replaced) << Log();
    EXPECT_TRUE(testing_support::WaitUntil(
        [&] {
            sample();
            return CountOf(kModule) == 1;
        },
        30s, 20ms))
        << "the settings dialog opens";
    // Three seconds more of sampling show that nothing else comes: an absence
    // has no event to wait for.
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < end) {
        sample();
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(CountOf(kModule), 1) << "one settings dialog";
    EXPECT_EQ(mostDialogs, 1);
    EXPECT_LE(mostEngines, 2) << "the old engine and the one that replaces it";
    EXPECT_EQ(CountOf(kProgram), 1);
}

}  // namespace
