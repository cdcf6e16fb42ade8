// The weather object: its tuning, the feed's download from a server on the
// loopback interface and the update cycle on a clock of the test's own.
#include "Project/atmosphere/HttpReader.h"
#include "Project/atmosphere/Weather.h"
#include "desktop/Text.h"
#include "platform/Registry.h"
#include "tests/Project/atmosphere/WeatherTestSupport.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace weather_testing;
using testing_support::LoopbackHttpServer;

// Runs a CWeather, and once a bare CHttpReader, through real HTTP exchanges with a server on the
// loopback interface that sends a prepared answer byte for byte. A test sets the answer, builds
// the weather with Make, and calls Download, which starts the transfer, waits for its worker and
// lets one Update take the result. Transfers run in real time, but the retry and update intervals
// are measured on m_Clock, so a wait of 2100 s costs nothing. The answer has to be set before the
// start, and the body may be read once the status has left 2. Log counts add up within a test
// until Log().Clear().
class WeatherTest : public WeatherFixture<testing_support::OgreTest> {
protected:
    // Places in no mark group: their records are kept, but no marks are made
    // for them (the marks are the rendering tests' part).
    static constexpr int kNoMarks = -1;

    // The length comes from size and not from a terminator, so a body that is too long or holds a
    // NUL still shows up in the comparison.
    static std::string Body(const WeatherDownload& download) {
        return std::string(reinterpret_cast<const char*>(download.data), download.size);
    }
};

TEST_F(WeatherTest, DeclaresItsKeysWithTheirDefaults) {
    TuningControl tuning;
    // Nothing is called on the weather after this, so the constructor alone has to declare the
    // keys.
    CWeather weather(SceneManager(), nullptr, &tuning);
    const std::pair<const char*, float> keys[] = {
        {"Weather.Displacement.x", 18},  {"Weather.PicSize.y", 32},        {"Weather.TextColour.g", 255},
        {"Weather.TextScale", 0.3f},     {"Weather.UpdateInterval", 2100}, {"Weather.UpdateRetryTime", 150},
        {"Weather.MaxRetryCount", 5},    {"Weather.ImagesUpdateInterval", 5},
        {"Weather.CloudinessThreshold.High", 66},
    };
    for (const auto& [name, value] : keys) {
        ASSERT_TRUE(tuning.HasParameter(name)) << name;
        // The fallback of -1 differs from each expected value, so a key that cannot be read does
        // not pass by chance.
        EXPECT_FLOAT_EQ(tuning.GetParameter(name, -1.0f).m_Value, value) << name;
    }
}

TEST_F(WeatherTest, TheServerIsTheWeatherHostSettingWithAReservedDefault) {
    EXPECT_EQ(ReadWeatherHost(), "weather.kestrune.example");
    // The host is taken from the setting while the object is built, which is why a fresh CWeather
    // is made after the value changes.
    EXPECT_EQ(CWeather(SceneManager(), nullptr, nullptr).GetHost(), "weather.kestrune.example");
    auto key = platform::RegKey::Create(HKEY_LOCAL_MACHINE, L"Software\\Kestrune");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->SetValue(L"WeatherHost", platform::RegValue::String(L"127.0.0.1:8080")));
    EXPECT_EQ(CWeather(SceneManager(), nullptr, nullptr).GetHost(), "127.0.0.1:8080");
    ASSERT_TRUE(key->DeleteValue(L"WeatherHost"));
}

