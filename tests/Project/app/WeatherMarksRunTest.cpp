// The weather marks as a user switches them on: the engine program (the
// wallpaper) on the test content, whose places carry weather ids, fetches the
// feed from a server on the loopback interface that "WeatherHost" names once
// "orbisle3d-scr /live weather=1" reaches it, and the screen then shows an
// icon and a temperature below the captions of the places on the near side.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "content/tools/ContentImage.h"
#include "desktop/RegistryUtils.h"
#include "platform/Process.h"
#include "platform/Window.h"
#include "tests/support/HttpTestServers.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WaitUntil.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::TempDir;

constexpr int kScreenWidth = 1280, kScreenHeight = 1024;

[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment("1280x1024x24"));

const fs::path kBuilt = ORBISLE_BINARY_DIR "/Project/app";

// Places on a grid of the globe, 15 degrees of latitude and 20 of longitude
// apart, so that several stand in any view of a third of the globe; each with
// a weather id and a row of the feed.
struct GridPlace {
    int objectId, weatherId, celsius;
};

std::vector<GridPlace> GridPlaces() {
    std::vector<GridPlace> places;
    for (int k = 0; k < 11 * 18; ++k) places.push_back({95001 + k, 7000001 + k, (k * 7) % 40 - 10});
    return places;
}

std::string GridPlacesSql(const std::vector<GridPlace>& places) {
    std::ostringstream sql;
    sql << "BEGIN;\n";
    for (std::size_t k = 0; k < places.size(); ++k) {
        const GridPlace& place = places[k];
        const int latitude = -75 + 15 * static_cast<int>(k / 18), longitude = -170 + 20 * static_cast<int>(k % 18);
        // Capitals of five million people, on the surface as the content's
        // places stand.
        sql << "INSERT INTO objects (id, typeID, size, latitude, longitude, elevation, customProp) VALUES ("
            << place.objectId << ", 1, 5000000, " << latitude << ", " << longitude << ", 18550, 2);\n"
            << "INSERT INTO labelProps (objectID, styleKey, captionHidden, captionLeft, alternateFade) VALUES ("
            << place.objectId << ", '', 0, 0, 0);\n";
        for (const char* language : {"en", "de", "fr", "ru"})
            sql << "INSERT INTO objectLabels (objectID, lang, label) VALUES (" << place.objectId << ", '" << language
                << "', 'Place " << k + 1 << "');\n";
        sql << "INSERT INTO weatherIDs (objectID, geoNamesID) VALUES (" << place.objectId << ", " << place.weatherId
            << ");\n";
    }
    sql << "COMMIT;\n";
    return sql.str();
}

// The feed: a clear sky (the first icon) everywhere, and one row it gets wrong.
std::string Feed(const std::vector<GridPlace>& places) {
    std::string body = "2026-12-17 03.00.00\n";
    for (const GridPlace& place : places)
        body += std::to_string(place.weatherId) + "\t" + std::to_string(place.celsius) + "\t0\t0\t0\t0\n";
    body += "a row of too few cells\n";
    return body;
}

// The screen as RGB bytes.
struct Screen {
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* At(int x, int y) const {
        return rgb.data() + (static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x)) * 3;
    }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < kScreenWidth && y < kScreenHeight; }
};

// The test's icon atlas is one colour, magenta, that nothing else of the
// scene has; the night side darkens it with the captions.
bool IconPixel(const std::uint8_t* p) {
    const int r = p[0], g = p[1], b = p[2];
    return r >= 60 && b >= 60 && r > 2 * g + 30 && b > 2 * g + 30 && std::abs(r - b) < r / 3 + 10;
}

// Text: light and nearly grey (the temperatures are white, the captions
// white or cream), where the test's globe is green, blue or black.
bool TextPixel(const std::uint8_t* p) {
    const int low = std::min({p[0], p[1], p[2]}), high = std::max({p[0], p[1], p[2]});
    return low >= 110 && high - low <= 120 && !IconPixel(p);
}

struct Box {
    int left, top, right, bottom;  // right and bottom excluded
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// The icons on the screen: boxes round the connected icon pixels.
std::vector<Box> FindIcons(const Screen& screen) {
    std::vector<Box> boxes;
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(kScreenWidth) * kScreenHeight, 0);
    std::vector<std::pair<int, int>> stack;
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) {
            if (seen[y * kScreenWidth + x] || !IconPixel(screen.At(x, y))) continue;
            Box box{x, y, x + 1, y + 1};
            stack.push_back({x, y});
            seen[y * kScreenWidth + x] = 1;
            while (!stack.empty()) {
                const auto [px, py] = stack.back();
                stack.pop_back();
                box = {std::min(box.left, px), std::min(box.top, py), std::max(box.right, px + 1),
                       std::max(box.bottom, py + 1)};
                for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    const int nx = px + dx, ny = py + dy;
                    if (!screen.Inside(nx, ny) || seen[ny * kScreenWidth + nx] || !IconPixel(screen.At(nx, ny)))
                        continue;
                    seen[ny * kScreenWidth + nx] = 1;
                    stack.push_back({nx, ny});
                }
            }
            boxes.push_back(box);
        }
    return boxes;
}

