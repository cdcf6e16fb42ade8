// The engine on what the driver of the test machine offers (Mesa's llvmpipe
// on a private virtual X server): the device level it reports and the
// material modes the application picks from it; and the program itself run
// on the sample content, whose log must name nothing missing.
#include <gtest/gtest.h>

#include <OgreFrameListener.h>
#include <OgreRoot.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Engine/DeviceInfo.h"
#include "tests/Project/app/AppTestAccess.h"
#include "Project/app/EarthWallpaperApplication.h"
#include "content/tools/ContentImage.h"
#include "platform/Power.h"
#include "platform/Process.h"
#include "platform/Window.h"
#include "tests/Project/app/RunningAppFixture.h"
#include "tests/Project/app/WallpaperTestApp.h"
#include "tests/support/EarthTestAccess.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment("1280x1024x24"));

using TestApp = app_tests::WallpaperTestApp;

class DeviceLevel : public app_tests::RunningApp<TestApp> {
protected:
    testing_support::ScopedEnv m_Driver{"SDL_AUDIODRIVER", "dummy"};
};

TEST_F(DeviceLevel, TheDriverReachesShaderModelFourAndTheDayNightModes) {
    const struct {
        unsigned highQuality;
        int mode;
    } cases[] = {{0, 2}, {1, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE("HighQualityGraphics " + std::to_string(c.highQuality));
        TestApp& app = Start({{L"HighQualityGraphics", c.highQuality}});
        EXPECT_GE(DeviceInfo::Get().featureLevel, DeviceInfo::kFeatureLevel10_0);
        EXPECT_TRUE(app.ShaderModel4());
        EXPECT_EQ(app.MaterialMode(), c.mode);
        EXPECT_EQ(Inside(app.Earth()).MaterialMode(), c.mode) << "day and night are on by default";
        m_App.reset();
    }
}

// ---- monitor power --------------------------------------------------------

// The display's power state as the test sets it; each look at it runs the
// test's step (the main loop looks once a pass).
class SwitchedMonitorPower : public platform::MonitorPower {
public:
    bool Available() override { return true; }
    std::optional<bool> IsOn() override {
        if (step) step();
        return on;
    }
    bool on = true;
    std::function<void()> step;
};

// No idle action: the screen saver never counts down to a suspend here.
class NoIdlePolicy : public platform::PowerPolicySource {
public:
    bool CurrentPolicy(platform::PowerPolicy* policy, int*) override {
        *policy = {};
        return true;
    }
    bool AcLineStatus(unsigned* status, int*) override {
        *status = 1;
        return true;
    }
};

class RefusingSuspender : public platform::Suspender {
public:
    bool Suspend(bool, int* error) override {
        *error = 1;
        return false;
    }
};

class FrameCounter : public Ogre::FrameListener {
public:
    bool frameStarted(const Ogre::FrameEvent&) override {
        ++frames;
        return true;
    }
    int frames = 0;
};

double CpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

using MonitorOff = DeviceLevel;

TEST_F(MonitorOff, TheProgramDrawsNothingAndRestsUntilTheMonitorIsOnAgain) {
    // The wallpaper: no input or loss of focus on the shared display ends it.
    m_App = std::make_unique<TestApp>("/w");
    FrameServices services = SystemFrameServices();
    SwitchedMonitorPower power;
    NoIdlePolicy policy;
    RefusingSuspender suspender;
    services.monitorPower = &power;
    services.powerPolicy = &policy;
    services.suspender = &suspender;
    m_App->SetFrameServices(services);
    CreateFrameClock([this] { return m_Milliseconds; });
    ASSERT_GE(m_App->Create(), 0);
    ASSERT_TRUE(m_App->SceneReady());
    FrameCounter counter;
    Ogre::Root::getSingleton().addFrameListener(&counter);

    // On for a few frames, off for three seconds, on again for a few frames.
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    enum { On, Off, OnAgain, Closing } phase = On;
    Clock::time_point offSince;
    // Processor time of the main loop's thread (this one) and of the process.
    double loopAtOff = 0, loopWhileOff = -1, processAtOff = 0, processWhileOff = -1;
    int framesAtOff = 0, framesWhileOff = -1, framesAtOn = 0;
    power.step = [&] {
        const auto now = Clock::now();
        if (phase != Closing && now - start > 90s) {
            ADD_FAILURE() << "the main loop did not get through the steps";
            phase = Closing;
            platform::PostMessage(m_App->GetWindow(), platform::WM_CLOSE, 0, 0);
        }
        if (phase == On && counter.frames >= 3) {
            power.on = false;
            phase = Off;
            offSince = now;
            framesAtOff = counter.frames;
            loopAtOff = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            processAtOff = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        } else if (phase == Off && now - offSince >= 3s) {
            loopWhileOff = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - loopAtOff;
            processWhileOff = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processAtOff;
            framesWhileOff = counter.frames - framesAtOff;
            power.on = true;
            phase = OnAgain;
            framesAtOn = counter.frames;
        } else if (phase == OnAgain && counter.frames >= framesAtOn + 3) {
            phase = Closing;
            platform::PostMessage(m_App->GetWindow(), platform::WM_CLOSE, 0, 0);
        }
    };
    m_App->Run();
    Ogre::Root::getSingleton().removeFrameListener(&counter);
    RecordProperty("LoopProcessorMillisecondsWhileOff", static_cast<int>(loopWhileOff * 1000));
    RecordProperty("ProcessProcessorMillisecondsWhileOff", static_cast<int>(processWhileOff * 1000));

    EXPECT_EQ(framesWhileOff, 0) << "no frame while the monitor is off";
    // Three seconds of a pass every 600 ms: a few milliseconds of the main
    // loop's time, where drawing takes it whole. The music goes on muted
    // (its decoder keeps the sound ring filled), the rest of the process rests.
    EXPECT_GE(loopWhileOff, 0.0);
    EXPECT_LT(loopWhileOff, 0.03) << "processor seconds of the main loop in the three seconds off";
    EXPECT_LT(processWhileOff, 0.3) << "processor seconds of the whole program in the three seconds off";
    EXPECT_GE(counter.frames, framesAtOn + 3) << "drawing goes on once the monitor is on";
}

// Log lines that a run on a machine without a sound device writes, and
// those of content that the sample does not have yet; the README lists them.
const char* const kExpectedHeadless[] = {
    "Loading bass library FAILED!",
    "SetPrimeLinesVisible(bool, bool): Group not found.",
    // The test's content has no sky: the globe turns against black.
    "for stars.bin automatically since the resource was not found",
    "SDL_OpenAudioDevice",
    "DirectSoundCreate",
};

bool Expected(const std::string& line) {
    for (const char* text : kExpectedHeadless)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// A world of green land, blue seas and lit cities, for the globe's builder.
void WriteWorld(const fs::path& dir) {
    content::Image day(512, 256), night(512, 256);
    for (int y = 0; y < day.height; ++y)
        for (int x = 0; x < day.width; ++x) {
            const bool sea = (x / 32 + y / 32) % 3 == 0;
            std::uint8_t* p = day.Pixel(x, y);
            p[0] = sea ? 10 : 60;
            p[1] = sea ? 30 : 140;
            p[2] = sea ? 150 : 40;
            p[3] = 255;
            std::uint8_t* q = night.Pixel(x, y);
            q[0] = q[1] = q[2] = (!sea && (x * 7 + y * 13) % 23 == 0) ? 255 : 0;
            q[3] = 255;
        }
    content::SavePng(day, (dir / "world.png").string());
    content::SavePng(night, (dir / "night.png").string());
}

TEST(SampleContentRun, TheLogNamesNothingMissing) {
    testing_support::TempDir data, work, state;
    for (const char* file : {"Resources.dat", "StartupResources.dat"})
        fs::copy_file(app_tests::kContent / file, data.Path() / file);

    // The archive with a small globe of the content's builder and the
    // objects database of the real Earth's hand-placed objects.
    WriteWorld(work.Path());
    const fs::path earth = work.Path() / "earth";
    fs::create_directories(earth);
    ASSERT_EQ(testing_support::RunProgram({MAKE_EARTH_TOOL, earth.string(), "256", "maps",
                                           (work.Path() / "world.png").string(),
                                           (work.Path() / "night.png").string()}),
              0);
    const fs::path objects = earth / "objects.db";
    ASSERT_EQ(testing_support::RunProgram({"sqlite3", "-bail", objects.string(), ".read " OBJECTS_SQL_DIR "/schema.sql",
                                           ".read " OBJECTS_SQL_DIR "/types.sql",
                                           ".read " OBJECTS_SQL_DIR "/earth_places.sql"}),
              0);
    std::vector<std::string> zip = {"zip", "-q", "-j", (data.Path() / "Resources.dat").string()};
    for (const auto& entry : fs::directory_iterator(earth)) zip.push_back(entry.path().string());
    ASSERT_EQ(testing_support::RunProgram(zip), 0);

    // The screen saver for a while, then ended.
    platform::ProcessOptions options;
    options.environment = testing_support::EngineProcessEnvironment(state.Path(), data.Path());
    options.environment->push_back("SDL_AUDIODRIVER=dummy");
    const int pid = platform::StartProcess(ORBISLE_BINARY_DIR "/Project/app/orbisle3d", {}, options);
    ASSERT_GT(pid, 0);
    const fs::path logFile = state.Path() / "orbisle3d" / "Orbisle.log";
    auto log = [&] {
        std::error_code error;
        return fs::exists(logFile, error) ? testing_support::ReadFile(logFile) : std::string();
    };
    // Started, then frames drawn: the globe fills a fifth of the private
    // server's screen (more than the splash ever lights), so that what the
    // first frames load is in the log too.
    EXPECT_TRUE(testing_support::WaitUntil(
        [&] {
            if (log().find("Sound initialization") == std::string::npos) return false;
            const std::vector<std::uint8_t> rgb = platform::ReadScreenImage(0, 0, 1280, 1024);
            std::size_t lit = 0;
            for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
                if (std::max({rgb[i], rgb[i + 1], rgb[i + 2]}) >= 16) ++lit;
            return !rgb.empty() && lit * 5 >= rgb.size() / 3;
        },
        testing_support::kEngineStartTimeout, 100ms))
        << "no globe on the screen";
    // Where the kernel gives huge pages on request, the program has started
    // itself over with its allocator asking for them.
    std::ifstream modeFile("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string mode;
    std::getline(modeFile, mode);
    std::ifstream environFile("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    const std::string environment{std::istreambuf_iterator<char>(environFile), std::istreambuf_iterator<char>()};
    if (mode.find("[madvise]") != std::string::npos)
        EXPECT_NE(environment.find(std::string("GLIBC_TUNABLES=glibc.malloc.hugetlb=1") + '\0'), std::string::npos);
    kill(pid, SIGKILL);
    platform::WaitForProcess(pid);

    const std::string text = log();
    ASSERT_NE(text.find("Sound initialization"), std::string::npos) << text;
    std::istringstream lines(text);
    std::string line, unexpected;
    for (int count = 0; std::getline(lines, line);) {
        const bool missing = line.find("not found") != std::string::npos ||
                             line.find("Can't assign") != std::string::npos || line.find("FAILED") != std::string::npos;
        if (missing && !Expected(line) && ++count <= 40) unexpected += line + "\n";
    }
    EXPECT_EQ(unexpected, "");
}

}  // namespace
