// Monitor power, user idle time, the idle power policy, the power source and
// suspending the machine. Each is an interface with the system's answer
// behind it, so tests can put their own in its place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

// The monitor's power state (DPMS).
class MonitorPower {
public:
    virtual ~MonitorPower() = default;
    // False when the state cannot be read at all (no DPMS on the display).
    virtual bool Available() = 0;
    // True when on, false when in standby, suspend or off; empty on failure.
    virtual std::optional<bool> IsOn() = 0;
};

// Time since the last user input and the state of the display's screen saver.
class UserIdle {
public:
    virtual ~UserIdle() = default;
    // Milliseconds since the last input; empty when it cannot be told.
    virtual std::optional<std::uint64_t> IdleMilliseconds() = 0;
    // True while a screen saver (or screen blanking) is active on the display.
    virtual bool ScreenSaverRunning() = 0;
};

// Power actions of the idle policy.
inline constexpr unsigned POWER_ACTION_NONE = 0;
inline constexpr unsigned POWER_ACTION_SLEEP = 2;
inline constexpr unsigned POWER_ACTION_HIBERNATE = 3;

// What the system does when the user is idle, on mains (Ac) and on battery (Dc).
// Timeouts in seconds, 0 = never.
struct PowerPolicy {
    unsigned idleAcAction = POWER_ACTION_NONE, idleDcAction = POWER_ACTION_NONE;
    unsigned idleAcFlags = 0, idleDcFlags = 0;
    unsigned idleAcEventCode = 0, idleDcEventCode = 0;
    unsigned idleTimeoutAc = 0, idleTimeoutDc = 0;
    unsigned videoTimeoutAc = 0, videoTimeoutDc = 0;
};

class PowerPolicySource {
public:
    virtual ~PowerPolicySource() = default;
    // False with an error code when the policy cannot be read.
    virtual bool CurrentPolicy(PowerPolicy* policy, int* error) = 0;
    // 1 on mains, 0 on battery; false with an error code when unknown.
    virtual bool AcLineStatus(unsigned* status, int* error) = 0;
};

// Puts the machine to sleep.
class Suspender {
public:
    virtual ~Suspender() = default;
    // Suspends (or hibernates); false with an error code when it was refused.
    virtual bool Suspend(bool hibernate, int* error) = 0;
};

// DPMS through the X server.
MonitorPower& SystemMonitorPower();
// The MIT screen-saver extension's idle time and state.
UserIdle& SystemUserIdle();
// logind's idle action ("IdleAction", "IdleActionSec") for both columns, the
// DPMS off timeout as the video timeout, and the power supplies below
// /sys/class/power_supply.
PowerPolicySource& SystemPowerPolicy();
// `systemctl suspend` / `systemctl hibernate`.
Suspender& SystemSuspender();

// Reads the idle action from logind's configuration below `configRoot`
// (normally /etc/systemd): logind.conf, then logind.conf.d/*.conf in name
// order, later settings winning. The video timeouts stay 0.
PowerPolicy ReadLogindIdlePolicy(const std::filesystem::path& configRoot);

// Mains status from a power-supply folder (normally /sys/class/power_supply):
// 1 when a mains supply is online or nothing says otherwise, 0 when running
// from a battery.
unsigned ReadAcLineStatus(const std::filesystem::path& supplyRoot);

// Parses a systemd time span ("30min", "1h 30s", "90"); empty when malformed.
std::optional<unsigned> ParseTimeSpanSeconds(const std::string& text);

}  // namespace platform