int CountText(const Screen& screen, const Box& box) {
    int count = 0;
    for (int y = std::max(0, box.top); y < std::min(kScreenHeight, box.bottom); ++y)
        for (int x = std::max(0, box.left); x < std::min(kScreenWidth, box.right); ++x)
            count += TextPixel(screen.At(x, y));
    return count;
}

// A mark as a user reads it: an icon of at least 12 pixels (the marks grow
// with their captions; drawn at a caption's text-unit scale they would be a
// few pixels wide), its temperature on the right and the place's caption
// above it.
constexpr int kReadableIcon = 12;

struct Marks {
    int icons = 0;     // icon boxes of any size
    int readable = 0;  // readable icons with their temperature and caption
    std::string sizes;
};

Marks FindMarks(const Screen& screen) {
    Marks marks;
    for (const Box& icon : FindIcons(screen)) {
        ++marks.icons;
        marks.sizes += std::to_string(icon.Width()) + "x" + std::to_string(icon.Height()) + " ";
        const int h = icon.Height();
        if (h < kReadableIcon || icon.Width() < kReadableIcon * 3 / 4 || h > 6 * kReadableIcon) continue;
        const Box temperature{icon.right, icon.top, icon.right + 3 * h, icon.bottom + h / 2};
        const Box caption{icon.left - 2 * h, icon.top - 2 * h, icon.right + 4 * h, icon.top};
        if (CountText(screen, temperature) >= h && CountText(screen, caption) >= h) ++marks.readable;
    }
    return marks;
}

class WeatherMarksRun : public ::testing::Test {
protected:
    // The test content: the built archives with the small globe of the
    // content's builder, the objects database of the real Earth's hand-placed
    // objects with the grid of places, and the one-colour icon atlas.
    void SetUp() override {
        content::Image day(512, 256), night(512, 256), icons(256, 256);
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
        for (int y = 0; y < icons.height; ++y)
            for (int x = 0; x < icons.width; ++x) {
                std::uint8_t* p = icons.Pixel(x, y);
                p[0] = 255, p[1] = 0, p[2] = 255, p[3] = 255;
            }
        const fs::path work = m_Work.Path() / "work", earth = m_Work.Path() / "earth";
        fs::create_directories(work);
        fs::create_directories(earth);
        content::SavePng(day, (work / "world.png").string());
        content::SavePng(night, (work / "night.png").string());
        content::SavePng(icons, (earth / "Weather256.png").string(), true);
        ASSERT_EQ(testing_support::RunProgram({MAKE_EARTH_TOOL, earth.string(), "256", "maps",
                                               (work / "world.png").string(), (work / "night.png").string()}),
                  0);
        testing_support::WriteFile(work / "places.sql", GridPlacesSql(m_Places));
        ASSERT_EQ(testing_support::RunProgram({"sqlite3", "-bail", (earth / "objects.db").string(),
                                               ".read " OBJECTS_SQL_DIR "/schema.sql",
                                               ".read " OBJECTS_SQL_DIR "/types.sql",
                                               ".read " OBJECTS_SQL_DIR "/earth_places.sql",
                                               ".read " + (work / "places.sql").string()}),
                  0);
        for (const char* file : {"Resources.dat", "StartupResources.dat"})
            fs::copy_file(kBuilt / file, m_Data.Path() / file);
        std::vector<std::string> zip = {"zip", "-q", "-j", (m_Data.Path() / "Resources.dat").string()};
        for (const auto& entry : fs::directory_iterator(earth)) zip.push_back(entry.path().string());
        ASSERT_EQ(testing_support::RunProgram(zip), 0);
    }

    void TearDown() override {
        if (m_nPid > 0 && !platform::WaitForProcess(m_nPid, false)) {
            kill(m_nPid, SIGKILL);
            platform::WaitForProcess(m_nPid);
        }
    }

    std::string Log() const {
        const fs::path file = m_State.Path() / "orbisle3d" / "Orbisle.log";
        std::error_code error;
        return fs::exists(file, error) ? testing_support::ReadFile(file) : std::string();
    }

