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
#include <regex>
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
// The flood's rate: far more than any program has reason to send; over ten
// seconds, more than the engine could take without its memory growing if it
// left what comes waiting.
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

// Another client of the display, sending events to one window from a thread
// of its own: posted messages in the wire form of PostMessage, or events of
// any other kind, as fast as the X server takes them.
class Poster {
public:
    struct Message {
        long id, wParam, lParam;
    };

    explicit Poster(platform::HWND window) : m_Window(static_cast<::Window>(window)) {
        // The engine may go while it is sent to: no error ends this process.
        XSetErrorHandler(ErrorsIgnored);
        m_Display = XOpenDisplay(nullptr);
        if (m_Display) m_MessageAtom = XInternAtom(m_Display, "_ORBISLE_WINDOW_MESSAGE", False);
    }
    ~Poster() {
        Stop();
        if (m_Display) XCloseDisplay(m_Display);
    }

    // Posts the messages once, in order, and waits until the server has them.
    void Burst(const std::vector<Message>& messages) {
        for (const Message& message : messages) Send(Posted(message));
        XSync(m_Display, False);
    }
    // Sends the events over and over until Stop, at most `perSecond` a
    // second: the sanitizers slow the engine that reads them several times
    // over, so a sender without a limit would measure the sanitizers (the
    // optimised program keeps its memory under a sender without one).
    void Flood(const std::vector<Message>& messages, long perSecond) {
        std::vector<XEvent> events;
        for (const Message& message : messages) events.push_back(Posted(message));
        Flood(std::move(events), perSecond);
    }
    void Flood(std::vector<XEvent> events, long perSecond) {
        m_Thread = std::thread([this, events = std::move(events), perSecond] {
            const auto start = std::chrono::steady_clock::now();
            for (std::size_t i = 0; !m_Stop; ++i) {
                Send(events[i % events.size()]);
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
    ::Display* Connection() const { return m_Display; }

private:
    XEvent Posted(const Message& message) const {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = m_Window;
        event.xclient.message_type = m_MessageAtom;
        event.xclient.format = 32;
        event.xclient.data.l[0] = message.id;
        event.xclient.data.l[1] = message.wParam;
        event.xclient.data.l[2] = message.lParam;
        return event;
    }
    // No event mask: to the client that made the window, the engine.
    void Send(XEvent event) { XSendEvent(m_Display, m_Window, False, NoEventMask, &event); }

    ::Window m_Window;
    ::Display* m_Display = nullptr;
    Atom m_MessageAtom = 0;
    std::thread m_Thread;
    std::atomic<bool> m_Stop{false};
    std::atomic<long long> m_Sent{0};
};

// Events of every kind that a client can send to a window, changes of the
// window that only the server may report among them (its destroy aside:
// ForgedDestroy).
std::vector<XEvent> EventsOfEveryKind(platform::HWND window, ::Display* display) {
    const ::Window target = static_cast<::Window>(window);
    std::vector<XEvent> events;
    const auto add = [&](int type, const std::function<void(XEvent&)>& fill = {}) {
        XEvent event{};
        event.type = type;
        event.xany.window = target;
        if (fill) fill(event);
        events.push_back(event);
    };
    for (int i = 0; i < 16; ++i) {
        add(FocusOut, [](XEvent& e) { e.xfocus.mode = NotifyNormal; e.xfocus.detail = NotifyNonlinear; });
        add(FocusIn, [](XEvent& e) { e.xfocus.mode = NotifyNormal; e.xfocus.detail = NotifyNonlinear; });
        add(Expose, [i](XEvent& e) { e.xexpose.width = 10 + i; e.xexpose.height = 10; });
        add(ConfigureNotify, [&, i](XEvent& e) {
            e.xconfigure.event = target;
            e.xconfigure.width = 16 + i;
            e.xconfigure.height = 9 + i;
        });
        add(UnmapNotify, [&](XEvent& e) { e.xunmap.event = target; });
        add(MapNotify, [&](XEvent& e) { e.xmap.event = target; });
        add(MotionNotify, [i](XEvent& e) { e.xmotion.x = i; e.xmotion.y = i; });
        add(EnterNotify);
        add(KeyRelease, [](XEvent& e) { e.xkey.keycode = 38; });
        add(ButtonRelease, [](XEvent& e) { e.xbutton.button = Button1; });
        add(PropertyNotify);
        add(ClientMessage, [&, i](XEvent& e) {
            e.xclient.message_type = XInternAtom(display, "SOME_OTHER_PROTOCOL", False);
            e.xclient.format = 32;
            e.xclient.data.l[0] = i;
        });
    }
    return events;
}

// A destroy of the window, as another client can send it (to every client
// that watches the window's structure).
void SendForgedDestroy(platform::HWND window, ::Display* display) {
    XEvent event{};
    event.type = DestroyNotify;
    event.xdestroywindow.event = static_cast<::Window>(window);
    event.xdestroywindow.window = static_cast<::Window>(window);
    XSendEvent(display, static_cast<::Window>(window), False, StructureNotifyMask, &event);
    XSendEvent(display, static_cast<::Window>(window), False, NoEventMask, &event);
    XSync(display, False);
}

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
    // Gives the window the input focus, as a click of the user's would.
    static bool Focus(platform::HWND window) {
        return testing_support::WaitUntil(
            [&] {
                return testing_support::RunProgram({"xdotool", "windowfocus", "--sync", std::to_string(window)}) == 0;
            },
            30s);
    }
    // The engine's memory once the scene's content, which goes on loading for
    // a while after the start, stops growing; in kB.
    long SteadyKb(int pid) const {
        long before = 0;
        testing_support::WaitUntil(
            [&] {
                const long now = StatusKb(pid, "VmRSS");
                const bool steady = before > 0 && std::labs(now - before) < 4 * 1024;
                before = now;
                return steady;
            },
            90s, 2s);
        return before;
    }
    // The most memory the engine holds through a time without a flood, once
    // its start is over: what the flood's measure is judged against, so that
    // content still loading on a slowed machine does not count as the flood's.
    long QuietKb(int pid, std::chrono::seconds time) const {
        // The first start of a test run scatters the start theme's grass, a
        // region a frame (slowly on a busy machine, where the memory it takes
        // grows too slowly to count as unsteady), and keeps it in its cache:
        // the flood is measured once that is over. Later starts read it.
        const char* cacheHome = std::getenv("XDG_CACHE_HOME");
        const char* home = std::getenv("HOME");
        const std::filesystem::path grass =
            (cacheHome && *cacheHome ? std::filesystem::path(cacheHome)
                                     : std::filesystem::path(home ? home : "") / ".cache") /
            "orbisle3d" / "grass.bin";
        if (!testing_support::WaitUntil([&] { return std::filesystem::exists(grass) || !Running(pid); }, 180s,
                                        200ms) ||
            !Running(pid)) {
            ADD_FAILURE() << "the grass is not in " << grass << " and the engine runs: " << Log();
            return 0;
        }
        if (SteadyKb(pid) <= 0) return 0;
        return MostKbFor(pid, time);
    }
    // The most memory the engine held, sampled through the time; in kB.
    long MostKbFor(int pid, std::chrono::seconds time) const {
        long most = 0;
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end && Running(pid)) {
            most = std::max(most, StatusKb(pid, "VmRSS"));
            std::this_thread::sleep_for(50ms);
        }
        return most;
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
// (Left waiting in Xlib, as every answer to a request of the engine reads
// the events sent before it, the 400,000 of them would take some 90 MB.)
TEST_F(Flood, AnotherClientPostingWithoutEndLeavesTheEngineItsMemory) {
    const int pid = Start({});
    const platform::HWND window = WaitReady(pid);
    ASSERT_NE(window, 0u);
    const long before = QuietKb(pid, 10s);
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
        most = MostKbFor(pid, 10s);
        poster.Stop();
        ASSERT_GT(poster.Sent(), 250000) << "a flood";
    }
    ASSERT_TRUE(Running(pid)) << Log();
    EXPECT_LT(most - before, 50 * 1024) << "kB grown under the flood";
}

// Another client sends the screen saver's window events of every kind, the
// changes of a window that only the server reports among them (an unmap, a
// focus lost, a new size), 400,000 in all, and then its destroy: the engine
// drops the forged changes and keeps only a few of the rest as they come, so
// its memory stays as it was; its window lives on, and a key pressed after
// the destroy (which the engine reads after it) is what closes it.
TEST_F(Flood, EventsOfEveryKindThatAnotherClientSendsLeaveTheScreenSaverItsMemoryAndItsKeys) {
    const int pid = Start({});
    const platform::HWND window = WaitReady(pid);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(Focus(window));
    const long before = QuietKb(pid, 10s);
    ASSERT_GT(before, 0);

    long most = before;
    {
        Poster poster(window);
        poster.Flood(EventsOfEveryKind(window, poster.Connection()), kFloodPerSecond);
        most = MostKbFor(pid, 10s);
        poster.Stop();
        ASSERT_GT(poster.Sent(), 250000) << "a flood";
        SendForgedDestroy(window, poster.Connection());
    }
    ASSERT_TRUE(Running(pid)) << Log();
    EXPECT_LT(most - before, 50 * 1024) << "kB grown under the flood";

    // The server has the destroy queued for the engine before the key.
    ASSERT_EQ(testing_support::RunProgram({"xdotool", "key", "Escape"}), 0);
    EXPECT_TRUE(testing_support::WaitUntil([&] { return !Running(pid); }, 60s, 10ms)) << "the screen saver closes";
    const std::string log = Log();
    EXPECT_EQ(log.find("destroyed by another program"), std::string::npos)
        << "a destroy that another client sent closed the screen saver:\n" << log;
    EXPECT_NE(log.find("Deleting resources..."), std::string::npos) << "the close path ran:\n" << log;
    EXPECT_NE(log.find("events dropped: window changes that another client sent"), std::string::npos) << log;
}

// How many forged changes the engine's log says it dropped, over all its lines.
long long ForgedDropped(const std::string& log) {
    static const std::regex line("Window messages: ([0-9]+) events dropped: window changes that another client sent");
    long long dropped = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        dropped += std::stoll((*it)[1].str());
    return dropped;
}

// A million forged changes of the screen saver's window, sent as fast as the
// server takes them: the server keeps what the engine has not read yet, and
// the engine reads them a few at a time however it asks the server things
// meanwhile, so it never holds much more memory than before, even at the
// flood's height (VmHWM), and it drops every one of them.
TEST_F(Flood, EventsSentAtFullSpeedNeverRaiseTheEnginesMemoryMuch) {
    const int pid = Start({});
    const platform::HWND window = WaitReady(pid);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(Focus(window));
    const long before = SteadyKb(pid);
    ASSERT_GT(before, 0);
    {
        std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
        clear << "5";  // the peak starts again from what the engine holds now
    }
    constexpr long kEvents = 1000000;
    Poster poster(window);
    ::Display* display = poster.Connection();
    ASSERT_NE(display, nullptr);
    const ::Window target = static_cast<::Window>(window);
    XEvent events[2] = {};
    events[0].type = FocusOut;
    events[0].xfocus.window = target;
    events[0].xfocus.mode = NotifyNormal;
    events[1].type = ConfigureNotify;
    events[1].xconfigure.event = target;
    events[1].xconfigure.window = target;
    events[1].xconfigure.width = 7;
    events[1].xconfigure.height = 5;
    for (long i = 0; i < kEvents; ++i) {
        XSendEvent(display, target, False, NoEventMask, &events[i % 2]);
        if (i % 4096 == 0) XFlush(display);
    }
    XSync(display, False);
    long long dropped = 0;
    EXPECT_TRUE(testing_support::WaitUntil(
        [&] {
            dropped = ForgedDropped(Log());
            return dropped >= kEvents || !Running(pid);
        },
        180s, 100ms))
        << dropped << " of " << kEvents << " forged changes dropped";
    ASSERT_TRUE(Running(pid)) << Log();
    const long most = StatusKb(pid, "VmHWM");
    // Read into Xlib by each answer to the engine's requests, the flood took
    // several hundred MB at its height.
    EXPECT_LT(most - before, 100 * 1024) << "kB more at the flood's height than before it";
    ASSERT_EQ(testing_support::RunProgram({"xdotool", "key", "Escape"}), 0);
    EXPECT_TRUE(testing_support::WaitUntil(
        [&] { return Log().find("Deleting resources...") != std::string::npos || !Running(pid); }, 60s, 10ms))
        << "a key still closes the screen saver";
}

// A window of the engine that another client destroys (as a window manager
// or xkill's neighbour could): the program closes at once, with a line in
// its log, in either mode.
TEST_F(Flood, AWindowThatAnotherClientDestroysEndsTheProgramWithALogLine) {
    for (const bool wallpaper : {false, true}) {
        SCOPED_TRACE(wallpaper ? "wallpaper" : "screen saver");
        const int pid = Start(wallpaper ? std::vector<std::string>{"/w"} : std::vector<std::string>{});
        const platform::HWND window = WaitReady(pid);
        ASSERT_NE(window, 0u);
        {
            Poster destroyer(window);
            XDestroyWindow(destroyer.Connection(), static_cast<::Window>(window));
            XSync(destroyer.Connection(), False);
        }
        const auto destroyed = std::chrono::steady_clock::now();
        std::optional<int> status;
        EXPECT_TRUE(testing_support::WaitUntil(
            [&] {
                status = platform::WaitForProcess(pid, false);
                return status.has_value();
            },
            60s, 20ms))
            << "the engine ends";
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - destroyed);
        EXPECT_LT(took.count(), 20000) << "ms from the destroy to the end";
        const std::string log = Log();
        EXPECT_NE(log.find("A window of the program was destroyed by another program: closing"), std::string::npos)
            << log;
        EXPECT_NE(log.find("FinalCleanup"), std::string::npos) << "the close path ran";
        if (status) {
            EXPECT_EQ(*status, 0);
        }
        std::filesystem::remove(m_State.Path() / "orbisle3d" / "Orbisle.log");
    }
}

// A burst of a few thousand posted messages that all wait when a key is
// pressed: the screen saver answers the key (it closes) within moments, not
// after a frame for each message.
TEST_F(Flood, AKeyPressedAfterABurstOfPostedMessagesIsAnsweredAtOnce) {
    const int pid = Start({});
    const platform::HWND window = WaitReady(pid);
    ASSERT_NE(window, 0u);
    // The keyboard is the screen saver's.
    ASSERT_TRUE(Focus(window));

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
