// The engine program on copies of the test content that hold one damaged
// file each, on a private X server: a map picture that cannot be used is
// left out with one log line while the globe goes on; an archive, or a file
// the scene cannot do without, ends the start with the message to reinstall
// (as a missing archive does) and no crash report. (The test content has no
// star catalogue: the sky's scene files are tested with the sky's own tests.)
#include <signal.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/tools/ContentImage.h"
#include "desktop/LiveSettingsProtocol.h"
#include "platform/Process.h"
#include "platform/Window.h"
#include "platform/WindowTree.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment("1280x1024x24"));

const fs::path kBuilt = ORBISLE_BINARY_DIR "/Project/app";

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    return bytes;
}

void Put32(std::string& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// A DDS file whose header claims width x height pixels, with as few bytes
// of data as a small picture has: DXT1 blocks, or 32-bit RGBA pixels.
std::string ClaimingDds(std::uint32_t width, std::uint32_t height, bool rgba) {
    std::string bytes(128 + 2048, '\0');
    bytes.replace(0, 4, "DDS ");
    Put32(bytes, 4, 124);
    Put32(bytes, 8, 0x1007);
    Put32(bytes, 12, height);
    Put32(bytes, 16, width);
    Put32(bytes, 28, 1);
    Put32(bytes, 76, 32);
    if (rgba) {
        Put32(bytes, 80, 0x41);
        Put32(bytes, 88, 32);
        Put32(bytes, 92, 0xFF0000);
        Put32(bytes, 96, 0xFF00);
        Put32(bytes, 100, 0xFF);
        Put32(bytes, 104, 0xFF000000u);
    } else {
        Put32(bytes, 80, 0x4);
        bytes.replace(84, 4, "DXT1");
    }
    Put32(bytes, 108, 0x1000);
    return bytes;
}

// One run of the screen saver on a content folder, ended by the test.
struct EngineRun {
    int pid = -1;
    TempDir state;
    std::optional<int> status;

    fs::path LogFile() const { return state.Path() / "orbisle3d" / "Orbisle.log"; }
    std::string Log() const {
        std::error_code error;
        return fs::exists(LogFile(), error) ? ReadFile(LogFile()) : std::string();
    }
    bool Running() {
        if (!status) status = platform::WaitForProcess(pid, false);
        return !status;
    }
    bool WaitExit(std::chrono::milliseconds timeout) {
        return testing_support::WaitUntil([&] { return !Running(); }, timeout, 20ms);
    }
    bool WaitReady() {
        testing_support::WaitUntil(
            [&] { return Log().find("Sound initialization completed") != std::string::npos || !Running(); },
            testing_support::kEngineStartTimeout, 50ms);
        return Running() && Log().find("Sound initialization completed") != std::string::npos;
    }
    // The largest the process has been, in MiB.
    long PeakMiB() const {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
        return -1;
    }
    // Posts a live setting to the program's window.
    void Post(int id, long value) const {
        for (const platform::DesktopWindow& window : platform::ListDesktopWindows())
            if (window.className == "Direct3D Window")
                platform::PostMessage(window.window, platform::RegisterWindowMessage(kLiveSettingsMessageName),
                                      static_cast<platform::WPARAM>(id), static_cast<platform::LPARAM>(value));
        platform::FlushDisplay();
    }
    ~EngineRun() {
        if (pid > 0 && Running()) {
            kill(pid, SIGKILL);
            WaitExit(10s);
        }
    }
};

// Whether the globe is drawn (it lights a fifth of the screen, more than the
// splash ever does) and the picture then changes.
bool ScreenMoves() {
    const auto lit = [](const std::vector<std::uint8_t>& rgb) {
        std::size_t count = 0;
        for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
            if (std::max({rgb[i], rgb[i + 1], rgb[i + 2]}) >= 16) ++count;
        return !rgb.empty() && count * 5 >= rgb.size() / 3;
    };
    std::vector<std::uint8_t> first;
    if (!testing_support::WaitUntil([&] { return lit(first = platform::ReadScreenImage(0, 0, 1280, 1024)); },
                                    testing_support::kEngineStartTimeout, 200ms))
        return false;
    return testing_support::WaitUntil([&] { return platform::ReadScreenImage(0, 0, 1280, 1024) != first; }, 90s,
                                      500ms);
}

class DamagedContent : public ::testing::Test {
protected:
    // The small globe of the content's builder and the objects database of
    // the real Earth's places, made once for the suite.
    static void SetUpTestSuite() {
        s_Members = new TempDir;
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
                q[0] = q[1] = q[2] = 0;
                q[3] = 255;
            }
        const fs::path work = s_Members->Path() / "work";
        fs::create_directories(work);
        content::SavePng(day, (work / "world.png").string());
        content::SavePng(night, (work / "night.png").string());
        const fs::path earth = s_Members->Path() / "earth";
        fs::create_directories(earth);
        ASSERT_EQ(testing_support::RunProgram({MAKE_EARTH_TOOL, earth.string(), "256", "maps",
                                               (work / "world.png").string(), (work / "night.png").string()}),
                  0);
        ASSERT_EQ(testing_support::RunProgram({"sqlite3", "-bail", (earth / "objects.db").string(),
                                               ".read " OBJECTS_SQL_DIR "/schema.sql",
                                               ".read " OBJECTS_SQL_DIR "/types.sql",
                                               ".read " OBJECTS_SQL_DIR "/earth_places.sql"}),
                  0);
    }
    static void TearDownTestSuite() {
        delete s_Members;
        s_Members = nullptr;
    }

    // A content folder: the built archives with the small globe, then the
    // member replaced by the bytes (or taken out without them).
    fs::path Pack(const std::string& member, const std::optional<std::string>& bytes) {
        const fs::path data = m_Packs.emplace_back(std::make_unique<TempDir>())->Path();
        for (const char* file : {"Resources.dat", "StartupResources.dat"}) fs::copy_file(kBuilt / file, data / file);
        const fs::path archive = data / "Resources.dat";
        std::vector<std::string> zip = {"zip", "-q", "-j", archive.string()};
        for (const auto& entry : fs::directory_iterator(s_Members->Path() / "earth"))
            zip.push_back(entry.path().string());
        EXPECT_EQ(testing_support::RunProgram(zip), 0);
        if (member.empty()) return data;
        if (!bytes) {
            EXPECT_EQ(testing_support::RunProgram({"zip", "-q", "-d", archive.string(), member}), 0);
            return data;
        }
        const fs::path folder = data / "member";
        fs::create_directories(folder);
        testing_support::WriteFile(folder / member, *bytes);
        EXPECT_EQ(testing_support::RunProgram({"zip", "-q", "-j", archive.string(), (folder / member).string()}), 0);
        fs::remove_all(folder);
        return data;
    }

    EngineRun& Start(const fs::path& data) {
        EngineRun& run = *m_Runs.emplace_back(std::make_unique<EngineRun>());
        platform::ProcessOptions options;
        options.environment = testing_support::EngineProcessEnvironment(run.state.Path(), data);
        options.environment->push_back("SDL_AUDIODRIVER=dummy");
        run.pid = platform::StartProcess(kBuilt / "orbisle3d", {}, options);
        EXPECT_GT(run.pid, 0);
        return run;
    }

    static bool DismissErrorMessage() {
        std::string window;
        testing_support::WaitUntil([&] { return !(window = testing_support::FindVisibleWindow("^Error!$")).empty(); },
                                   30s, 100ms);
        return !window.empty() && testing_support::RunProgram({"xdotool", "windowfocus", "--sync", window}) == 0 &&
               testing_support::RunProgram({"xdotool", "key", "Return"}) == 0;
    }

    static TempDir* s_Members;
    testing_support::ScopedRegistry m_Registry;
    std::vector<std::unique_ptr<TempDir>> m_Packs;
    std::vector<std::unique_ptr<EngineRun>> m_Runs;
};

