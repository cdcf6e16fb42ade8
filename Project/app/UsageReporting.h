// The engine's usage reporting: the analytics client as the main loop drives
// it, and the texts the start-up report takes from the system.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Project/app/D3DApplication.h"
#include "desktop/GoogleAnalytics4.h"
#include "desktop/UserLocale.h"

// The main loop's view of the analytics client (which has no base class of
// its own): forwards the heartbeat's screen views and events to it.
class GoogleAnalytics4Client : public AnalyticsClient {
public:
    explicit GoogleAnalytics4Client(std::shared_ptr<GoogleAnalytics4> analytics) : m_pAnalytics(std::move(analytics)) {}
    void SendScreenView(const std::string& screenName) override { m_pAnalytics->SendScreenView(screenName); }
    void SendEvent(const std::string& name) override { m_pAnalytics->SendEvent(name); }
    GoogleAnalytics4& Analytics() const { return *m_pAnalytics; }

private:
    std::shared_ptr<GoogleAnalytics4> m_pAnalytics;
};

// "major.minor.patch" from a kernel release such as "6.1.0-18-amd64";
// nothing when it does not start with three dot-separated numbers.
std::optional<std::string> OsVersionFromRelease(const std::string& release);
// The running kernel's version as above.
std::optional<std::string> GetOsVersion();