    bool Running() const { return m_nPid > 0 && !platform::WaitForProcess(m_nPid, false); }

    // Starts the wallpaper on the test content and waits for its scene.
    bool StartWallpaper() {
        platform::ProcessOptions options;
        options.environment = testing_support::EngineProcessEnvironment(m_State.Path(), m_Data.Path());
        options.environment->push_back("SDL_AUDIODRIVER=dummy");
        m_nPid = platform::StartProcess(kBuilt / "orbisle3d", {"/w"}, options);
        if (m_nPid <= 0) return false;
        testing_support::WaitUntil(
            [&] { return Log().find("Sound initialization completed") != std::string::npos || !Running(); },
            testing_support::kEngineStartTimeout, 100ms);
        return Running() && Log().find("Sound initialization completed") != std::string::npos;
    }

    // Posts the pairs as a user does, once the wallpaper's window takes them.
    bool Live(const std::vector<std::string>& pairs) {
        std::vector<std::string> command = {(kBuilt / "orbisle3d-scr").string(), "/live"};
        command.insert(command.end(), pairs.begin(), pairs.end());
        return testing_support::WaitUntil([&] { return testing_support::RunProgram(command) == 0; }, 60s, 200ms);
    }

    testing_support::ScopedRegistry m_Registry;
    TempDir m_Work, m_Data, m_State;
    const std::vector<GridPlace> m_Places = GridPlaces();
    int m_nPid = -1;
};

TEST_F(WeatherMarksRun, TheFeedOfTheWeatherHostPutsIconsAndTemperaturesBelowTheCaptions) {
    testing_support::LoopbackHttpServer server;
    const std::string body = Feed(m_Places);
    server.SetAnswer("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, L"Software\\Kestrune", L"WeatherHost",
                                  L"127.0.0.1:" + std::to_wstring(server.Port())),
              S_OK);
    ASSERT_TRUE(StartWallpaper()) << Log();

    // The captions without clouds, grid lines or currents over them, and the
    // view held wherever the tour stood: the interactive mode, zoomed in as
    // far as it goes, then out to a third of the globe.
    ASSERT_TRUE(Live({"Clouds=0", "EarthGrid=0", "Currents=0", "GeoNames=1", "UseCelsius=1"}));
    const std::string middleX = std::to_string(kScreenWidth / 2), middleY = std::to_string(kScreenHeight / 2);
    ASSERT_EQ(testing_support::RunProgram({"xdotool", "mousemove", middleX, middleY}), 0);
    ASSERT_EQ(testing_support::RunProgram({"xdotool", "key", "Return"}), 0);
    ASSERT_EQ(testing_support::RunProgram({"xdotool", "click", "--repeat", "40", "--delay", "20", "4"}), 0);
    ASSERT_EQ(testing_support::RunProgram({"xdotool", "click", "--repeat", "12", "--delay", "20", "5"}), 0);

    // Without the marks: no icon.
    Screen screen;
    screen.rgb = platform::ReadScreenImage(0, 0, kScreenWidth, kScreenHeight);
    ASSERT_EQ(screen.rgb.size(), static_cast<std::size_t>(kScreenWidth) * kScreenHeight * 3);
    EXPECT_EQ(FindMarks(screen).icons, 0) << "icons before the marks were switched on";
    EXPECT_EQ(server.Requests().size(), 0u);

    // Switched on: the feed is asked for and read (its bad row logged), and
    // the marks show beside the places in view.
    ASSERT_TRUE(Live({"weather=1"}));
    ASSERT_TRUE(server.WaitForRequests(1, 60s)) << "no request for the feed";
    EXPECT_EQ(server.Requests().front().requestLine, "GET /1.0/getcurrent HTTP/1.1");
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] { return Log().find("a row of too few cells") != std::string::npos || !Running(); }, 60s, 100ms))
        << Log();
    Marks marks;
    const bool shown = testing_support::WaitUntil(
        [&] {
            screen.rgb = platform::ReadScreenImage(0, 0, kScreenWidth, kScreenHeight);
            if (screen.rgb.size() != static_cast<std::size_t>(kScreenWidth) * kScreenHeight * 3) return false;
            marks = FindMarks(screen);
            return marks.readable >= 2 || !Running();
        },
        90s, 250ms);
    ASSERT_TRUE(Running()) << Log();
    EXPECT_TRUE(shown) << "readable marks with their temperatures: " << marks.readable << " of " << marks.icons
                       << " icons (sizes " << marks.sizes << ")";
}

}  // namespace