// A "WeatherHost" that can name no server is refused before any connection,
// with the setting, the value and the reason in one line: not at every retry
// as a server that did not answer, and not again when the marks are switched
// on again.
TEST_F(WeatherTest, AWeatherHostThatCanNameNoServerIsRefusedOnceWithItsReason) {
    // The reasons are compared as whole text. 99999 lies above 65535 and 0 below 1, while "-1"
    // without a colon is judged as a host name and not as a port.
    const struct {
        const wchar_t* value;
        const char* reason;
    } cases[] = {
        {L"127.0.0.1:99999", "its port \"99999\" is no number from 1 to 65535"},
        {L"weather.example:0", "its port \"0\" is no number from 1 to 65535"},
        {L"weather.example:-1", "its port \"-1\" is no number from 1 to 65535"},
        {L"-1", "a part of the host name starts or ends with \"-\""},
        {L"my weather server", "a blank has no place in a host name"},
        {L"weather.example/1.0/getcurrent", "\"/\" has no place in a host name"},
    };
    // Declared before the key and so destroyed after it. The loop overwrites the value for each
    // case and leaves the last one set.
    testing_support::ScopedRegistry registry;
    auto key = platform::RegKey::Create(HKEY_LOCAL_MACHINE, L"Software\\Kestrune");
    ASSERT_TRUE(key);
    for (const auto& c : cases) {
        const std::string value = WideToUtf8(c.value);
        SCOPED_TRACE(value);
        ASSERT_TRUE(key->SetValue(L"WeatherHost", platform::RegValue::String(c.value)));
        Log().Clear();
        // Built directly and not with Make, because Make calls SetHost and would replace the host
        // that came from the setting.
        CWeather weather(SceneManager(), nullptr, &m_Tuning);
        weather.SetClock(&m_Clock);
        // Switched on, then on again after each retry time, for a while.
        for (int cycle = 0; cycle < 8; ++cycle) {
            // Clearing the failure count and starting again is what switching the marks on does.
            // Over 8 cycles of 3 steps the clock moves 24 * 151 = 3624 s, past both the retry time
            // of 150 s and the update interval of 2100 s, so a refusal repeated on either schedule
            // would be logged more than once.
            weather.m_nFailures = 0;
            weather.StartDownload();
            for (int i = 0; i < 3; ++i) {
                weather.Update();
                m_Clock.Advance(151s);
            }
        }
        EXPECT_EQ(weather.GetDownload(), nullptr) << "something was asked for";
        EXPECT_EQ(Log().CountExact("The setting \"WeatherHost\" (\"" + value + "\") is refused: " + c.reason +
                                   ". No weather is fetched."),
                  1)
            << ::testing::PrintToString(Log().Lines());
        EXPECT_EQ(Log().Count("No answer from"), 0);
        EXPECT_EQ(Log().Count("Weather update failed."), 0);
    }
}

