/*
 * Answers the power interfaces from the running system: monitor state and idle time come from the
 * X connection, the idle policy from logind's configuration plus the DPMS timeouts, the power
 * source from sysfs, and suspending goes through systemctl. The classes stay private to the file
 * and are reached through the System... functions at the end, which hand out one shared object
 * each. The readers of configuration and sysfs take their folder as an argument and need no
 * display.
 */
#include "platform/Power.h"

#include "platform/Process.h"
#include "platform/XConnection.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <map>
#include <string>
#include <vector>


namespace platform {
namespace {

class DpmsMonitorPower final : public MonitorPower {
public:
    bool Available() override {
        ::Display* display = x11::Connection();
        int eventBase = 0, errorBase = 0;
        // The extension must be queried first; a server may have it while the display itself
        // cannot do DPMS.
        return display && DPMSQueryExtension(display, &eventBase, &errorBase) && DPMSCapable(display);
    }
    std::optional<bool> IsOn() override {
        if (!Available()) return std::nullopt;
        CARD16 level = 0;
        BOOL enabled = False;
        if (!DPMSInfo(x11::Connection(), &level, &enabled)) return std::nullopt;
        // The level counts only while DPMS is enabled; with it disabled the monitor is taken to be
        // on.
        return !enabled || level == DPMSModeOn;
    }
};

class XssUserIdle final : public UserIdle {
public:
    std::optional<std::uint64_t> IdleMilliseconds() override {
        XScreenSaverInfo info{};
        if (!Query(&info)) return std::nullopt;
        return static_cast<std::uint64_t>(info.idle);
    }
    bool ScreenSaverRunning() override {
        XScreenSaverInfo info{};
        return Query(&info) && info.state == ScreenSaverOn;
    }

private:
    // Both public methods go through here, so a missing display or extension gives an empty idle
    // time and a screen saver that is not running.
    static bool Query(XScreenSaverInfo* info) {
        ::Display* display = x11::Connection();
        int eventBase = 0, errorBase = 0;
        if (!display || !XScreenSaverQueryExtension(display, &eventBase, &errorBase)) return false;
        return XScreenSaverQueryInfo(display, DefaultRootWindow(display), info) != 0;
    }
};

class SystemPolicy final : public PowerPolicySource {
public:
    // Starts from the logind policy, whose video timeouts are 0, and fills those in only when DPMS
    // is enabled and readable. An off timeout of 0 means DPMS never switches off, which matches
    // PowerPolicy's 0 for never. It returns true in every case, so missing sources show up as
    // defaults.
    bool CurrentPolicy(PowerPolicy* policy, int* /*error*/) override {
        *policy = ReadLogindIdlePolicy("/etc/systemd");
        ::Display* display = x11::Connection();
        int eventBase = 0, errorBase = 0;
        if (display && DPMSQueryExtension(display, &eventBase, &errorBase) && DPMSCapable(display)) {
            CARD16 standby = 0, suspend = 0, off = 0, level = 0;
            BOOL enabled = False;
            if (DPMSInfo(display, &level, &enabled) && enabled && DPMSGetTimeouts(display, &standby, &suspend, &off))
                policy->videoTimeoutAc = policy->videoTimeoutDc = off;
        }
        return true;
    }
    bool AcLineStatus(unsigned* status, int* /*error*/) override {
        *status = ReadAcLineStatus("/sys/class/power_supply");
        return true;
    }
};

class SystemctlSuspender final : public Suspender {
public:
    bool Suspend(bool hibernate, int* error) override {
        ProcessOptions options;
        options.searchPath = true;
        const int child = StartProcess("systemctl", {hibernate ? "hibernate" : "suspend"}, options);
        // Waits for systemctl to end, because its exit status is what tells whether the request
        // was accepted.
        const std::optional<int> waited = child > 0 ? WaitForProcess(child) : std::nullopt;
        if (!waited) {
            if (error) *error = errno;
            return false;
        }
        const int status = *waited;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
        // The error is systemctl's own exit code when it ended normally, and EINTR when a signal
        // ended it.
        if (error) *error = WIFEXITED(status) ? WEXITSTATUS(status) : EINTR;
        return false;
    }
};

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Merges the [Login] settings of one file into the map. Keys already there are overwritten, so the
// order of the calls decides which file wins; a file that cannot be opened changes nothing.
void ReadLoginSection(const std::filesystem::path& file, std::map<std::string, std::string>* values) {
    std::ifstream in(file);
    if (!in) return;
    std::string line;
    bool inLogin = false;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[') {
            // Any other section header switches reading off again until the next [Login].
            inLogin = line == "[Login]";
            continue;
        }
        if (!inLogin) continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        (*values)[Trim(line.substr(0, equals))] = Trim(line.substr(equals + 1));
    }
}

std::string ReadFirstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    // A file that cannot be read leaves the line empty, which matches none of the values the
    // caller compares with.
    std::getline(in, line);
    return Trim(line);
}

}  // namespace

