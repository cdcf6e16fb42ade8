// The engine's start-up report: what it tells about the application, its
// screens and locale, on a recording transport and over TLS to a loopback
// server; and the texts it takes from the system.
#include "Project/app/UsageReporting.h"
#include "tests/Project/app/AppTestAccess.h"

#include <gtest/gtest.h>

#include "platform/Random.h"
#include "platform/Registry.h"
#include "tests/support/HttpTestServers.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using testing_support::QueryValue;

namespace {

// Opens StartUsageReporting to the tests and fixes the name, version and build hash, so the
// expected values can be written out in full. The name and the hash are plain members; a test
// changes them before it starts the reporting.
class ReportingApp : public CD3DApplication {
public:
    using CD3DApplication::StartUsageReporting;
    std::string GetAppName() override { return name; }
    std::string GetAppVersion() override { return "2.5"; }
    std::string GetBuildHash() override { return buildHash; }

    // Monitors of the given sizes side by side.
    void SetMonitors(const std::vector<std::pair<int, int>>& sizes) {
        Inside(*this).MonitorCount() = static_cast<std::uint32_t>(sizes.size());
        int left = 0;
        for (size_t k = 0; k < sizes.size(); ++k) {
            // Handles count from 1, so none is zero. Sizes of 1920, 1280 and 800 wide give left
            // edges at 0, 1920 and 3200.
            Inside(*this).Monitors()[k].hMonitor = k + 1;
            Inside(*this).Monitors()[k].rc = {left, 0, left + sizes[k].first, sizes[k].second};
            left += sizes[k].first;
        }
    }

    // The spaces are there on purpose: the reports must carry them as underscores, "A_B_C".
    std::string name = "A B C";
    std::string buildHash = "abc_1234";
};

// Writes to the machine-wide key, so a ScopedRegistry has to be alive in the caller. A failed
// ASSERT here leaves only this helper; the calling test is marked as failed but runs on.
void SetSetting(const wchar_t* name, const std::wstring& value) {
    auto key = platform::RegKey::Create(HKEY_LOCAL_MACHINE, L"Software\\Kestrune");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->SetValue(name, platform::RegValue::String(value)));
}

// Fixture members exist before SetUp runs, so the host is written into the scoped registry. They
// also outlive the applications, which are locals of the tests and keep a pointer to the clock.
class UsageReporting : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SeedRandom15(1);
        // The clock does not start at zero, so a time since construction can be told from a plain
        // clock reading.
        m_Clock.Set(5000ms);
        SetSetting(L"AnalyticsHost", L"collect.analytics.test");
    }
    std::unique_ptr<ReportingApp> MakeApp() {
        auto app = std::make_unique<ReportingApp>();
        FrameServices services;
        services.clock = &m_Clock;
        app->SetFrameServices(services);  // the start time is taken here
        Inside(*app).RenderWidth() = 1920;
        Inside(*app).RenderHeight() = 1080;
        app->SetMonitors({{1920, 1080}});
        return app;
    }
    // Returns copies in the order of sending, so a test can clear the transport and still read the
    // hits it took before. The list also holds the "end" hit that an application sends when it is
    // destroyed.
    std::vector<std::string> Hits() const {
        std::vector<std::string> hits;
        for (const auto& request : m_Transport.requests) hits.push_back(request.object);
        return hits;
    }

    testing_support::ScopedRegistry m_Registry;
    testing_support::RecordingHttpTransport m_Transport;
    platform::ManualClock m_Clock;
    testing_support::ScopedEnv m_Locale{"LC_ALL", "de_AT.UTF-8"};
};

