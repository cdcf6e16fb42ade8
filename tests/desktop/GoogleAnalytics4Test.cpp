// The hit format of the usage reports, recorded by a transport that sends
// nothing: keys, their order, values and encoding, and the request headers.
#include "desktop/GoogleAnalytics4.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/Random.h"
#include "platform/Registry.h"
#include "tests/support/HttpTestServers.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using testing_support::QueryPairs;
using testing_support::QueryValue;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Settings come from a scoped registry, time from a clock moved by hand, and requests end up in a
// list. The tests hold their GoogleAnalytics4 objects as locals, which go before these members do,
// so the event sent on destruction still finds the transport and the clock.
class Analytics : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed seed makes the random identifiers the same from run to run.
        platform::SeedRandom15(1);
        // Host and measurement identifier have to be stored before Make: a change reaches objects
        // made after it.
        SetSetting(L"AnalyticsHost", L"collect.analytics.test");
        SetSetting(L"AnalyticsMeasurementId", L"G-TEST123");
    }
    static void SetSetting(const wchar_t* name, const std::wstring& value) {
        auto key = platform::RegKey::Create(HKEY_LOCAL_MACHINE, L"Software\\Kestrune");
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->SetValue(name, platform::RegValue::String(value)));
    }
    // The 7 is the session count, which comes back as "sct" in the hits.
    std::unique_ptr<GoogleAnalytics4> Make(bool firstVisit = false, const std::string& clientId = "CID-1") {
        return std::make_unique<GoogleAnalytics4>(clientId, 7, firstVisit, m_Clock);
    }
    // The objects of the requests sent so far.
    std::vector<std::string> Hits() const {
        std::vector<std::string> hits;
        for (const auto& request : m_Transport.requests) hits.push_back(request.object);
        return hits;
    }

    testing_support::ScopedRegistry m_Registry;
    testing_support::RecordingHttpTransport m_Transport;
    platform::ManualClock m_Clock;
};

// Keeps order and repeats, both of which a lookup by key would hide.
std::vector<std::string> Keys(const std::string& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : QueryPairs(object)) keys.push_back(key);
    return keys;
}

TEST_F(Analytics, FirstHitCarriesEveryKeyInItsOrder) {
    auto analytics = Make(true);
    analytics->SetScreenResolution("1920x1080");
    analytics->SetUserLanguage("en");
    analytics->SetAppName("Orbisle");
    analytics->SetAppVersion("2.5.1234");
    analytics->SetUserProperty("screen_count", "3");
    // The time since the object was made becomes "_et", in milliseconds.
    m_Clock.Advance(1500ms);
    // The value decides the prefix: "Globe" goes out as ep.item and "12" as epn.count. debug_mode
    // is no parameter but turns on "_dbg", and its mere presence is enough, since "false" does so
    // too.
    analytics->SendHit("select", {{"item", "Globe"}, {"count", "12"}, {"debug_mode", "false"}});

    ASSERT_EQ(m_Transport.requests.size(), 1u);
    const std::string& object = m_Transport.requests[0].object;
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    ASSERT_EQ(object.rfind("/g/collect?", 0), 0u) << object;
    // The session identifier and "_p" are random, so they are taken from the hit and put into the
    // expected list. The comparison then checks their place, and the range is checked below.
    const std::string sessionId = *QueryValue(object, "sid");
    const std::string random = *QueryValue(object, "_p");
    // Pairs are compared in order. The first six stand in a fixed sequence of their own; from
    // "_dbg" on the keys are sorted by byte, so "_" comes before the letters and "ep." before
    // "epn.".
    EXPECT_EQ(QueryPairs(object), (Pairs{{"v", "2"},
                                         {"tid", "G-TEST123"},
                                         {"cid", "CID-1"},
                                         {"seg", "1"},
                                         {"sr", "1920x1080"},
                                         {"ul", "en"},
                                         {"_dbg", "1"},
                                         {"_et", "1500"},
                                         {"_fv", "1"},
                                         {"_p", random},
                                         {"_s", "1"},
                                         {"_ss", "1"},
                                         {"en", "select"},
                                         {"ep.item", "Globe"},
                                         {"epn.count", "12"},
                                         {"sct", "7"},
                                         {"sid", sessionId},
                                         {"up.app_name", "Orbisle"},
                                         {"up.app_version", "2.5.1234"},
                                         {"upn.screen_count", "3"}}));
    // The project generator gives 0..32767 for both.
    EXPECT_LE(std::stoi(sessionId), 32767);
    EXPECT_LE(std::stoi(random), 32767);
}

