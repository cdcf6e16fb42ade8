// Wall-clock time (UTC) as a file time: 100 ns units since 1601-01-01 00:00 UTC.
// The real source is the system clock; tests install a fixed one.
#pragma once

#include <cstdint>

namespace platform {

// 100 ns units from 1601-01-01 to 1970-01-01.
constexpr std::uint64_t kFileTimeUnixEpoch = 116444736000000000ull;

class SystemTimeSource {
public:
    virtual ~SystemTimeSource() = default;
    virtual std::uint64_t FileTimeNow() = 0;
};

// The current time from the installed source, else from the system clock.
std::uint64_t GetSystemTimeAsFileTime();
// Installs a source (nullptr restores the system clock). The caller keeps ownership.
void SetSystemTimeSource(SystemTimeSource* source);

// A source that answers the time it was last set to.
class FixedSystemTime final : public SystemTimeSource {
public:
    explicit FixedSystemTime(std::uint64_t fileTime = kFileTimeUnixEpoch) : m_FileTime(fileTime) {}
    std::uint64_t FileTimeNow() override { return m_FileTime; }
    void Set(std::uint64_t fileTime) { m_FileTime = fileTime; }

private:
    std::uint64_t m_FileTime;
};

}  // namespace platform
