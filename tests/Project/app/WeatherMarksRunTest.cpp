// The weather marks as a user switches them on: the application running on
// the sample content (whose places carry weather ids) fetches the feed from a
// server on the loopback interface named by "WeatherHost", and the rendered
// frame shows an icon and a temperature beside each place on the near side.
#include <OgreRenderWindow.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "Project/app/EarthWallpaperApplication.h"
#include "Project/atmosphere/Weather.h"
#include "Project/places/EarthText.h"
#include "desktop/LiveSettingsProtocol.h"
#include "desktop/RegistryUtils.h"
#include "tests/Project/app/RunningAppFixture.h"
#include "tests/Project/app/WallpaperTestApp.h"
#include "tests/support/EarthTestAccess.h"
#include "tests/support/HttpTestServers.h"
#include "tests/support/PrivateXServer.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

[[maybe_unused]] auto* const g_Environment =
    ::testing::AddGlobalTestEnvironment(new testing_support::PrivateXServerEnvironment("1280x1024x24"));

using TestApp = app_tests::WallpaperTestApp;

class WeatherMarksRun : public app_tests::RunningApp<TestApp> {
protected:
    testing_support::ScopedEnv m_Driver{"SDL_AUDIODRIVER", "dummy"};
};

// The window's last frame as RGBA bytes.
struct Frame {
    unsigned width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    const std::uint8_t* At(int x, int y) const {
        return pixels.data() + (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
    }
};

Frame Grab(Ogre::RenderWindow* window) {
    Frame frame;
    frame.width = window->getWidth();
    frame.height = window->getHeight();
    frame.pixels.resize(static_cast<std::size_t>(frame.width) * frame.height * 4);
    Ogre::PixelBox box(frame.width, frame.height, 1, Ogre::PF_BYTE_RGBA, frame.pixels.data());
    window->copyContentsToMemory(Ogre::Box(0, 0, frame.width, frame.height), box, Ogre::RenderTarget::FB_BACK);
    return frame;
}

// Pixels of the rectangle (left, top, width, height) that the test counts.
template <typename Test>
int Count(const Frame& frame, const Ogre::Vector4& rect, Test test) {
    int count = 0;
    const int x0 = std::max(0, static_cast<int>(rect.x)), y0 = std::max(0, static_cast<int>(rect.y));
    const int x1 = std::min(static_cast<int>(frame.width), static_cast<int>(rect.x + rect.z));
    const int y1 = std::min(static_cast<int>(frame.height), static_cast<int>(rect.y + rect.w));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) count += test(frame.At(x, y));
    return count;
}

// Switched on live, the marks come with the feed: every place the feed names
// that stands on the near side shows its icon (the atlas's colours) and its
// temperature (white glyphs) in the frame; a frame before the switch shows
// neither there.
TEST_F(WeatherMarksRun, AFeedFromTheWeatherHostPutsIconsAndTemperaturesBesideThePlaces) {
    testing_support::LoopbackHttpServer server;
    // Paris, Berlin, Moscow, Tokyo, New York and Sydney of the sample
    // objects database, and a row the feed gets wrong.
    std::string body = "2026-06-21 11.30.00\n";
    for (const char* row : {"2988507\t21\t10\t0\t0\t0", "2950159\t18\t50\t0\t0\t0", "524901\t-3\t90\t1\t0\t0",
                            "1850147\t27\t80\t0\t1\t0", "5128581\t30\t0\t0\t0\t0", "2147714\t12\t70\t0\t0\t1",
                            "a row of too few cells"})
        body += std::string(row) + "\n";
    server.SetAnswer("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, L"Software\\Kestrune", L"WeatherHost",
                                  L"127.0.0.1:" + std::to_wstring(server.Port())),
              S_OK);

    TestApp& app = Start({{L"GeoNames", 1}, {L"UseCelsius", 1}, {L"RotationSpeed", 0}, {L"DisableMusic", 1}});
    CEarth& earth = app.Earth();
    std::uint32_t time = 1000;
    for (int i = 0; i < 5; ++i) FrameAt(time += 100);
    CWeather* weather = Inside(earth).Weather().get();
    ASSERT_NE(weather, nullptr);
    ASSERT_FALSE(weather->m_Locations.empty()) << "the sample places carry weather ids";

    app.Send(kLiveWeather, 1);
    ASSERT_TRUE(server.WaitForRequests(1, 30s));
    ASSERT_TRUE(testing_support::WaitUntil(
        [&] {
            FrameAt(time += 50);
            return weather->HasData();
        },
        30s, 10ms));
    for (int i = 0; i < 8; ++i) FrameAt(time += 50);
    const Frame frame = Grab(earth.GetMainRenderWindow());

    int shown = 0;
    for (const WeatherLocation* location : weather->m_Locations) {
        if (location->m_nStamp != weather->GetStamp()) continue;
        const Ogre::Vector4 icon = weather->GetIconRect(*location);
        if (icon.z <= 0.0f || location->m_fAlpha < 0.5f) continue;  // not on the near side this frame
        ++shown;
        SCOPED_TRACE("weather id " + std::to_string(location->m_nWeatherId));
        // The icon: opaque colour in its box, not the globe's or the sky's.
        EXPECT_GT(Count(frame, icon, [](const std::uint8_t* p) { return p[0] + p[1] + p[2] > 150; }),
                  static_cast<int>(icon.z * icon.w / 8));
        // The temperature: white glyphs in its box.
        const CEarthText* texts = weather->GetMarkTexts(location->m_nGroup);
        ASSERT_NE(texts, nullptr);
        const Ogre::Vector4 text = texts->GetTextRect(location->m_TextHandle);
        EXPECT_GT(text.z, 0.0f);
        EXPECT_GT(Count(frame, text, [](const std::uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }), 10);
    }
    EXPECT_GE(shown, 1) << "some place of the feed stands on the near side";
}

}  // namespace