TEST_F(UsageReporting, StartUpReportsTheApplicationItsScreensAndLocale) {
    auto app = MakeApp();
    app->SetMonitors({{1920, 1080}, {1280, 1024}, {800, 600}});
    // 5000 ms at construction plus 1234 ms gives 6234 ms: the last hit is stamped with the clock
    // reading, 6.234 s, while the timing event carries only the 1234 ms since construction.
    m_Clock.Advance(1234ms);
    app->StartUsageReporting();
    ASSERT_NE(Inside(*app).Analytics(), nullptr);
    EXPECT_FLOAT_EQ(Inside(*app).LastAnalyticsHit(), 6.234f);

    const auto hits = Hits();
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(QueryValue(hits[0], "en"), "timing");
    EXPECT_EQ(QueryValue(hits[0], "epn.value"), "1234") << "from the application's construction";
    EXPECT_EQ(QueryValue(hits[1], "en"), "page_view");
    // The value is compared as it stands in the request: spaces have become underscores and the
    // slash is still percent-encoded.
    EXPECT_EQ(QueryValue(hits[1], "dl"), "A_B_C%2FScreensaver");
    EXPECT_EQ(QueryValue(hits[2], "en"), "ScreenView");
    EXPECT_EQ(QueryValue(hits[2], "ep.page_title"), "A_B_C%2FScreensaver");

    const std::string& hit = hits[0];
    EXPECT_EQ(QueryValue(hit, "_fv"), "1") << "the identity was made now";
    EXPECT_EQ(QueryValue(hit, "sct"), "1");
    EXPECT_EQ(QueryValue(hit, "sr"), "1920x1080");
    // The application's own language, which is separate from the system's: LC_ALL is de_AT here,
    // and that shows up only in the country and os_language below.
    EXPECT_EQ(QueryValue(hit, "ul"), "en");
    EXPECT_EQ(QueryValue(hit, "up.app_name"), "A_B_C");
    EXPECT_EQ(QueryValue(hit, "up.app_version"), "2.5.1234");
    EXPECT_EQ(QueryValue(hit, "up.language"), "en");
    EXPECT_EQ(QueryValue(hit, "up.is_wallpaper"), "False");
    EXPECT_EQ(QueryValue(hit, "upn.screen_count"), "3");
    EXPECT_EQ(QueryValue(hit, "up.screen_size"), "1920x1080");
    EXPECT_EQ(QueryValue(hit, "up.screen_size2"), "1280x1024");
    EXPECT_EQ(QueryValue(hit, "up.screen_size3"), "800x600");
    // The first screen goes without a number and the second gets 2, so a "screen_size1" must not
    // appear.
    EXPECT_FALSE(QueryValue(hit, "up.screen_size1"));
    EXPECT_EQ(QueryValue(hit, "up.country"), "AT");
    EXPECT_EQ(QueryValue(hit, "up.os_language"), "de");
    EXPECT_EQ(QueryValue(hit, "up.os_version"), GetOsVersion());
    EXPECT_EQ(m_Transport.requests[0].headers.front(), "User-Agent: A_B_C/2.5.1234");

    // The next run is no first visit and counts on.
    m_Transport.requests.clear();
    // Destroying the application sends the closing event. The list was cleared just before, so
    // that event stands alone in it.
    app.reset();
    ASSERT_EQ(Hits().size(), 1u);
    EXPECT_EQ(QueryValue(Hits()[0], "en"), "end");
    m_Transport.requests.clear();
    // The temporary application is gone at the end of this statement, so its "end" hit is recorded
    // too; the start-up hits still come first. The session count rises to 2 because both runs
    // share the fixture's registry.
    MakeApp()->StartUsageReporting();
    EXPECT_FALSE(QueryValue(Hits().at(0), "_fv"));
    EXPECT_EQ(QueryValue(Hits()[0], "sct"), "2");
}

TEST_F(UsageReporting, ModeVersionAndLocaleVariants) {
    struct Case {
        const char* what;
        bool wallpaper;
        std::string buildHash;
        std::string locale;
        std::string screen, version;
        std::optional<std::string> country, language;
    } cases[] = {
        {"wallpaper", true, "abc_1234", "en_US.UTF-8", "A_B_C%2FWallpaper", "2.5.1234", "US", "en"},
        {"a hash without an underscore", false, "abc1234", "fr_FR", "A_B_C%2FScreensaver", "2.5.abc1234", "FR",
         "fr"},
        {"no hash, the C locale", false, "", "C.UTF-8", "A_B_C%2FScreensaver", "2.5.", std::nullopt, std::nullopt},
        {"the last underscore counts, POSIX", false, "a_b_77", "POSIX", "A_B_C%2FScreensaver", "2.5.77",
         std::nullopt, std::nullopt},
        {"a language alone", false, "x_1", "pt", "A_B_C%2FScreensaver", "2.5.1", std::nullopt, "pt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the "end" hit left by the previous round's application, which would otherwise make
        // four hits instead of three.
        m_Transport.requests.clear();
        testing_support::ScopedEnv locale("LC_ALL", c.locale);
        auto app = MakeApp();
        Inside(*app).WallpaperMode() = c.wallpaper;
        // The version ends with what follows the hash's last underscore: "a_b_77" gives 2.5.77.
        // Without an underscore the whole hash is used, and an empty hash leaves "2.5." with its
        // dot.
        app->buildHash = c.buildHash;
        app->StartUsageReporting();
        const auto hits = Hits();
        ASSERT_EQ(hits.size(), 3u);
        EXPECT_EQ(QueryValue(hits[1], "dl"), c.screen);
        EXPECT_EQ(QueryValue(hits[0], "up.is_wallpaper"), c.wallpaper ? "True" : "False");
        EXPECT_EQ(QueryValue(hits[0], "up.app_version"), c.version);
        // An empty optional means that the parameter is missing from the hit, not that it is sent
        // empty. "pt" has a language but no country; "C.UTF-8" and "POSIX" have neither.
        EXPECT_EQ(QueryValue(hits[0], "up.country"), c.country);
        EXPECT_EQ(QueryValue(hits[0], "up.os_language"), c.language);
    }
}

TEST_F(UsageReporting, NoHostOrNoIdentityMakesNoClient) {
    // No host: not even the identity is touched.
    auto key = platform::RegKey::Open(HKEY_LOCAL_MACHINE, L"Software\\Kestrune");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->DeleteValue(L"AnalyticsHost"));
    auto app = MakeApp();
    app->StartUsageReporting();
    EXPECT_EQ(Inside(*app).Analytics(), nullptr);
    platform::RegValue value;
    // A start with a host would have stored both values, so their absence shows that the host is
    // checked before the identity is made.
    EXPECT_FALSE(key->QueryValue(L"ClientGuid", value));
    EXPECT_FALSE(key->QueryValue(L"SessionCount", value));

    // A stored identity that is empty.
    SetSetting(L"AnalyticsHost", L"collect.analytics.test");
    // One NUL character makes a value that exists but holds no text. Deleting the value would not
    // do, since a missing identity is simply made anew.
    SetSetting(L"ClientGuid", std::wstring(1, L'\0'));
    app->StartUsageReporting();
    EXPECT_EQ(Inside(*app).Analytics(), nullptr);
    // Destroyed before the check, so that a closing event would be caught as well.
    app.reset();
    EXPECT_TRUE(m_Transport.requests.empty());
}