TempDir* DamagedContent::s_Members = nullptr;

// A political map whose picture claims a huge size over a few bytes: refused
// with one line, the globe keeps its geographical picture and goes on, in
// about the memory it takes with a sound picture.
TEST_F(DamagedContent, AMapPictureClaimingAHugeSizeIsRefusedAndTheGlobeGoesOn) {
    // The small globe has geographical pictures only: its political one is
    // a copy of them.
    const std::string picture = "Africa_P.dds";
    const std::string sound = ReadFile(s_Members->Path() / "earth" / "Africa_G.dds");
    long normal = 0;
    {
        EngineRun& run = Start(Pack(picture, sound));
        ASSERT_TRUE(run.WaitReady()) << run.Log();
        run.Post(kLiveMapType, 2);
        ASSERT_TRUE(ScreenMoves());
        normal = run.PeakMiB();
        ASSERT_GT(normal, 0);
        EXPECT_EQ(run.Log().find("refused"), std::string::npos) << run.Log();
    }
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"DXT1 of 60000 x 60000", ClaimingDds(60000, 60000, false)},
        {"DXT1 of 16384 x 16384", ClaimingDds(16384, 16384, false)},
        {"RGBA of 16000 x 16000", ClaimingDds(16000, 16000, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineRun& run = Start(Pack(picture, c.bytes));
        ASSERT_TRUE(run.WaitReady()) << run.Log();
        run.Post(kLiveMapType, 2);
        EXPECT_TRUE(testing_support::WaitUntil(
            [&] { return run.Log().find("Texture " + picture + " refused: ") != std::string::npos; }, 60s, 100ms))
            << run.Log();
        // The way back and forth again finds it refused already.
        run.Post(kLiveMapType, 1);
        run.Post(kLiveMapType, 2);
        EXPECT_TRUE(ScreenMoves());
        ASSERT_TRUE(run.Running()) << run.Log();
        EXPECT_LE(run.PeakMiB(), normal + 150) << "normal " << normal;
        const std::string log = run.Log();
        std::size_t lines = 0;
        for (std::size_t at = log.find(picture + " refused"); at != std::string::npos;
             at = log.find(picture + " refused", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << log;
        EXPECT_EQ(log.find("While loading " + picture), std::string::npos) << log;
    }
}

// An archive that is no archive, or a file of it the scene cannot do
// without, missing or damaged: the reason in the log and the message to
// reinstall from the restarted program, as for a missing archive; no crash
// report.
TEST_F(DamagedContent, DamagedArchivesEndWithTheMessageToReinstall) {
    const std::string built = ReadFile(kBuilt / "Resources.dat");
    const struct {
        const char* what;
        const char* file;  // a file of the data folder, else a member of Resources.dat
        const char* member;
        std::optional<std::string> bytes;
        const char* reason;
    } cases[] = {
        {"Resources.dat empty", "Resources.dat", "", std::string(), "Resources.dat cannot be read"},
        {"Resources.dat random", "Resources.dat", "", RandomBytes(5000, 3), "Resources.dat cannot be read"},
        {"Resources.dat cut short", "Resources.dat", "", built.substr(0, built.size() / 2),
         "Resources.dat cannot be read"},
        {"StartupResources.dat empty", "StartupResources.dat", "", std::string(),
         "StartupResources.dat cannot be read"},
        {"values.txt missing", nullptr, "values.txt", std::nullopt, "values.txt cannot be read"},
        {"values.txt empty", nullptr, "values.txt", std::string(), "values.txt is damaged"},
        {"values.txt random", nullptr, "values.txt", RandomBytes(5000, 5), "values.txt is damaged"},
        {"objects.db missing", nullptr, "objects.db", std::nullopt, "objects.db cannot be used"},
        {"objects.db empty", nullptr, "objects.db", std::string(), "objects.db cannot be used"},
        {"objects.db random", nullptr, "objects.db", RandomBytes(8192, 9), "objects.db cannot be used"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path data = c.file ? Pack("", std::nullopt) : Pack(c.member, c.bytes);
        if (c.file) testing_support::WriteFile(data / c.file, *c.bytes);
        EngineRun& run = Start(data);
        ASSERT_TRUE(run.WaitExit(120s)) << run.Log();
        EXPECT_EQ(platform::ExitCodeOf(run.status), 1) << run.Log();
        const std::string log = run.Log();
        EXPECT_NE(log.find("Resource file damaged: "), std::string::npos) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        EXPECT_EQ(log.find("Exception Address:"), std::string::npos) << log;
        EXPECT_TRUE(DismissErrorMessage());
    }
}

}  // namespace
