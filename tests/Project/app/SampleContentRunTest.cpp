// The engine on what the driver of the test machine offers (Mesa's llvmpipe
// on a private virtual X server): the device level it reports and the
// material modes the application picks from it; and the program itself run
// on the sample content, whose log must name nothing missing.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Engine/DeviceInfo.h"
#include "Project/app/EarthWallpaperApplication.h"
#include "content/tools/ContentImage.h"
#include "platform/Process.h"
#include "tests/Project/app/RunningAppFixture.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment("1280x1024x24"));

class TestApp : public CEarthWallpaperApplication {
public:
    using CEarthWallpaperApplication::CEarthWallpaperApplication;
    ~TestApp() override { ReleaseDeviceObjects(); }
    void EndProcess(int) override {}
    bool StartSelf(const std::vector<std::string>&) override { return false; }
    void ShowErrorMessage(const std::wstring&, const std::wstring&) override {}
    void InstallCrashHandler() override {}
};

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
        EXPECT_TRUE(app.m_bShaderModel4);
        EXPECT_EQ(app.m_MaterialMode, c.mode);
        EXPECT_EQ(app.m_Earth.m_nMaterialMode, c.mode) << "day and night are on by default";
        m_App.reset();
    }
}

// Log lines that a run on a machine without a sound device writes, and
// those of content that the sample does not have yet; the README lists them.
const char* const kExpectedHeadless[] = {
    "Loading bass library FAILED!",
    "SetPrimeLinesVisible(bool, bool): Group not found.",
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
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (log().find("Sound initialization") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(5s);  // the theme loads and the first frames are drawn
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