// Adds up pairs of number and unit, with or without spaces between them: "1h 30s" gives 3600 + 30
// = 3630, and "90" uses the empty unit for 90 seconds. Fractions are refused: in "1.5h" the 1 is
// read as seconds, then the '.' is no digit.
std::optional<unsigned> ParseTimeSpanSeconds(const std::string& text) {
    static const std::map<std::string, double> units = {
        {"", 1}, {"s", 1}, {"sec", 1}, {"second", 1}, {"seconds", 1},
        {"ms", 0.001}, {"msec", 0.001}, {"m", 60}, {"min", 60}, {"minute", 60}, {"minutes", 60},
        {"h", 3600}, {"hr", 3600}, {"hour", 3600}, {"hours", 3600},
        {"d", 86400}, {"day", 86400}, {"days", 86400}, {"w", 604800}, {"week", 604800}, {"weeks", 604800}};
    double total = 0;
    std::size_t i = 0;
    bool any = false;
    const std::string trimmed = Trim(text);
    // No limit is expressed as 0, the value PowerPolicy uses for never.
    if (trimmed == "infinity") return 0u;
    while (i < trimmed.size()) {
        while (i < trimmed.size() && std::isspace(static_cast<unsigned char>(trimmed[i]))) ++i;
        if (i >= trimmed.size()) break;
        std::size_t start = i;
        while (i < trimmed.size() && std::isdigit(static_cast<unsigned char>(trimmed[i]))) ++i;
        // At most nine digits a number, so the conversion cannot fail.
        if (start == i || i - start > 9) return std::nullopt;
        const double number = std::stod(trimmed.substr(start, i - start));
        while (i < trimmed.size() && std::isspace(static_cast<unsigned char>(trimmed[i]))) ++i;
        start = i;
        while (i < trimmed.size() && std::isalpha(static_cast<unsigned char>(trimmed[i]))) ++i;
        auto unit = units.find(trimmed.substr(start, i - start));
        if (unit == units.end()) return std::nullopt;
        total += number * unit->second;
        any = true;
    }
    // Checked before the cast, since converting a double beyond the range of unsigned is
    // undefined; text with no number at all is refused here too.
    if (!any || total > 4294967295.0) return std::nullopt;
    return static_cast<unsigned>(total);
}

PowerPolicy ReadLogindIdlePolicy(const std::filesystem::path& configRoot) {
    std::map<std::string, std::string> values;
    ReadLoginSection(configRoot / "logind.conf", &values);
    std::vector<std::filesystem::path> dropIns;
    std::error_code ec;
    // With the error code passed, a missing folder yields no entries instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(configRoot / "logind.conf.d", ec))
        if (entry.path().extension() == ".conf") dropIns.push_back(entry.path());
    // Directory order is unspecified; sorting makes "20-b.conf" override "10-a.conf" every time.
    std::sort(dropIns.begin(), dropIns.end());
    for (const auto& file : dropIns) ReadLoginSection(file, &values);

    PowerPolicy policy;
    const std::string action = values.count("IdleAction") ? values["IdleAction"] : "ignore";
    unsigned code = POWER_ACTION_NONE;
    if (action == "suspend" || action == "hybrid-sleep" || action == "suspend-then-hibernate" || action == "sleep")
        code = POWER_ACTION_SLEEP;
    else if (action == "hibernate")
        code = POWER_ACTION_HIBERNATE;
    // Actions without a code here, such as "lock", end up as no action, with the timeouts left at
    // 0.
    if (code == POWER_ACTION_NONE) return policy;
    std::optional<unsigned> timeout = 1800;  // logind's default of 30 min
    if (values.count("IdleActionSec")) timeout = ParseTimeSpanSeconds(values["IdleActionSec"]);
    // A time span that cannot be parsed drops the action as well, rather than pairing it with a
    // guessed timeout.
    if (!timeout) return policy;
    policy.idleAcAction = policy.idleDcAction = code;
    policy.idleTimeoutAc = policy.idleTimeoutDc = *timeout;
    return policy;
}

// An online mains or USB supply settles it as 1, even while a battery reports discharging. Without
// one, a battery next to an offline supply gives 0, and so does a lone battery that is
// discharging; a lone battery in another state, such as "Full", gives 1. A machine with no
// battery, or an unreadable folder, counts as on mains.
unsigned ReadAcLineStatus(const std::filesystem::path& supplyRoot) {
    bool batterySeen = false, mainsSeen = false, mainsOnline = false, discharging = false;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(supplyRoot, ec)) {
        const std::string type = ReadFirstLine(entry.path() / "type");
        if (type == "Battery") {
            batterySeen = true;
            if (ReadFirstLine(entry.path() / "status") == "Discharging") discharging = true;
        } else if (type == "Mains" || type == "USB" || type == "USB_C" || type == "USB_PD") {
            mainsSeen = true;
            if (ReadFirstLine(entry.path() / "online") == "1") mainsOnline = true;
        }
    }
    if (mainsOnline || !batterySeen) return 1;
    return (mainsSeen || discharging) ? 0 : 1;
}

// The object is made on the first call and lives until the program ends, so callers may keep the
// reference but must not delete it; the three functions below work the same way.
MonitorPower& SystemMonitorPower() {
    static DpmsMonitorPower power;
    return power;
}

UserIdle& SystemUserIdle() {
    static XssUserIdle idle;
    return idle;
}

PowerPolicySource& SystemPowerPolicy() {
    static SystemPolicy policy;
    return policy;
}

Suspender& SystemSuspender() {
    static SystemctlSuspender suspender;
    return suspender;
}

}  // namespace platform
