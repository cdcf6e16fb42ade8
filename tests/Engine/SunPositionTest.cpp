/*
 * Checks the chain that leads from the system clock to the point on Earth with the Sun overhead. A
 * file time becomes a Julian day, the day gives the Sun's right ascension and declination, and
 * subtracting sidereal time turns these into longitude and latitude. Two inputs are shared by the
 * whole process, the clock and a time offset in days, so tests that alter them do so through
 * scoped objects that put the old state back. Angles are in degrees, and geographic longitudes are
 * not folded into half a turn.
 */
#include "Engine/SunPosition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <utility>

#include "TimeHelpers.h"

using astronomy_test::FileTimeOf;
using astronomy_test::ScopedSystemTime;

namespace {

// One arc second in degrees, used to write tolerances in the unit that published positions use.
constexpr double kArcSecond = 1.0 / 3600.0;

// Restores the process-wide time offset.
class ScopedTimeOffset {
public:
    // The accessor returns a reference, so assigning to the call changes the shared value itself.
    // The old value is saved in the initialiser list, before the body overwrites it.
    explicit ScopedTimeOffset(double days) : m_Saved(GetTimeOffset()) { GetTimeOffset() = days; }
    ~ScopedTimeOffset() { GetTimeOffset() = m_Saved; }

private:
    double m_Saved;
};

// Angle difference folded into (-180, 180].
double AngleDifference(double a, double b) {
    // fmod keeps the sign of its first argument and stays within one turn, so a single correction
    // is enough: -350 becomes 10, and exactly -180 becomes 180. Without the fold, two longitudes a
    // whole turn apart would look different.
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d <= -180.0) d += 360.0;
    return d;
}

struct SubSolar {
    float latitude;
    float longitude;
};

// The clock is replaced only for the duration of the call. The extra days are passed on as an
// argument and leave the shared offset alone.
SubSolar SubSolarAt(std::uint64_t fileTime, double extraDays = 0.0) {
    ScopedSystemTime clock(fileTime);
    SubSolar point{};
    GetSubSolarPoint(point.latitude, point.longitude, extraDays);
    return point;
}

}  // namespace

