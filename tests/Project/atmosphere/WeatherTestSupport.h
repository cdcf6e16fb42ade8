// The weather tests' fixture: a weather object on a clock of the test's own,
// fetching from a server on the loopback interface, and the frame clock.
#pragma once

#include "Project/atmosphere/Weather.h"
#include "tests/support/HttpTestServers.h"
#include "tests/support/OgreFixture.h"
#include "tests/support/WaitUntil.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace weather_testing {

using namespace std::chrono_literals;

inline std::string Answer(const std::string& headers, const std::string& body) {
    return "HTTP/1.1 200 OK\r\n" + headers + "\r\n" + body;
}

inline std::string Sized(const std::string& body) {
    return Answer("Content-Length: " + std::to_string(body.size()) + "\r\n", body);
}

// A feed: the time stamp and one line per row.
inline std::string Feed(std::initializer_list<std::string> rows) {
    std::string body = "2019-03-04 18.30.00\n";
    for (const std::string& row : rows) body += row + "\n";
    return body;
}

template <class Base>
class WeatherFixture : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        DestroyFrameClock();
        CreateFrameClock([this] { return m_nMilliseconds; });
    }
    void TearDown() override {
        DestroyFrameClock();
        Base::TearDown();
    }

    std::unique_ptr<CWeather> Make(unsigned port, TextureFont* font = nullptr) {
        auto weather = std::make_unique<CWeather>(this->SceneManager(), font, &m_Tuning);
        weather->SetHost("127.0.0.1:" + std::to_string(port));
        weather->SetClock(&m_Clock);
        platform::HttpFetchOptions options;
        options.connectTimeout = 2s;
        options.totalTimeout = 5s;
        weather->SetDownloadOptions(options);
        return weather;
    }

    // Waits until the running download has ended; false at the timeout.
    static bool WaitForDownload(const CWeather& weather) {
        return testing_support::WaitUntil(
            [&] {
                const WeatherDownload* download = weather.GetDownload();
                return download && download->status.load(std::memory_order_acquire) != 2;
            },
            30s, 5ms);
    }

    // Starts a download of the server's answer and takes it in one Update.
    static void Download(CWeather& weather) {
        weather.StartDownload();
        ASSERT_TRUE(WaitForDownload(weather));
        weather.Update();
    }

    // Frame-clock time in steps of at most a second (longer frames count nothing).
    void RunFrames(float seconds) {
        for (; seconds > 0.0f; seconds -= 0.5f) {
            m_nMilliseconds += 500;
            GetFrameClock()->Step();
        }
    }

    WeatherLocation& AddLocation(CWeather& weather, int id, int group,
                                 const Ogre::Vector3& direction = Ogre::Vector3::UNIT_Y) {
        m_Locations.push_back(std::make_unique<WeatherLocation>());
        WeatherLocation& location = *m_Locations.back();
        location.m_nWeatherId = id;
        location.m_nGroup = group;
        location.m_Direction = direction;
        weather.m_Locations.push_back(&location);
        return location;
    }

    TuningControl m_Tuning;
    platform::ManualClock m_Clock;
    std::uint32_t m_nMilliseconds = 0;
    std::vector<std::unique_ptr<WeatherLocation>> m_Locations;
};

}  // namespace weather_testing
