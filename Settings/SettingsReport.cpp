// The settings dialog's usage report: one anonymous report when the dialog
// opens, one event when the user visits the maker's web site.
#include <algorithm>
#include <cerrno>

#include "Settings/SettingsDlgBase.h"
#include "desktop/ClientIdentity.h"
#include "desktop/GoogleAnalytics4.h"
#include "desktop/Localization.h"
#include "desktop/RegistryUtils.h"
#include "desktop/Text.h"
#include "desktop/UserLocale.h"
#include "platform/Process.h"

namespace {

constexpr const char* kAppName = "Orbisle";
constexpr const char* kAppVersion = "1.0.3";
constexpr const char* kWebsiteQuery = "?source=orbisle&url=settings_more";
constexpr const wchar_t* kMakerKey = L"Software\\Kestrune";

// The sites of the maker by language: the store's value, then its default.
struct Website {
    const wchar_t* language;
    const wchar_t* valueName;
    const char* defaultAddress;
};
constexpr Website kWebsites[] = {
    {L"de", L"WebsiteAddressDe", "https://kestrune.example/de/"},
    {L"fr", L"WebsiteAddressFr", "https://kestrune.example/fr/"},
    {L"ru", L"WebsiteAddressRu", "https://kestrune.example/ru/"},
    {L"", L"WebsiteAddress", "https://kestrune.example/"},
};

// Only web addresses go to the browser: anything else in the store (a file,
// an option for the opener) is not opened.
bool IsWebAddress(const std::string& address) {
    return address.rfind("https://", 0) == 0 || address.rfind("http://", 0) == 0;
}

std::string SizeText(const platform::RECT& rect) {
    return FormatString("%ix%i", static_cast<int>(rect.right - rect.left), static_cast<int>(rect.bottom - rect.top));
}

}  // namespace

std::string WebsiteAddress(const std::wstring& languageTag) {
    const Website* site = std::find_if(std::begin(kWebsites), std::end(kWebsites) - 1,
                                       [&](const Website& w) { return languageTag == w.language; });
    std::wstring stored;
    if (ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, site->valueName, stored, true) == S_OK &&
        IsWebAddress(WideToUtf8(stored)))
        return WideToUtf8(stored);
    return site->defaultAddress;
}

void CSettingsDlgBase::SendStartupReport() {
    // Without an analytics host there is nowhere to report to: no client and
    // no identity, as in the engine program.
    if (ReadAnalyticsSettings().host.empty()) return;
    bool firstVisit = false;
    const std::string clientId = GetClientGuid(firstVisit);
    if (clientId.empty()) return;
    m_pAnalytics = std::make_shared<GoogleAnalytics4>(clientId, IncrementSessionCount(), firstVisit);

    std::string appName = kAppName;
    std::replace(appName.begin(), appName.end(), ' ', '_');
    m_pAnalytics->SetAppName(appName);
    m_pAnalytics->SetAppVersion(kAppVersion);

    // The primary monitor sits at the desktop's origin.
    platform::RECT primary{};
    for (std::uint32_t i = 0; i < m_nMonitorCount; ++i)
        if (m_Monitors[i].rect.left == 0 && m_Monitors[i].rect.top == 0) {
            primary = m_Monitors[i].rect;
            break;
        }
    m_pAnalytics->SetScreenResolution(FormatString("%ux%u", static_cast<unsigned>(primary.right - primary.left),
                                                   static_cast<unsigned>(primary.bottom - primary.top)));
    const std::string language = WideToUtf8(SelectLanguage());
    m_pAnalytics->SetUserLanguage(language);

    m_pAnalytics->SetUserProperty("language", language);
    OsVersionInfo version;
    if (GetOsVersion(&version))
        m_pAnalytics->SetUserProperty("os_version", FormatString("%i.%i.%i", static_cast<int>(version.majorVersion),
                                                                 static_cast<int>(version.minorVersion),
                                                                 static_cast<int>(version.buildNumber)));
    m_pAnalytics->SetUserProperty("screen_count", FormatString("%u", m_nMonitorCount));
    for (std::uint32_t i = 0; i < m_nMonitorCount; ++i) {
        const std::string name = i == 0 ? std::string("screen_size") : FormatString("screen_size%i", static_cast<int>(i) + 1);
        m_pAnalytics->SetUserProperty(name, SizeText(m_Monitors[i].rect));
    }
    const std::string locale = UserLocaleName();
    if (const auto country = LocaleCountry(locale)) m_pAnalytics->SetUserProperty("country", *country);
    if (const auto osLanguage = LocaleLanguage(locale)) m_pAnalytics->SetUserProperty("os_language", *osLanguage);

    m_pAnalytics->SendScreenView(FormatString("%s/%s", appName.c_str(), "Settings"));
}

void CSettingsDlgBase::OnVisitWebsite() {
    if (m_pAnalytics) m_pAnalytics->SendEvent("VisitWebsiteClicked");
    const CLocalization* localization = CLocalization::GetInstance();
    const std::wstring tag = localization ? localization->GetLanguageTag() : std::wstring(L"en");
    OpenWebAddress(WebsiteAddress(tag) + kWebsiteQuery);
}

void CSettingsDlgBase::OpenWebAddress(const std::string& address) {
    // Openers that ended earlier are reaped here; the dialog stays open.
    std::erase_if(m_BrowserOpeners, [](int pid) {
        errno = 0;
        return platform::WaitForProcess(pid, false).has_value() || errno != 0;
    });
    platform::ProcessOptions options;
    options.searchPath = true;
    const int pid = platform::StartProcess("xdg-open", {address}, options);
    if (pid > 0) m_BrowserOpeners.push_back(pid);
}