TEST_F(WeatherTest, TheFeedIsOneGetWithTheReadersHeaders) {
    LoopbackHttpServer server;
    // A feed of the time stamp alone is enough here, as the test looks at the request and not at
    // the records.
    server.SetAnswer(Sized(Feed({})));
    auto weather = Make(server.Port());
    weather->StartDownload();
    ASSERT_TRUE(WaitForDownload(*weather));
    ASSERT_TRUE(server.WaitForRequests(1, 30s));
    const auto request = server.Requests().at(0);
    EXPECT_EQ(request.requestLine, "GET /1.0/getcurrent HTTP/1.1");
    // The port belongs in the Host header because it is not the default port of HTTP.
    EXPECT_EQ(request.Header("Host"), "127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_EQ(request.Header("User-Agent"), "Kestrune HTTP Reader");
    EXPECT_EQ(request.Header("Accept"), "*/*");
    EXPECT_EQ(request.Header("Accept-Language"), "en-US");
    EXPECT_EQ(request.Header("Accept-Encoding"), "") << "no compressed answers are asked for";
    EXPECT_EQ(request.body, "");
}

TEST_F(WeatherTest, BodiesOfEveryLengthAndFramingArriveExactly) {
    std::string kilobyte;
    // The letters repeat every 26 bytes, and no power of two is a multiple of 26, so a block
    // written at a wrong offset of 512 or 1024 changes the text instead of matching it.
    for (int i = 0; i < 1024; ++i) kilobyte += static_cast<char>('a' + i % 26);
    // The sizes lie just below, at and just above 1024 bytes. The chunked answer joins 5 and 6
    // bytes into the 11 of "hello world", without the chunk lines. The last case gives no length
    // at all, so the end of the connection ends the body.
    const struct {
        const char* name;
        std::string answer;
        std::string body;
    } cases[] = {
        {"Content-Length 0", Sized(""), ""},
        {"1023 bytes", Sized(kilobyte.substr(0, 1023)), kilobyte.substr(0, 1023)},
        {"1024 bytes", Sized(kilobyte), kilobyte},
        {"1025 bytes", Sized(kilobyte + "!"), kilobyte + "!"},
        {"chunked", Answer("Transfer-Encoding: chunked\r\n", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"), "hello world"},
        {"to the close", Answer("Connection: close\r\n", "until the end"), "until the end"},
    };
    for (const auto& c : cases) {
        LoopbackHttpServer server;
        server.SetAnswer(c.answer);
        auto weather = Make(server.Port());
        weather->StartDownload();
        ASSERT_TRUE(WaitForDownload(*weather)) << c.name;
        // Read before any Update. The acquire load in WaitForDownload, which saw the status leave
        // 2, is what makes the worker's data and size visible to this thread.
        const WeatherDownload& download = *weather->GetDownload();
        // The status is 2 while the transfer runs, 1 after a success and 0 after a failure.
        EXPECT_EQ(download.status.load(), 1) << c.name;
        EXPECT_EQ(download.size, c.body.size()) << c.name;
        EXPECT_EQ(Body(download), c.body) << c.name;
    }
}

TEST_F(WeatherTest, DownloadsThatFallShortFailWithoutABody) {
    unsigned closedPort = 0;
    {
        // The server lives just long enough to give out a port number. It is gone at the end of
        // the block, so a connection to that port finds no listener.
        LoopbackHttpServer gone;
        closedPort = gone.Port();
    }
    // An answer other than 200 fails even with a whole feed as its body.
    const auto withStatus = [](const std::string& status) {
        // The body is a well-formed feed, so the status line is the one thing that can make the
        // download fail. If it were accepted, the stamp would move to 1.
        const std::string body = Feed({"1\t20\t0\t0\t0\t0"});
        return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    // 4194305 and hexadecimal 400001 are the same number, 4 * 1024 * 1024 + 1, one byte past the
    // limit. With a Content-Length the excess is known from the headers, but in a chunked answer
    // the total is not announced ahead.
    const struct {
        const char* name;
        std::string answer;
        bool refused;
        const char* why = nullptr;  // the reason logged before "Weather update failed."
    } cases[] = {
        {"a refused connection", "", true},
        {"no answer", "", false},
        {"short of its length", Answer("Content-Length: 60\r\n", std::string(30, 'a')), false},
        {"announced past 4 MiB", Answer("Content-Length: 4194305\r\n", std::string(100, 'a')), false},
        {"chunked past 4 MiB",
         Answer("Transfer-Encoding: chunked\r\n", "400001\r\n" + std::string(0x400001, 'a') + "\r\n0\r\n\r\n"), false},
        {"404 with a feed", withStatus("404 Not Found"), false, "The server answered with status 404."},
        {"500 with a feed", withStatus("500 Internal Server Error"), false, "The server answered with status 500."},
        {"203 with a feed", withStatus("203 Non-Authoritative Information"), false,
         "The server answered with status 203."},
        {"a redirect with a feed", withStatus("302 Found"), false, "The server answered with status 302."},
    };
    for (const auto& c : cases) {
        LoopbackHttpServer server;
        server.SetAnswer(c.answer);
        auto weather = Make(c.refused ? closedPort : server.Port());
        Log().Clear();
        weather->StartDownload();
        ASSERT_TRUE(WaitForDownload(*weather)) << c.name;
        // The worker reports the failure in the status first. It is logged and counted on the
        // test's thread, in the Update below.
        EXPECT_EQ(weather->GetDownload()->status.load(), 0) << c.name;
        EXPECT_EQ(weather->GetDownload()->size, 0u) << c.name;
        weather->Update();
        EXPECT_EQ(Log().CountExact("Weather update failed."), 1) << c.name;
        EXPECT_EQ(weather->m_nFailures, 1) << c.name;
        EXPECT_EQ(weather->GetStamp(), 0) << c.name;
        EXPECT_TRUE(weather->GetRecords().empty()) << c.name;
        // The cases without a reason fail in the transfer itself, so no status line is expected in
        // the log.
        if (c.why) {
            EXPECT_EQ(Log().Count(c.why), 1) << c.name;
        }
    }
}

TEST_F(WeatherTest, AStalledServerTimesOutAndAWeatherDeletedMidDownloadStopsIt) {
    LoopbackHttpServer silent(/*answer=*/false);
    {
        auto weather = Make(silent.Port());
        platform::HttpFetchOptions quick;
        // This replaces the whole options object, so the total of 5 s set by Make no longer
        // applies. Ending in under 5 s therefore shows that the 300 ms were used.
        quick.totalTimeout = 300ms;
        weather->SetDownloadOptions(quick);
        const auto start = std::chrono::steady_clock::now();
        weather->StartDownload();
        ASSERT_TRUE(WaitForDownload(*weather));
        EXPECT_EQ(weather->GetDownload()->status.load(), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    }

    auto weather = Make(silent.Port());
    weather->StartDownload();
    // The count includes the request of the block above, so 2 means that this second transfer has
    // reached the server and is waiting for its answer when the weather is deleted.
    ASSERT_TRUE(silent.WaitForRequests(2, 30s));
    const auto start = std::chrono::steady_clock::now();
    weather.reset();  // aborts the transfer and joins its worker
    // Make allows the transfer 5 s in total. A destructor that merely waited for it to run out
    // would take nearly that long and miss the 4 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << "well before the transfer's own time-out";
}

TEST_F(WeatherTest, OneDownloadRunsAtATimeAndStartsAreSpacedOut) {
    LoopbackHttpServer silent(/*answer=*/false);
    {
        auto weather = Make(silent.Port());
        weather->StartDownload();
        // The first transfer is still waiting for the silent server, so this start has to be
        // dropped and not queued.
        weather->StartDownload();
        ASSERT_TRUE(silent.WaitForRequests(1, 30s));
        // No second request comes for a while: the time is the thing tested here.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(silent.Requests().size(), 1u);
    }

    LoopbackHttpServer server;
    server.SetAnswer(Sized(Feed({})));
    auto weather = Make(server.Port());
    // An ASSERT that fails inside Download leaves just that helper, and the test goes on to its
    // own checks.
    Download(*weather);
    EXPECT_FALSE(weather->IsPending());
    // Sooner than min(UpdateInterval, UpdateRetryTime) after the last start: nothing.
    m_Clock.Advance(149s);
    // The spacing is min(2100, 150) = 150 s, and 149 s have passed since the last start. The 2 s
    // added below make it 151.
    weather->StartDownload();
    EXPECT_FALSE(weather->IsPending());
    m_Clock.Advance(2s);
    weather->StartDownload();
    EXPECT_TRUE(weather->IsPending());
    ASSERT_TRUE(WaitForDownload(*weather));
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(WeatherTest, TheCycleWaitsLongAfterSuccessShortAfterFailureAndGivesUpAfterFive) {
    LoopbackHttpServer server;
    server.SetAnswer(Sized(Feed({"1\t20\t0\t0\t0\t0"})));
    auto weather = Make(server.Port());
    Download(*weather);
    EXPECT_EQ(weather->GetStamp(), 1);
    EXPECT_TRUE(weather->HasData());
    EXPECT_TRUE(weather->IsPeriodic());

    // The next download 2100 s after the last start.
    m_Clock.Advance(2099s);
    // The clock stood still during Download, so 2099 s is the exact time since the start, one
    // second short of the interval.
    weather->Update();
    EXPECT_FALSE(weather->IsPending());
    // Changed before the Update that starts the next transfer, because the worker may ask the
    // server at once.
    server.SetAnswer("");  // from now on the server hangs up without an answer
    m_Clock.Advance(2s);
    weather->Update();
    EXPECT_TRUE(weather->IsPending());

    // Each failure is retried 150 s after its start; the fifth gives up.
    for (int failure = 1; failure <= 5; ++failure) {
        // Each pass begins with a transfer running: the first was started above, the later ones at
        // the end of the pass before.
        ASSERT_TRUE(WaitForDownload(*weather));
        weather->Update();
        EXPECT_EQ(weather->m_nFailures, failure);
        EXPECT_EQ(Log().CountExact("Weather update failed."), failure);
        // After the fifth failure no retry is due, so the checks for a pending download below
        // would not hold.
        if (failure == 5) break;
        m_Clock.Advance(149s);
        weather->Update();
        EXPECT_FALSE(weather->IsPending()) << failure;
        m_Clock.Advance(2s);
        weather->Update();
        EXPECT_TRUE(weather->IsPending()) << failure;
    }
    EXPECT_EQ(Log().CountExact("Giving up."), 1);
    EXPECT_FALSE(weather->IsPeriodic());
    EXPECT_TRUE(weather->HasData()) << "the marks stay with the last feed";
    m_Clock.Advance(100000s);
    weather->Update();
    EXPECT_FALSE(weather->IsPending());
    // One good download and five failed ones. The 100000 s just passed have added none.
    EXPECT_EQ(server.Requests().size(), 6u);

    // Switching the marks on again starts at once.
    weather->m_nFailures = 0;
    weather->StartDownload();
    EXPECT_TRUE(weather->IsPending());
    ASSERT_TRUE(WaitForDownload(*weather));
}

TEST_F(WeatherTest, ARejectedFeedIsRetriedSoonButNotCounted) {
    LoopbackHttpServer server;
    // The "\r" before the line feed stays part of the first line, and that is enough for the time
    // stamp to be rejected. The log shows it as \x0d.
    server.SetAnswer(Sized("2019-03-04 18.30.00\r\n1\t20\t0\t0\t0\t0\n"));
    auto weather = Make(server.Port());
    int updated = 0;
    weather->m_OnUpdated = [&updated] { ++updated; };
    Download(*weather);
    // The transfer itself succeeded and the text was rejected afterwards, so the count that leads
    // to giving up stays at 0.
    EXPECT_EQ(weather->m_nFailures, 0);
    EXPECT_EQ(weather->GetStamp(), 0);
    EXPECT_FALSE(weather->LastDownloadOk());
    EXPECT_TRUE(weather->GetRecords().empty());
    EXPECT_EQ(updated, 0);
    EXPECT_EQ(Log().Count("The weather feed does not start with a time stamp: \"2019-03-04 18.30.00\\x0d\""), 1);

    server.SetAnswer(Sized(Feed({})));  // a feed of the time stamp alone
    // 151 s is past the retry time but far short of 2100 s, so a download here shows that the
    // rejected feed is put on the short wait.
    m_Clock.Advance(151s);
    weather->Update();
    ASSERT_TRUE(weather->IsPending());
    ASSERT_TRUE(WaitForDownload(*weather));
    weather->Update();
    // The stamp counts the feeds accepted: the rejected one left it at 0.
    EXPECT_EQ(weather->GetStamp(), 1);
    EXPECT_EQ(weather->m_nFailures, 0);
    EXPECT_TRUE(weather->IsChanging());
    EXPECT_EQ(updated, 1);
    weather->Update();
    EXPECT_FALSE(weather->IsChanging()) << "only in the frame of the feed";
}

TEST_F(WeatherTest, TheRetryCountIsTakenWhole) {
    // 2.9 is cut to 2, so the second failure gives up because 2 is not below 2. Compared as a
    // fraction, 2 < 2.9 would allow a third download.
    const struct {
        float maxRetryCount;
        std::string answer;
        int downloads;  // until "Giving up."
    } cases[] = {
        {0.0f, Sized(Feed({})), 1},  // even a good feed: 0 failures are not below 0
        {2.9f, "", 2},
    };
    for (const auto& c : cases) {
        LoopbackHttpServer server;
        server.SetAnswer(c.answer);
        auto weather = Make(server.Port());
        // Set after the weather is built, so the new limit has to be picked up from the tree when
        // it is used. The tree is shared by the cases, and each sets its own value.
        m_Tuning.SetParameter("Weather.MaxRetryCount", c.maxRetryCount);
        Log().Clear();
        for (int i = 0; i < c.downloads; ++i) {
            EXPECT_EQ(Log().CountExact("Giving up."), 0) << c.maxRetryCount;
            // More than the 150 s between starts, or the second StartDownload would do nothing.
            m_Clock.Advance(200s);
            Download(*weather);
        }
        EXPECT_EQ(Log().CountExact("Giving up."), 1) << c.maxRetryCount;
        EXPECT_FALSE(weather->IsPeriodic()) << c.maxRetryCount;
    }
}

TEST_F(WeatherTest, RowsOfLaterFeedsOverwriteAndBadRowsAreLogged) {
    LoopbackHttpServer server;
    // Id 5 comes twice and the later row wins with 11. The row of 8 has two columns and the row of
    // 9 a temperature that is no number, so both are dropped and the records of 5 and 7 remain.
    server.SetAnswer(Sized(Feed({"5\t10\t0\t0\t0\t0", "7\t1\t0\t0\t0\t0", "5\t11\t0\t0\t0\t0", "8\t3", "9\tnan\t0\t0\t0\t0"})));
    auto weather = Make(server.Port());
    // The ids of the bad rows get places too, so their missing records are due to the rows and not
    // to unknown ids.
    for (int id : {5, 7, 8, 9}) AddLocation(*weather, id, kNoMarks);
    Download(*weather);
    ASSERT_EQ(weather->GetRecords().size(), 2u);
    EXPECT_FLOAT_EQ(weather->GetRecords().at(5).temperature, 11.0f);
    // Tabs appear in the log as \x09, so this matches the row "8", tab, "3".
    EXPECT_EQ(Log().Count("CWeather::Update(bool): 8\\x093"), 1);
    EXPECT_EQ(Log().Count("CWeather::Update(bool): 9\\x09nan"), 1);

    server.SetAnswer(Sized(Feed({"7\t2\t0\t0\t0\t0"})));
    m_Clock.Advance(2200s);
    Download(*weather);
    EXPECT_FLOAT_EQ(weather->GetRecords().at(7).temperature, 2.0f);
    EXPECT_FLOAT_EQ(weather->GetRecords().at(5).temperature, 11.0f) << "rows missing from a later feed stay";
}

// A feed may name any number of ids: only the scene's places are kept, so
// feeds of new ids each time leave the records as many as the places.
TEST_F(WeatherTest, RecordsAreKeptOnlyForThePlacesOfTheScene) {
    LoopbackHttpServer server;
    auto weather = Make(server.Port());
    for (int id : {3, 1000, 2000000}) AddLocation(*weather, id, kNoMarks);
    constexpr int kFeeds = 8;
    constexpr int kRowsPerFeed = 3000;
    for (int feed = 0; feed < kFeeds; ++feed) {
        // Ids not seen before, and in the first feed the three places too.
        std::string body = "2019-03-04 18.30.00\n";
        // The ranges do not overlap: feed 0 starts at id 10000000, feed 1 at 10003000, and the
        // last feed ends at 10023999.
        for (int i = 0; i < kRowsPerFeed; ++i)
            body += std::to_string(10000000 + feed * kRowsPerFeed + i) + "\t" + std::to_string(i % 40) + "\t0\t0\t0\t0\n";
        if (feed == 0) body += "3\t1\t0\t0\t0\t0\n1000\t2\t0\t0\t0\t0\n2000000\t3\t0\t0\t0\t0\n";
        // A known place is written once more in the last feed, to show that it still takes new
        // values after thousands of rows for ids that are not kept.
        if (feed == kFeeds - 1) body += "1000\t-4\t0\t0\t0\t0\n";
        server.SetAnswer(Sized(body));
        m_Clock.Advance(2200s);
        Download(*weather);
        ASSERT_EQ(weather->GetStamp(), feed + 1);
        EXPECT_EQ(weather->GetRecords().size(), 3u) << feed;
    }
    EXPECT_FLOAT_EQ(weather->GetRecords().at(3).temperature, 1.0f) << "rows missing from a later feed stay";
    EXPECT_FLOAT_EQ(weather->GetRecords().at(1000).temperature, -4.0f);
    EXPECT_FLOAT_EQ(weather->GetRecords().at(2000000).temperature, 3.0f);
}

TEST_F(WeatherTest, TheReaderHandsOutExactlyWhatWasAskedFor) {
    LoopbackHttpServer server;
    server.SetAnswer(Sized("0123456789"));
    CHttpReader reader("127.0.0.1:" + std::to_string(server.Port()), "agent");
    // Read puts a NUL after the bytes it delivers, so the buffer needs one byte more than the
    // largest count asked for, here 8 + 1.
    char buffer[16];
    EXPECT_EQ(reader.Read(buffer, 4), nullptr) << "nothing before a request";
    EXPECT_EQ(reader.GetContentLength(), 0);
    ASSERT_TRUE(reader.SendRequest());
    EXPECT_EQ(reader.GetContentLength(), 10);
    EXPECT_EQ(reader.Read(buffer, 0), nullptr);
    ASSERT_EQ(reader.Read(buffer, 4), buffer);
    EXPECT_STREQ(buffer, "0123");
    // A short read returns null and yet uses up the rest: the six bytes are copied and ended by a
    // NUL, so a caller who sees null may still find text in the buffer.
    EXPECT_EQ(reader.Read(buffer, 8), nullptr) << "six bytes are left, not eight";
    EXPECT_STREQ(buffer, "456789") << "what came, ended by a NUL";

    // A blank, the ports just outside 1 to 65535 on either side, and an IPv6 bracket that is not
    // closed. Both Connect and SendRequest have to refuse them.
    for (const char* host : {"bad host", "name:0", "name:65536", "[::1"}) {
        CHttpReader bad(host, "agent");
        EXPECT_FALSE(bad.Connect("")) << host;
        EXPECT_FALSE(bad.SendRequest()) << host;
    }
    CHttpReader fallback("", "agent");
    EXPECT_TRUE(fallback.Connect(""));
}

}  // namespace
