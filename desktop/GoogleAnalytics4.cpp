/*
 * Turns program events into analytics hits and posts each as one query string. The constructor
 * reads the settings and builds the prefix that starts every query; the setters then add to that
 * prefix, to the user properties or to the request headers, so they affect only hits sent
 * afterwards. The event, screen and timing calls all end in SendHit, which merges session
 * counters, parameters and user properties into sorted pairs and hands the query to the HTTP
 * client. Without a configured host there is no client, yet the session state advances just the
 * same.
 */
#include "desktop/GoogleAnalytics4.h"

#include <chrono>

#include "desktop/RegistryUtils.h"
#include "desktop/SystemInfo.h"
#include "desktop/Text.h"

namespace {

constexpr const wchar_t* kMakerKey = L"Software\\Kestrune";
constexpr const char* kDefaultOrigin = "https://kestrune.example";

// The setting's text, or the default when it is absent.
std::string ReadSetting(const wchar_t* name, const char* defaultValue) {
    std::wstring value;
    if (ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, value, true) == S_OK) return WideToUtf8(value);
    return defaultValue;
}

// Property and parameter values made of digits only go as numbers.
bool IsNumberValue(const std::string& value) { return IsAllDigits(value); }

}  // namespace

AnalyticsSettings ReadAnalyticsSettings() {
    AnalyticsSettings settings;
    settings.host = ReadSetting(L"AnalyticsHost", "");
    settings.measurementId = ReadSetting(L"AnalyticsMeasurementId", "");
    settings.origin = ReadSetting(L"AnalyticsOrigin", kDefaultOrigin);
    settings.userAgent = ReadSetting(L"AnalyticsUserAgent", "");
    return settings;
}

std::string UrlEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    // Unsigned, so that bytes from 0x80 up give a table index of 8 to 15 and not a negative one.
    // Each byte is encoded by itself: a space (0x20) becomes "%20", the UTF-8 bytes C3 A9 become
    // "%C3%A9".
    for (unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0x0F];
        }
    }
    return encoded;
}

// clientId is moved into its member, so the body must read m_strClientId and not the parameter.
GoogleAnalytics4::GoogleAnalytics4(std::string clientId, int sessionCount, bool firstVisit,
                                   const platform::Clock& clock)
    : m_strClientId(std::move(clientId)), m_Clock(clock), m_Settings(ReadAnalyticsSettings()) {
    // Name and version are still empty here: the agent falls back to "/".
    if (!m_Settings.host.empty())
        m_pHttpClient = std::make_unique<CAsyncHttpClient>(m_Settings.host.c_str(), true, GetUserAgent());
    // The identifiers come from settings and the registry: encoded, so they
    // cannot add pairs of their own to the query.
    m_strQueryPrefix = "v=2&tid=" + UrlEncode(m_Settings.measurementId) + "&cid=" + UrlEncode(m_strClientId) + "&seg=1";
    m_strAppName = "undefined";
    m_nSessionCount = sessionCount;
    // Drawn once per object: every hit that carries "sid" gives the same number.
    m_nSessionId = RandomInRange(0, 1000000000);
    m_nHitCount = 0;
    m_bFirstVisit = firstVisit;
    // The first hit's engagement time counts from here.
    m_nLastHitTime = TimeMs();
}

// The members are still alive while this body runs, so the last hit can use the client and the
// counters. The clock is held by reference and must outlive this object.
GoogleAnalytics4::~GoogleAnalytics4() { SendEvent("end"); }

std::uint32_t GoogleAnalytics4::TimeMs() const {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(m_Clock.Now()).count();
    // The cut to 32 bits wraps about every 49.7 days, so only differences of these values mean
    // anything.
    return static_cast<std::uint32_t>(now);
}

// The name serves twice, as a user property and in the fallback user agent, so the headers are
// built anew.
void GoogleAnalytics4::SetAppName(const std::string& name) {
    m_strAppName = name;
    SetUserProperty("app_name", name);
    UpdateRequestHeaders();
}

void GoogleAnalytics4::SetAppVersion(const std::string& version) {
    m_strAppVersion = version;
    SetUserProperty("app_version", version);
    UpdateRequestHeaders();
}

void GoogleAnalytics4::SetScreenResolution(const std::string& text) {
    m_strScreenResolution = text;
    m_strQueryPrefix += "&sr=" + text;
}

void GoogleAnalytics4::SetUserLanguage(const std::string& text) {
    m_strUserLanguage = text;
    m_strQueryPrefix += "&ul=" + text;
}