TEST_F(Analytics, HitsFollowTheRulesOfTheirKind) {
    struct Case {
        const char* what;
        std::function<void(GoogleAnalytics4&, platform::ManualClock&)> send;
        // An index is needed because one call can send several hits: SendScreenView sends a page
        // view and then a ScreenView event.
        size_t hit;  // which hit to look at, from 0
        Pairs present;
        std::vector<std::string> absent;
    } cases[] = {
        {"the second hit is no longer the first",
         [](GoogleAnalytics4& a, platform::ManualClock&) {
             a.SendEvent("one");
             a.SendEvent("two");
         },
         1, {{"_s", "2"}, {"en", "two"}}, {"_fv", "_ss"}},
        {"a page view carries its location but no parameters",
         [](GoogleAnalytics4& a, platform::ManualClock&) { a.SendHit("page_view", {{"page_location", "Home"}}); },
         0, {{"en", "page_view"}, {"dl", "Home"}, {"dt", "Home"}}, {"sid", "_et", "ep.page_location"}},
        {"the event after a page view is timed from it",
         [](GoogleAnalytics4& a, platform::ManualClock& clock) {
             // This first step must not count: the page view restarts the timing, so the click
             // reports 250 and not 290.
             clock.Advance(40ms);
             a.SendHit("page_view", {{"page_location", "Home"}});
             clock.Advance(250ms);
             a.SendEvent("click");
         },
         1, {{"_et", "250"}, {"dl", "Home"}, {"en", "click"}}, {}},
        {"a screen view is a page view",
         [](GoogleAnalytics4& a, platform::ManualClock&) { a.SendScreenView("Globe"); },
         0, {{"en", "page_view"}, {"dl", "Globe"}, {"dt", "Globe"}}, {"ep.page_location", "ep.page_title"}},
        {"then a ScreenView hit",
         [](GoogleAnalytics4& a, platform::ManualClock&) { a.SendScreenView("Globe"); },
         1,
         {{"en", "ScreenView"}, {"ep.page_location", "Globe"}, {"ep.page_title", "Globe"}, {"dl", "Globe"}, {"dt", "Globe"}},
         {}},
        {"a timing is a number", [](GoogleAnalytics4& a, platform::ManualClock&) { a.SendTiming(1500); }, 0,
         {{"en", "timing"}, {"epn.value", "1500"}}, {"ep.value"}},
        {"a negative timing is text", [](GoogleAnalytics4& a, platform::ManualClock&) { a.SendTiming(-5); }, 0,
         {{"ep.value", "-5"}}, {"epn.value"}},
        {"debug mode is a flag",
         [](GoogleAnalytics4& a, platform::ManualClock&) { a.SendHit("x", {{"debug_mode", "yes"}}); }, 0,
         {{"_dbg", "1"}}, {"ep.debug_mode"}},
        {"an empty property is text",
         [](GoogleAnalytics4& a, platform::ManualClock&) {
             // An empty text is not taken for a number, so the key keeps the "up." prefix.
             a.SetUserProperty("empty", "");
             a.SendEvent("x");
         },
         0, {{"up.empty", ""}}, {"upn.empty"}},
        {"values are percent-encoded",
         [](GoogleAnalytics4& a, platform::ManualClock&) {
             // The two bytes are one accented letter in UTF-8, and each is encoded on its own. The
             // blank after them also ends the second hex escape, which would otherwise take in any
             // hex digit that followed.
             a.SetUserProperty("place", "Caf\xC3\xA9 du Globe");
             a.SendEvent("x");
         },
         0, {{"up.place", "Caf%C3%A9%20du%20Globe"}}, {}},
        {"the heartbeat is a page view repeating the last location",
         [](GoogleAnalytics4& a, platform::ManualClock&) {
             a.SendScreenView("Globe");
             // This event name is turned into a page view. The screen view has already sent hits 0
             // and 1, so it is hit 2.
             a.SendEvent("supportSession");
         },
         2, {{"en", "page_view"}, {"dl", "Globe"}, {"dt", "Globe"}}, {"sid"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The transport and the clock belong to the fixture and outlast a case. Hits left over
        // would shift the indices, and time left over would carry on into the next case.
        m_Transport.requests.clear();
        m_Clock.Set(0ms);
        {
            // The object ends with this scope and sends its "end" hit then. That hit comes last,
            // so the indices hold, but the count is one higher than the calls suggest; hence the
            // check for "greater than" below.
            auto analytics = Make(true);
            c.send(*analytics, m_Clock);
        }
        const auto hits = Hits();
        ASSERT_GT(hits.size(), c.hit);
        // A missing key gives an empty optional, which equals no text, so it fails here instead of
        // passing as an empty value.
        for (const auto& [key, value] : c.present) EXPECT_EQ(QueryValue(hits[c.hit], key), value) << key;
        for (const auto& key : c.absent) EXPECT_FALSE(QueryValue(hits[c.hit], key)) << key;
    }
}

TEST_F(Analytics, PrefixPairsRepeatAndIdentifiersCannotAddPairs) {
    auto analytics = Make(false, "3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    analytics->SetUserLanguage("en");
    analytics->SetUserLanguage("de");
    analytics->SendEvent("x");
    const auto keys = Keys(Hits().at(0));
    // Setting the language twice adds a second "ul" and does not replace the first. Just the
    // leading six keys are compared, as the rest is covered by the first test.
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 6),
              (std::vector<std::string>{"v", "tid", "cid", "seg", "ul", "ul"}));
    EXPECT_EQ(QueryValue(Hits()[0], "cid"), "3F2504E0-4F89-41D3-9A0C-0305E82C3301");

    // An identifier holding the query's own separators stays one value.
    m_Transport.requests.clear();
    SetSetting(L"AnalyticsMeasurementId", L"G-1&en=fake");
    auto odd = Make(false, "a&b=c");
    odd->SendEvent("x");
    // QueryValue returns the text still encoded. Unencoded, the "&" would end the identifier and
    // "en=fake" would become a pair of its own, ahead of the real event name.
    EXPECT_EQ(QueryValue(Hits().at(0), "tid"), "G-1%26en%3Dfake");
    EXPECT_EQ(QueryValue(Hits()[0], "cid"), "a%26b%3Dc");
    EXPECT_EQ(QueryValue(Hits()[0], "en"), "x");
}

TEST_F(Analytics, RequestsArePostsWithTheAnalyticsHeaders) {
    auto analytics = Make();
    // The client is null when no host is set, so this has to hold before it is dereferenced.
    ASSERT_NE(analytics->HttpClient(), nullptr);
    analytics->SetAppName("Orbisle");
    analytics->SetAppVersion("2.5.1234");
    // The list follows the name and version as they are set, while the request's own agent was
    // fixed at construction as "/". The User-Agent line here is therefore the one that carries the
    // product.
    EXPECT_STREQ(analytics->HttpClient()->Headers(),
                 "User-Agent: Orbisle/2.5.1234\n"
                 "Content-Length: 0\n"
                 "Content-Type: text/plain; charset=utf-8\n"
                 "Origin: https://kestrune.example\n"
                 "sec-fetch-site: cross-site\n"
                 "sec-fetch-mode: no-cors\n"
                 "sec-fetch-dest: empty\n"
                 "Connection: close\n");
    analytics->SendEvent("x");
    ASSERT_EQ(m_Transport.requests.size(), 1u);
    const platform::HttpRequest& request = m_Transport.requests[0];
    EXPECT_EQ(request.verb, "POST");
    EXPECT_EQ(request.host, "collect.analytics.test");
    // The default for a host without a port; further down "…:8443" in the setting overrides it.
    EXPECT_EQ(request.port, 443u);
    EXPECT_TRUE(request.secure);
    EXPECT_EQ(request.referrer, "Application");
    EXPECT_EQ(request.body, std::optional<std::string>(""));
    EXPECT_EQ(request.userAgent, "/") << "the agent is taken before the name and version are known";
    EXPECT_EQ(request.headers.front(), "User-Agent: Orbisle/2.5.1234");
    EXPECT_EQ(request.headers.size(), 8u);

    // The settings replace the agent and the origin; an empty origin drops its line.
    SetSetting(L"AnalyticsUserAgent", L"Mozilla/5.0 (X11; Linux x86_64)");
    SetSetting(L"AnalyticsOrigin", std::wstring(1, L'\0'));  // an empty text
    SetSetting(L"AnalyticsHost", L"collect.analytics.test:8443");
    m_Transport.requests.clear();
    // A new object is needed for the changed settings to apply. The first one is still alive, so
    // its "end" hit has not been sent and one request is expected below.
    auto other = Make();
    other->SetAppName("Orbisle");
    other->SendEvent("x");
    const std::string headers = other->HttpClient()->Headers();
    // A configured agent stays in place even though SetAppName is called after it was read.
    EXPECT_EQ(headers.rfind("User-Agent: Mozilla/5.0 (X11; Linux x86_64)\n", 0), 0u) << headers;
    EXPECT_EQ(headers.find("Origin"), std::string::npos) << headers;
    ASSERT_EQ(m_Transport.requests.size(), 1u);
    EXPECT_EQ(m_Transport.requests[0].port, 8443u);
    EXPECT_EQ(m_Transport.requests[0].userAgent, "Mozilla/5.0 (X11; Linux x86_64)");
}

TEST_F(Analytics, TheEndEventLeavesWithTheObject) {
    auto analytics = Make(true);
    analytics->SendScreenView("Globe");
    m_Clock.Advance(90s);
    // Destroying the object sends "end", so the hits have to be read after this line.
    analytics.reset();
    const auto hits = Hits();
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(QueryValue(hits[2], "en"), "end");
    // 90 seconds in milliseconds, counted from the screen view, whose two hits make this one
    // number 3.
    EXPECT_EQ(QueryValue(hits[2], "_et"), "90000");
    EXPECT_EQ(QueryValue(hits[2], "_s"), "3");
}

TEST_F(Analytics, WithoutAHostNothingIsSent) {
    SetSetting(L"AnalyticsHost", L"");
    {
        // The scope makes the destructor run while the host is still empty, so the closing event
        // is covered too.
        auto analytics = Make(true);
        EXPECT_EQ(analytics->HttpClient(), nullptr);
        analytics->SendScreenView("Globe");
    }
    auto key = platform::RegKey::Open(HKEY_LOCAL_MACHINE, L"Software\\Kestrune");
    ASSERT_TRUE(key);
    // A missing value must act like an empty one, so the same is tried again without it.
    ASSERT_TRUE(key->DeleteValue(L"AnalyticsHost"));
    { Make(true)->SendEvent("x"); }
    // Checked once both objects are gone, so that neither their events nor their "end" hits can
    // slip by.
    EXPECT_TRUE(m_Transport.requests.empty());
}

TEST(UrlEncoding, KeepsOnlyTheUnreservedCharacters) {
    EXPECT_EQ(UrlEncode("AZaz09-._~"), "AZaz09-._~");
    // Encoding goes byte by byte, and the byte FF must come out as two digits even where char is
    // signed.
    EXPECT_EQ(UrlEncode(" /?&=%+\x7F\xFF"), "%20%2F%3F%26%3D%25%2B%7F%FF");
    // The length is given because a plain literal would stop at the NUL.
    EXPECT_EQ(UrlEncode(std::string("a\0b", 3)), "a%00b");
    EXPECT_EQ(UrlEncode(""), "");
}

}  // namespace
