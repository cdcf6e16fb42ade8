/*
 * Checks how the power code reads time spans, the idle policy of logind and the state of the power
 * supplies. The readers take the folder to look in as an argument, so each test builds a small
 * tree of files in a temporary folder and compares the result.
 */
#include "platform/Power.h"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// A number without a unit counts as seconds, and parts add up: "1h 30min" is 3600 + 1800 = 5400.
// "infinity" gives 0, while text that does not parse gives no value at all. 99999999999 is refused
// as it does not fit a 32-bit unsigned, which ends at 4294967295.
TEST(Power, TimeSpansParseLikeSystemd) {
    struct Case {
        const char* text;
        std::optional<unsigned> seconds;
    } cases[] = {
        {"90", 90u},        {"90s", 90u},       {"30min", 1800u}, {"1h 30min", 5400u}, {"2 h", 7200u},
        {"1d", 86400u},     {"infinity", 0u},   {"", std::nullopt}, {"abc", std::nullopt},
        {"10 parsecs", std::nullopt}, {"-5", std::nullopt}, {"99999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::ParseTimeSpanSeconds(c.text), c.seconds) << c.text;
}

TEST(Power, IdlePolicyComesFromLogindWithDropInsWinning) {
    TempDir dir;
    // No configuration: logind ignores idleness.
    platform::PowerPolicy none = platform::ReadLogindIdlePolicy(dir.Path());
    EXPECT_EQ(none.idleTimeoutAc, 0u);
    EXPECT_EQ(none.idleAcAction, platform::POWER_ACTION_NONE);

    // The commented line must not count, or the action would be hibernate.
    WriteFile(dir.Path() / "logind.conf", "[Login]\n#IdleAction=hibernate\nIdleAction=suspend\n");
    platform::PowerPolicy defaults = platform::ReadLogindIdlePolicy(dir.Path());
    EXPECT_EQ(defaults.idleAcAction, platform::POWER_ACTION_SLEEP);
    EXPECT_EQ(defaults.idleTimeoutAc, 1800u);  // logind's default span
    EXPECT_EQ(defaults.idleTimeoutDc, 1800u);

    // Sets only the span; the action still comes from the main file until the next drop-in changes
    // it.
    WriteFile(dir.Path() / "logind.conf.d" / "10-a.conf", "[Login]\nIdleActionSec=10min\n");
    // The one hour stands under another section and is passed over, so the span stays at 10 * 60 =
    // 600.
    WriteFile(dir.Path() / "logind.conf.d" / "20-b.conf", "[Other]\nIdleActionSec=1h\n[Login]\nIdleAction=hibernate\n");
    // Only names ending in .conf count. If this one were read, its "ignore" would come last and
    // win over hibernate.
    WriteFile(dir.Path() / "logind.conf.d" / "30-c.txt", "[Login]\nIdleAction=ignore\n");
    platform::PowerPolicy dropIns = platform::ReadLogindIdlePolicy(dir.Path());
    EXPECT_EQ(dropIns.idleAcAction, platform::POWER_ACTION_HIBERNATE);
    EXPECT_EQ(dropIns.idleTimeoutAc, 600u);

    // Comes after 10-a.conf, so the bad span replaces the 600 with 0 and falls back neither to it
    // nor to the default 1800.
    WriteFile(dir.Path() / "logind.conf.d" / "40-bad.conf", "[Login]\nIdleActionSec=soon\n");
    EXPECT_EQ(platform::ReadLogindIdlePolicy(dir.Path()).idleTimeoutAc, 0u) << "a malformed span arms nothing";
}

TEST(Power, AcLineStatusFollowsThePowerSupplies) {
    struct Supply {
        const char* name;
        const char* type;
        const char* online;  // nullptr: no such file
        const char* status;
    };
    // Expected is 1 on mains and 0 on battery. A supply that is online outweighs a discharging
    // battery; with none online, a discharging battery gives 0, and a full one or none at all
    // gives 1.
    struct Case {
        const char* label;
        std::vector<Supply> supplies;
        unsigned expected;
    } cases[] = {
        {"desktop without supplies", {}, 1},
        {"laptop on mains", {{"AC", "Mains", "1", nullptr}, {"BAT0", "Battery", nullptr, "Charging"}}, 1},
        {"laptop on battery", {{"AC", "Mains", "0", nullptr}, {"BAT0", "Battery", nullptr, "Discharging"}}, 0},
        {"battery only, discharging", {{"BAT0", "Battery", nullptr, "Discharging"}}, 0},
        {"battery only, full", {{"BAT0", "Battery", nullptr, "Full"}}, 1},
        {"USB-C supply without battery", {{"ucsi", "USB", "0", nullptr}}, 1},
        {"mouse battery beside mains", {{"AC", "Mains", "1", nullptr}, {"hid", "Battery", nullptr, "Discharging"}}, 1},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case, so no supply of the case before is left in it.
        TempDir dir;
        for (const Supply& s : c.supplies) {
            WriteFile(dir.Path() / s.name / "type", std::string(s.type) + "\n");
            if (s.online) WriteFile(dir.Path() / s.name / "online", std::string(s.online) + "\n");
            if (s.status) WriteFile(dir.Path() / s.name / "status", std::string(s.status) + "\n");
        }
        EXPECT_EQ(platform::ReadAcLineStatus(dir.Path()), c.expected) << c.label;
    }
    // A folder that does not exist counts like a desktop without supplies.
    EXPECT_EQ(platform::ReadAcLineStatus("/nonexistent/power_supply"), 1u);
}

}  // namespace
