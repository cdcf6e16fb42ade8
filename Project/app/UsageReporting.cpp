/*
 * Starts usage reporting for one run of the engine, if an analytics host is configured. The
 * start-up method gathers the build, app name, screen and locale facts, fills one analytics object
 * with them and then sends the first timing and screen view. That object is shared with the
 * wrapper kept in the member, through which later hits go. The system version comes from the
 * kernel release text, parsed strictly from the front, and is left out when it can't be read.
 */
#include "Project/app/UsageReporting.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>

#include "desktop/ClientIdentity.h"
#include "desktop/Text.h"

namespace {

// Reads a run of decimal digits at pos; false when there is none or it is too long for an int.
bool ReadNumber(const std::string& text, size_t& pos, int& value) {
    const size_t start = pos;
    long long number = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        number = number * 10 + (text[pos] - '0');
        // Checked after each digit, so the wide accumulator can't overflow however long the run
        // is; pos then stays on the digit that went too far.
        if (number > 0x7FFFFFFF) return false;
        ++pos;
    }
    value = static_cast<int>(number);
    return pos > start;
}

}  // namespace

std::optional<std::string> OsVersionFromRelease(const std::string& release) {
    int parts[3] = {};
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (pos >= release.size() || release[pos] != '.') return std::nullopt;
            ++pos;
        }
        if (!ReadNumber(release, pos, parts[i])) return std::nullopt;
    }
    // Whatever follows the third number is ignored, so "6.1.0-18-amd64" gives "6.1.0", while "6.1"
    // has already failed at the missing second dot.
    return FormatString("%i.%i.%i", parts[0], parts[1], parts[2]);
}

std::optional<std::string> GetOsVersion() {
    utsname names{};
    if (uname(&names) != 0) return std::nullopt;
    return OsVersionFromRelease(names.release);
}

void CD3DApplication::StartUsageReporting() {
    // Without an analytics host there is nowhere to report to: no client, no identity.
    if (ReadAnalyticsSettings().host.empty()) return;

    const std::string buildHash = GetBuildHash();
    std::string appName = GetAppName();
    for (char& c : appName)
        if (c == ' ') c = '_';
    const std::string appVersion = GetAppVersion();

    bool firstVisit = false;
    const std::string clientId = GetClientGuid(firstVisit);
    if (clientId.empty()) return;
    // Counted only once there is a client id, so a run that can't report doesn't raise the session
    // count.
    const int sessionCount = IncrementSessionCount();
    auto analytics = std::make_shared<GoogleAnalytics4>(clientId, sessionCount, firstVisit, *m_Services.clock);
    m_pAnalytics = std::make_shared<GoogleAnalytics4Client>(analytics);

    analytics->SetAppName(appName);
    // Only the part after the last underscore is appended. Without one, rfind gives npos, and npos
    // + 1 wraps to 0, so the whole hash is used.
    analytics->SetAppVersion(appVersion + "." + buildHash.substr(buildHash.rfind('_') + 1));
    analytics->SetScreenResolution(FormatString("%ux%u", m_nRenderWidth, m_nRenderHeight));
    analytics->SetUserLanguage(GetLanguageCode());

    analytics->SetUserProperty("language", GetLanguageCode());
    if (const auto osVersion = GetOsVersion()) analytics->SetUserProperty("os_version", *osVersion);
    analytics->SetUserProperty("is_wallpaper", m_bWallpaperMode ? "True" : "False");
    analytics->SetUserProperty("screen_count", FormatString("%u", m_nMonitorCount));
    // The count reported above may exceed the monitor array; the loop must not.
    const std::uint32_t monitors = std::min<std::uint32_t>(m_nMonitorCount, std::size(m_Monitors));
    for (std::uint32_t k = 0; k < monitors; ++k) {
        const RECT& rc = m_Monitors[k].rc;
        // The first monitor has no number and the second is "screen_size2".
        const std::string name = k == 0 ? std::string("screen_size") : FormatString("screen_size%i", int(k) + 1);
        analytics->SetUserProperty(name, FormatString("%ix%i", int(rc.right - rc.left), int(rc.bottom - rc.top)));
    }
    const std::string locale = UserLocaleName();
    if (const auto country = LocaleCountry(locale)) analytics->SetUserProperty("country", *country);
    if (const auto language = LocaleLanguage(locale)) analytics->SetUserProperty("os_language", *language);

    analytics->SendTiming(static_cast<int>(TimeMs() - m_nStartTime));
    analytics->SendScreenView(appName + "/" + (m_bWallpaperMode ? "Wallpaper" : "Screensaver"));
    m_fLastAnalyticsHit = static_cast<float>(static_cast<double>(TimeMs()) * 0.001);
}