TEST(SunPositionTest, JulianDayOfPublishedDates) {
    struct Case {
        const char* name;
        std::uint64_t fileTime;
        double julianDay;
    };
    // Julian days begin at noon, so midnights end in .5. File times count 100-nanosecond ticks
    // from the start of 1601, which is why that row is plain 0. The fraction in October 4.81 is
    // 0.81 x 24 = 19.44 hours, or 19:26:24.
    const Case cases[] = {
        {"J2000.0", FileTimeOf(2000, 1, 1, 12), 2451545.0},
        {"Unix epoch", FileTimeOf(1970, 1, 1), 2440587.5},
        {"1957 Oct 4.81", FileTimeOf(1957, 10, 4, 19, 26, 24), 2436116.31},
        {"1987 Jan 27.0", FileTimeOf(1987, 1, 27), 2446822.5},
        {"1988 Jun 19.5", FileTimeOf(1988, 6, 19, 12), 2447332.0},
        {"1900 Jan 1.0", FileTimeOf(1900, 1, 1), 2415020.5},
        {"1601 Jan 1.0", 0, 2305813.5},
        {"half a second past J2000.0", FileTimeOf(2000, 1, 1, 12, 0, 0.5), 2451545.0 + 0.5 / 86400.0},
        // One second past the largest 32-bit count of seconds since 1970, and later dates.
        {"2038 Jan 19 03:14:08", FileTimeOf(2038, 1, 19, 3, 14, 8), 2440587.5 + 2147483648.0 / 86400.0},
        {"2040 Jan 1.0", FileTimeOf(2040, 1, 1), 2466154.5},
        {"2200 Jan 1.5", FileTimeOf(2200, 1, 1, 12), 2524594.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tolerance of 1e-8 days is just under a millisecond. Each date is checked directly,
        // then through the replaced clock, then as days since J2000.0.
        EXPECT_NEAR(astronomy::JulianDayFromFileTime(c.fileTime), c.julianDay, 1e-8);
        ScopedSystemTime clock(c.fileTime);
        EXPECT_NEAR(GetJulianDay(), c.julianDay, 1e-8);
        EXPECT_NEAR(GetDaysSinceJ2000(), c.julianDay - 2451545.0, 1e-8);
    }
}

// The real clock is bracketed by two readings in whole seconds. The later reading may have dropped
// almost a second, hence the added one in the upper bound.
TEST(SunPositionTest, JulianDayOfTheSystemClock) {
    const double before = static_cast<double>(std::time(nullptr));
    const double julianDay = GetJulianDay();
    const double after = static_cast<double>(std::time(nullptr));
    EXPECT_GE(julianDay, before / 86400.0 + 2440587.5 - 1e-6);
    EXPECT_LE(julianDay, (after + 1.0) / 86400.0 + 2440587.5 + 1e-6);
}

TEST(SunPositionTest, TimeOffsetIsOneSharedValueAddedToEveryJulianDay) {
    // Equal addresses show that every caller gets the same variable. The zero check relies on
    // earlier tests having restored it.
    EXPECT_EQ(&GetTimeOffset(), &GetTimeOffset());
    EXPECT_EQ(GetTimeOffset(), 0.0);

    ScopedSystemTime clock(FileTimeOf(2000, 1, 1, 12));
    SubSolar before{};
    // The reference point gets its 1.25 days as an argument. The same amount set as the shared
    // offset must then give the same point, which shows that both routes add up in one place.
    GetSubSolarPoint(before.latitude, before.longitude, 1.25);
    {
        ScopedTimeOffset offset(1.25);
        EXPECT_NEAR(GetJulianDay(), 2451546.25, 1e-8);
        EXPECT_NEAR(GetDaysSinceJ2000(), 1.25, 1e-8);
        SubSolar shifted{};
        GetSubSolarPoint(shifted.latitude, shifted.longitude, 0.0);
        EXPECT_FLOAT_EQ(shifted.latitude, before.latitude);
        EXPECT_FLOAT_EQ(shifted.longitude, before.longitude);
    }
    EXPECT_EQ(GetTimeOffset(), 0.0);
}

// Declination passes through as latitude, and longitude is right ascension minus sidereal time:
// 359 - 100.9534 = 258.0466. The difference is left unfolded, so it may lie anywhere between -360
// and 360.
TEST(SunPositionTest, EquatorialToGeographicSubtractsMeanSiderealTime) {
    struct Case {
        double rightAscension, declination, days;
        float latitude, longitude;
    };
    const Case cases[] = {
        {280.46061837, 10.0, 0.0, 10.0f, 0.0f},
        {0.0, -45.0, 0.0, -45.0f, -280.46061837f},
        // Half a day later the sidereal time is 100.9534 degrees.
        {100.95343205, 20.0, 0.5, 20.0f, 0.0f},
        {359.0, 0.0, 0.5, 0.0f, 258.04656795f},
        // A day before J2000.0 the sidereal time reduces from -80.5250 to 279.4750 degrees.
        {0.0, 89.0, -1.0, 89.0f, -279.47497100f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days);
        // The starting values lie far outside the permitted range, so an output that was never
        // written fails.
        float latitude = 1e9f, longitude = 1e9f;
        EquatorialToGeographic(latitude, longitude, c.rightAscension, c.declination, c.days);
        EXPECT_FLOAT_EQ(latitude, c.latitude);
        EXPECT_NEAR(longitude, c.longitude, 1e-4);
        EXPECT_GT(longitude, -360.0f);
        EXPECT_LT(longitude, 360.0f);
    }
}

TEST(SunPositionTest, TextbookSolarPositionFor1992October13) {
    // 1992 October 13.0, dynamical time.
    const astronomy::SolarPosition sun = astronomy::ComputeSolarPosition(2448908.5);

    // The published longitude is in radians and spans several turns. It equals about -2500.0926
    // degrees, which fmod reduces to -340.0926 and the added turn brings to 19.9074. Seen from
    // Earth the Sun stands opposite, which is why the apparent longitude below is near 199.9.
    const double expectedL = std::fmod(-43.63484796 * 180.0 / M_PI, 360.0) + 360.0;
    EXPECT_NEAR(sun.heliocentricLongitude, expectedL, 1e-6);
    EXPECT_NEAR(sun.heliocentricLatitude, -0.00000312 * 180.0 / M_PI, 0.01 * kArcSecond);
    EXPECT_NEAR(sun.radius, 0.99760775, 1e-8);
    // Nutation is held in units of 0.0001 arc second, so the division gives arc seconds.
    EXPECT_NEAR(sun.nutationInLongitude / 1e4, 15.908, 0.005);
    EXPECT_NEAR(sun.trueObliquity, 23.4401443, 0.01 * kArcSecond);
    // The published values include the small FK5 correction (-0.09"), which is not applied here.
    EXPECT_NEAR(sun.apparentLongitude, 199.906060, 0.15 * kArcSecond);
    EXPECT_NEAR(sun.rightAscension, 198.378178, 0.15 * kArcSecond);
    EXPECT_NEAR(sun.declination, -7.783871, 0.15 * kArcSecond);
}

// An hour of sidereal time is 15 degrees. The time of day enters through the day fraction: 19h21m
// is 0.80625 of a day, which added to 2446895.5 gives 2446896.30625.
TEST(SunPositionTest, SiderealTimeOfTheDate) {
    // 1987 April 10, 0h UT: mean sidereal time 13h10m46.3668s (197.693195 degrees).
    EXPECT_NEAR(astronomy::GreenwichSiderealTime(2446895.5), 197.693195, 1e-5);
    // 19h21m00s UT the same day: 8h34m57.0896s (128.737873 degrees).
    EXPECT_NEAR(astronomy::GreenwichSiderealTime(2446896.30625), 128.737873, 1e-5);
    EXPECT_NEAR(astronomy::GreenwichSiderealTime(2451545.0), 280.46061837, 1e-8);
}

TEST(SunPositionTest, SubSolarLatitudeFollowsTheSeasons) {
    struct Case {
        const char* name;
        std::uint64_t fileTime;
        double latitude;
        double tolerance;
    };
    // Near a solstice the latitude hardly moves, but at an equinox it changes by about 0.39
    // degrees a day, so a tolerance of 0.005 there allows an error of only some 18 minutes.
    const Case cases[] = {
        {"June solstice 2024", FileTimeOf(2024, 6, 20, 20, 51), 23.4393, 0.005},
        {"December solstice 2024", FileTimeOf(2024, 12, 21, 9, 20), -23.4392, 0.005},
        {"March equinox 2024", FileTimeOf(2024, 3, 20, 3, 6), 0.0, 0.005},
        {"September equinox 2024", FileTimeOf(2024, 9, 22, 12, 44), 0.0, 0.005},
        // After the 32-bit count of seconds since 1970 runs out.
        {"June 2040", FileTimeOf(2040, 6, 20, 12), 23.43, 0.02},
        {"December 2100", FileTimeOf(2100, 12, 21, 12), -23.43, 0.02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SubSolar point = SubSolarAt(c.fileTime);
        EXPECT_NEAR(point.latitude, c.latitude, c.tolerance);
    }

    // The latitude crosses the equator northward in March and southward in September.
    const std::pair<std::uint64_t, double> crossings[] = {
        {FileTimeOf(2024, 3, 20, 3, 6), +1.0},
        {FileTimeOf(2024, 9, 22, 12, 44), -1.0},
        {FileTimeOf(2050, 3, 20, 12), +1.0},
    };
    // Multiplying by the direction flips the signs for September, so one pair of comparisons
    // serves both crossings. The samples lie two days apart, hence twice the daily change.
    for (const auto& [fileTime, direction] : crossings) {
        const SubSolar dayBefore = SubSolarAt(fileTime, -1.0);
        const SubSolar dayAfter = SubSolarAt(fileTime, +1.0);
        EXPECT_LT(dayBefore.latitude * direction, 0.0);
        EXPECT_GT(dayAfter.latitude * direction, 0.0);
        EXPECT_NEAR(dayAfter.latitude - dayBefore.latitude, 2.0 * 0.39 * direction, 0.02);
    }
}

TEST(SunPositionTest, SubSolarLongitudeAtNoonFollowsTheEquationOfTime) {
    // At 12:00 UTC the Sun is within the equation of time of the Greenwich meridian.
    for (int day = 0; day < 366; day += 5) {
        // A day is 864,000,000,000 ticks of 100 nanoseconds, so adding whole days keeps the time
        // at noon.
        const std::uint64_t noon = FileTimeOf(2025, 1, 1, 12) + std::uint64_t(day) * 864'000'000'000ull;
        const SubSolar point = SubSolarAt(noon);
        SCOPED_TRACE(day);
        EXPECT_GT(point.longitude, -360.0f);
        EXPECT_LT(point.longitude, 360.0f);
        // The Sun moves one degree in four minutes, so the largest lead of 16.4 minutes is 4.1
        // degrees and 4.5 leaves a margin. The fold matters because a longitude just west of
        // Greenwich may also be reported as nearly 360.
        EXPECT_LT(std::fabs(AngleDifference(point.longitude, 0.0)), 4.5);
    }
    // Early November the Sun runs 16.4 minutes ahead: at noon it is already west of Greenwich;
    // mid-February it runs 14.2 minutes behind and is still east.
    EXPECT_NEAR(AngleDifference(SubSolarAt(FileTimeOf(2025, 11, 3, 12)).longitude, 0.0), -4.1, 0.1);
    EXPECT_NEAR(AngleDifference(SubSolarAt(FileTimeOf(2025, 2, 11, 12)).longitude, 0.0), 3.55, 0.1);
}

TEST(SunPositionTest, ExtraDaysMoveTheSubSolarPointWestward) {
    const std::uint64_t now = FileTimeOf(2026, 5, 1, 8, 30);
    const SubSolar base = SubSolarAt(now);
    const SubSolar quarter = SubSolarAt(now, 0.25);
    // A quarter of a day turns the Earth by 90 degrees relative to the Sun, while the season
    // shifts the latitude by less than a tenth of a degree.
    EXPECT_NEAR(AngleDifference(quarter.longitude, base.longitude), -90.0, 0.1);
    EXPECT_NEAR(quarter.latitude, base.latitude, 0.1);

    // The horizon line's lead of 0.021 days is 7.56 degrees of rotation.
    const SubSolar horizon = SubSolarAt(now, 0.021);
    EXPECT_NEAR(AngleDifference(horizon.longitude, base.longitude), -0.021 * 360.0, 0.01);
}
