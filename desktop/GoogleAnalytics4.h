// Anonymous usage reports in the measurement protocol of the analytics
// service: every report (a hit) is one HTTPS POST whose whole content is the
// query string of "/g/collect?". Hits are fire-and-forget: nothing is read
// back, retried or queued.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "desktop/AsyncHttpClient.h"
#include "platform/Clock.h"

// Where and as what this installation reports; values under
// HKEY_LOCAL_MACHINE\Software\Kestrune, each with its default when absent.
struct AnalyticsSettings {
    std::string host;           // "AnalyticsHost", may carry ":port"; default empty: nothing is sent
    std::string measurementId;  // "AnalyticsMeasurementId"; default empty
    std::string origin;         // "AnalyticsOrigin"; default "https://kestrune.example"; empty: no Origin line
    std::string userAgent;      // "AnalyticsUserAgent"; default empty: the application's name "/" version
};
AnalyticsSettings ReadAnalyticsSettings();

// Percent-encodes every byte but ASCII letters, digits and "-._~".
std::string UrlEncode(const std::string& text);

class GoogleAnalytics4 {
public:
    // Reads the analytics settings; without a host no HTTP client is made and
    // hits go nowhere. The clock stands for the system's millisecond timer.
    GoogleAnalytics4(std::string clientId, int sessionCount, bool firstVisit,
                     const platform::Clock& clock = platform::SystemClock());
    // Sends the event "end". Its request leaves on its own after the client is gone.
    virtual ~GoogleAnalytics4();
    GoogleAnalytics4(const GoogleAnalytics4&) = delete;
    GoogleAnalytics4& operator=(const GoogleAnalytics4&) = delete;

    void SetAppName(const std::string& name);
    void SetAppVersion(const std::string& version);
    void SetScreenResolution(const std::string& text);
    void SetUserLanguage(const std::string& text);
    void SetUserProperty(const std::string& name, const std::string& value);

    // One hit; "supportSession" goes as "page_view".
    void SendEvent(const std::string& name);
    // Two hits: "page_view", then "ScreenView", both with the name as page location and title.
    void SendScreenView(const std::string& name);
    // The event "timing" with the parameter value.
    void SendTiming(int value);
    // Builds and posts one hit: the general form of the three above.
    void SendHit(const std::string& eventName, std::map<std::string, std::string> parameters);

    // The HTTP client hits go through; null without an analytics host.
    CAsyncHttpClient* HttpClient() const { return m_pHttpClient.get(); }

private:
    void UpdateRequestHeaders();
    std::string GetUserAgent() const;
    std::uint32_t TimeMs() const;

    std::unique_ptr<CAsyncHttpClient> m_pHttpClient;
    std::string m_strClientId;
    std::string m_strQueryPrefix;
    std::string m_strScreenResolution;
    std::string m_strUserLanguage;
    std::string m_strAppVersion;
    std::string m_strAppName;
    std::uint32_t m_nLastHitTime = 0;
    std::string m_strPageLocation;
    int m_nSessionCount = 0;
    int m_nSessionId = 0;
    int m_nHitCount = 0;
    bool m_bFirstVisit = false;
    std::map<std::string, std::string> m_UserProperties;

    const platform::Clock& m_Clock;
    AnalyticsSettings m_Settings;
};
