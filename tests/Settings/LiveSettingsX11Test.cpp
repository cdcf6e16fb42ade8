// Live updates from the settings dialog to an engine window of another
// process, on a private X server: the dialog's search walks the real window
// tree and its updates travel as X client messages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Settings/LiveSettings.h"
#include "Settings/SettingsDlg.h"
#include "Settings/SettingsDlgTemplate.h"
#include "platform/Process.h"
#include "platform/Window.h"
#include "platform/WindowTree.h"
#include "tests/Settings/FakeDialogControls.h"
#include "tests/Settings/FakeDisplayProbe.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

namespace {

using platform::HWND;
using settings_tests::FakeDialogControls;
using settings_tests::FakeDisplayProbe;

[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment());

// The engine stand-in: a second process with one engine window that writes
// down every live-settings message it receives.
class EngineStub {
public:
    explicit EngineStub(const std::string& layout) {
        m_Pid = platform::StartProcess(LIVE_ENGINE_STUB, {layout, Report().string()});
        if (m_Pid <= 0) return;
        if (!WaitFor([&](const std::vector<std::string>& lines) { return !lines.empty(); })) return;
        const std::string first = Lines()[0];
        if (first.rfind("ready ", 0) == 0) m_Window = std::stoull(first.substr(6));
    }
    ~EngineStub() {
        if (m_Pid <= 0) return;
        if (platform::WindowExists(m_Window)) platform::PostMessage(m_Window, platform::WM_CLOSE, 0, 0);
        platform::WaitForProcess(m_Pid);
    }

    HWND Window() const { return m_Window; }
    // What the window received, after the "ready" line.
    std::vector<std::string> Received() const {
        std::vector<std::string> lines = Lines();
        if (!lines.empty()) lines.erase(lines.begin());
        return lines;
    }
    // Waits until the window has received that many lines.
    bool WaitForReceived(size_t count) const {
        return WaitFor([&](const std::vector<std::string>& lines) { return lines.size() >= count + 1; });
    }
    // Closes the engine window and waits until its process has ended.
    bool Close() {
        if (!platform::PostMessage(m_Window, platform::WM_CLOSE, 0, 0)) return false;
        const bool closed = WaitFor([](const std::vector<std::string>& lines) {
            return !lines.empty() && lines.back() == "destroyed";
        });
        platform::WaitForProcess(m_Pid);
        m_Pid = 0;
        return closed;
    }

private:
    std::filesystem::path Report() const { return m_Folder.Path() / "report.txt"; }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream text(testing_support::ReadFile(Report()));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }
    // The other process takes its time on a loaded machine: wait generously.
    bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& done) const {
        return testing_support::WaitUntil([&] { return std::filesystem::exists(Report()) && done(Lines()); },
                                          std::chrono::seconds(30));
    }

    testing_support::TempDir m_Folder;
    int m_Pid = 0;
    HWND m_Window = 0;
};

class LiveUpdatesOnX : public testing::Test {
protected:
    LiveUpdatesOnX() { m_Probe.monitors = {FakeDisplayProbe::Monitor("Only", 0)}; }

    // Runs the dialog on fake controls, posting through the display.
    void Run(std::function<void(FakeDialogControls&, CSettingsDlg&)> script) {
        m_Controls = std::make_unique<FakeDialogControls>(SettingsDialogTemplate());
        m_Dialog = std::make_unique<CSettingsDlg>();
        CSettingsDlg& dialog = *m_Dialog;
        m_Controls->script = [&dialog, script](FakeDialogControls& controls) { script(controls, dialog); };
        m_Dialog->DoModal(*m_Controls, 0);
    }

    testing_support::ScopedRegistry m_Registry;
    FakeDisplayProbe m_Probe;
    std::unique_ptr<FakeDialogControls> m_Controls;
    std::unique_ptr<CSettingsDlg> m_Dialog;
};