void GoogleAnalytics4::SetUserProperty(const std::string& name, const std::string& value) {
    m_UserProperties[name] = value;
}

void GoogleAnalytics4::SendEvent(const std::string& name) {
    // The engine's heartbeat keeps the session alive as a page view.
    SendHit(name == "supportSession" ? "page_view" : name, {});
}

void GoogleAnalytics4::SendScreenView(const std::string& name) {
    const std::map<std::string, std::string> parameters = {{"page_location", name}, {"page_title", name}};
    SendHit("page_view", parameters);
    SendHit("ScreenView", parameters);
}

void GoogleAnalytics4::SendTiming(int value) { SendHit("timing", {{"value", std::to_string(value)}}); }

// Takes the parameters by value because it adds two of its own, which replace any the caller
// passed under the same names.
void GoogleAnalytics4::SendHit(const std::string& eventName, std::map<std::string, std::string> parameters) {
    const std::uint32_t now = TimeMs();
    parameters["session_id"] = std::to_string(m_nSessionId);
    // Unsigned subtraction stays right across the wrap of TimeMs: from 4294967290 to 5 gives 11
    // milliseconds.
    parameters["engagement_time_msec"] = std::to_string(static_cast<std::uint32_t>(now - m_nLastHitTime));
    m_nLastHitTime = now;

    std::map<std::string, std::string> pairs;
    if (m_bFirstVisit) {
        pairs["_fv"] = "1";
        m_bFirstVisit = false;
    }
    // The first hit marks the session start and gets number 1; "_s" then runs 2, 3 and so on.
    if (m_nHitCount == 0) {
        pairs["_ss"] = "1";
        m_nHitCount = 1;
    } else {
        ++m_nHitCount;
    }
    pairs["sct"] = std::to_string(m_nSessionCount);
    pairs["_s"] = std::to_string(m_nHitCount);
    pairs["_p"] = std::to_string(RandomInRange(0, 2147483647));
    pairs["en"] = eventName;

    if (eventName == "page_view") {
        // A page view carries its location and nothing else of its parameters.
        const auto location = parameters.find("page_location");
        // Remembered beyond this hit: later hits repeat this location until another page view
        // replaces it. A page view without one, such as the heartbeat, keeps the former.
        if (location != parameters.end()) m_strPageLocation = location->second;
    } else {
        // Known names map to short keys, the others keep their name behind a prefix:
        // SendTiming(250) gives "epn.value=250".
        for (const auto& [name, value] : parameters) {
            if (name == "engagement_time_msec")
                pairs["_et"] = value;
            else if (name == "session_id")
                pairs["sid"] = value;
            else if (name == "debug_mode")
                pairs["_dbg"] = "1";
            else
                pairs[(IsNumberValue(value) ? "epn." : "ep.") + name] = value;
        }
    }
    if (!m_strPageLocation.empty()) {
        pairs["dl"] = m_strPageLocation;
        pairs["dt"] = m_strPageLocation;
    }
    // An "app_version" of "1.2" holds a dot and goes as "up.app_version"; "12" would go under
    // "upn.".
    for (const auto& [name, value] : m_UserProperties) pairs[(IsNumberValue(value) ? "upn." : "up.") + name] = value;

    std::string query = m_strQueryPrefix;
    // Each pair brings its own "&", which fits because the prefix already starts with "v=2".
    for (const auto& [key, value] : pairs) query += "&" + key + "=" + UrlEncode(value);
    if (m_pHttpClient) m_pHttpClient->Post(("/g/collect?" + query).c_str(), "", "Application");
}

void GoogleAnalytics4::UpdateRequestHeaders() {
    std::string text = "User-Agent: " + GetUserAgent() + "\n";
    // Matches the empty body that SendHit posts.
    text += "Content-Length: 0\n";
    text += "Content-Type: text/plain; charset=utf-8\n";
    if (!m_Settings.origin.empty()) text += "Origin: " + m_Settings.origin + "\n";
    text += "sec-fetch-site: cross-site\n";
    text += "sec-fetch-mode: no-cors\n";
    text += "sec-fetch-dest: empty\n";
    text += "Connection: close\n";
    if (m_pHttpClient) m_pHttpClient->SetHeaders(text.c_str());
}

std::string GoogleAnalytics4::GetUserAgent() const {
    if (!m_Settings.userAgent.empty()) return m_Settings.userAgent;
    return m_strAppName + "/" + m_strAppVersion;
}