TEST(UsageReportingTexts, OsVersionFromTheKernelRelease) {
    struct Case {
        const char* release;
        std::optional<std::string> version;
    } cases[] = {
        {"6.1.0-18-amd64", "6.1.0"},
        {"5.15.133.1-microsoft-standard-WSL2", "5.15.133"},
        {"6.8.12+bpo", "6.8.12"},
        {"6.8", std::nullopt},
        {"6.8.x", std::nullopt},
        {"v6.1.0", std::nullopt},
        {"99999999999.1.0", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(OsVersionFromRelease(c.release), c.version) << c.release;
    EXPECT_TRUE(GetOsVersion()) << "this kernel's release parses";
}

// ---- over TLS ----------------------------------------------------------------

TEST(UsageReportingOverTls, TheStartUpHitsReachTheServer) {
    // This test does without the fixture: it needs its own registry and runs on the real transport
    // and clock.
    testing_support::ScopedRegistry registry;
    testing_support::ScopedEnv noProxy("no_proxy", "*");
    testing_support::TempDir dir;
    testing_support::TestCertificates authority(dir.Path());
    // The certificate has to carry the same host name as the AnalyticsHost setting below, or the
    // TLS check of the name would fail.
    ASSERT_TRUE(authority.MakeServerCertificate("localhost", "localhost"));
    testing_support::OpensslServer server(authority.Certificate("localhost"), authority.Key("localhost"));
    ASSERT_NE(server.Port(), 0u) << server.Output();
    platform::SetHttpTrustStore(authority.Authority().string());
    SetSetting(L"AnalyticsHost", L"localhost:" + std::to_wstring(server.Port()));

    auto app = std::make_unique<ReportingApp>();
    Inside(*app).RenderWidth() = 800;
    Inside(*app).RenderHeight() = 600;
    app->SetMonitors({{800, 600}});
    // Capturing starts before the first hit, so that the completion line of each request can be
    // counted at the end.
    testing::internal::CaptureStdout();
    app->StartUsageReporting();
    // Every hit asks to close its connection: each comes on a new one.
    const std::string answer = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    for (size_t hit = 1; hit <= 3; ++hit) {
        // The server's output keeps growing, so the wait is for the hit-th request line and then
        // the hit-th blank line, which ends the headers. Only then is the answer sent.
        ASSERT_TRUE(server.WaitForOutput("POST /g/collect?", hit, 30s)) << server.Output();
        ASSERT_TRUE(server.WaitForOutput("\r\n\r\n", hit, 30s)) << server.Output();
        server.Answer(answer);
    }
    app.reset();  // the end event
    ASSERT_TRUE(server.WaitForOutput("POST /g/collect?", 4, 30s)) << server.Output();
    ASSERT_TRUE(server.WaitForOutput("\r\n\r\n", 4, 30s)) << server.Output();
    server.Answer(answer);
    // The completion lines are complete only when the transport is idle, so this wait comes before
    // the captured output is read.
    EXPECT_TRUE(platform::GetHttpTransport().WaitIdle(60s));
    EXPECT_EQ(testing_support::CountOf(testing::internal::GetCapturedStdout(), "Status: Request complete: \n"), 4u);
    platform::SetHttpTrustStore("");

    const std::string received = server.Output();
    // The ampersands on both sides make the search match a whole parameter, not the beginning of a
    // longer value.
    for (const char* event : {"&en=timing&", "&en=page_view&", "&en=ScreenView&", "&en=end&"})
        EXPECT_EQ(testing_support::CountOf(received, event), 1u) << event << "\n" << received;
    EXPECT_NE(received.find("&dl=A_B_C%2FScreensaver&"), std::string::npos) << received;
    EXPECT_NE(received.find("\r\nUser-Agent: A_B_C/2.5.1234\r\n"), std::string::npos) << received;
    EXPECT_NE(received.find("\r\nOrigin: https://kestrune.example\r\n"), std::string::npos) << received;
}

}  // namespace