TEST_F(LiveUpdatesOnX, AWallpaperInsideOtherWindowsGetsTheUpdatesIntactUntilItIsGone) {
    EngineStub engine("nested");
    ASSERT_NE(engine.Window(), 0u);
    bool ran = false;
    Run([&](FakeDialogControls& controls, CSettingsDlg& dialog) {
        // Found at start-up, two windows down in another program's tree.
        EXPECT_EQ(dialog.EngineWindow(), engine.Window());

        controls.Click(1072);  // "Clouds", set by default, cleared
        dialog.PostLiveUpdate(kLiveMapType, INT32_MIN);
        dialog.PostLiveUpdate(kLiveAntialiasing, INT32_MAX);
        ASSERT_TRUE(engine.WaitForReceived(3));
        EXPECT_EQ(engine.Received(), (std::vector<std::string>{"2 0", "20 -2147483648", "18 2147483647"}));

        // Once the engine has gone, the next update looks again and is dropped.
        ASSERT_TRUE(engine.Close());
        controls.Click(1072);
        EXPECT_EQ(dialog.EngineWindow(), 0u);
        ran = true;
    });
    EXPECT_TRUE(ran);
}

TEST_F(LiveUpdatesOnX, AScreenSaverStartedWhileTheDialogIsOpenGetsTheNextUpdateAndTheCancel) {
    std::unique_ptr<EngineStub> engine;
    Run([&](FakeDialogControls& controls, CSettingsDlg& dialog) {
        EXPECT_EQ(dialog.EngineWindow(), 0u);
        engine = std::make_unique<EngineStub>("top");
        ASSERT_NE(engine->Window(), 0u);

        controls.Click(1095);  // "Language map"
        EXPECT_EQ(dialog.EngineWindow(), engine->Window());
        ASSERT_TRUE(engine->WaitForReceived(1));
        EXPECT_EQ(engine->Received(), std::vector<std::string>{"20 4"});
    });
    // The dialog ended with Cancel, which sent every update but the texture
    // quality, in order.
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine->WaitForReceived(16));
    std::vector<std::string> ids;
    for (const std::string& line : engine->Received()) ids.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(ids, (std::vector<std::string>{"20", "18", "14", "10", "12", "9", "15", "20", "3", "2", "4", "19", "17",
                                             "13", "1", "7"}));
}

}  // namespace

namespace {

const std::string kModule = ORBISLE_BINARY_DIR "/Project/app/orbisle3d-scr";

// Runs the module with its arguments; its exit code and error output.
std::pair<int, std::string> RunModule(const std::vector<std::string>& arguments) {
    testing_support::TempDir folder;
    const std::filesystem::path errors = folder.Path() / "errors.txt";
    const int errorFile = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (errorFile < 0) return {-1, "the error file could not be made"};
    std::vector<std::string> line{kModule};
    line.insert(line.end(), arguments.begin(), arguments.end());
    platform::ProcessOptions options;
    options.standardError = errorFile;
    const int pid = testing_support::StartProgram(line, options);
    close(errorFile);
    const int code = pid > 0 ? platform::ExitCodeOf(platform::WaitForProcess(pid)) : -1;
    return {code, testing_support::ReadFile(errors)};
}

}  // namespace

TEST(LiveCommandOnX, PostsEachPairToEveryRunningEngineAndFailsWithoutOne) {
    // No engine: nothing to reach, and the command says so.
    const auto [noEngine, noEngineError] = RunModule({"/live", "planes=1"});
    EXPECT_EQ(noEngine, 1);
    EXPECT_NE(noEngineError.find("no running orbisle3d"), std::string::npos) << noEngineError;

    EngineStub screenSaver("top");
    EngineStub wallpaper("nested");
    ASSERT_NE(screenSaver.Window(), 0u);
    ASSERT_NE(wallpaper.Window(), 0u);
    const auto [status, error] = RunModule({"/live", "theme=Quessa", "planes=1", "objecttypes=1"});
    EXPECT_EQ(status, 0) << error;
    for (const EngineStub* engine : {&screenSaver, &wallpaper}) {
        ASSERT_TRUE(engine->WaitForReceived(3));
        EXPECT_EQ(engine->Received(), (std::vector<std::string>{"0 4", "5 1", "6 1"}));
    }
    // A bad pair sends nothing at all, not even the good ones before it.
    const auto [refused, refusedError] = RunModule({"-live", "weather=1", "FontScaling=250"});
    EXPECT_EQ(refused, 1);
    EXPECT_NE(refusedError.find("FontScaling: \"250\" is out of range (0 to 100)"), std::string::npos)
        << refusedError;
    EXPECT_EQ(RunModule({"-live", "MapType=2"}).first, 0);
    ASSERT_TRUE(screenSaver.WaitForReceived(4));
    EXPECT_EQ(screenSaver.Received(), (std::vector<std::string>{"0 4", "5 1", "6 1", "20 2"}));
}
