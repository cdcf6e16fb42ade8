/*
 * Computes the point on the Earth where the Sun stands overhead at a moment of the system clock.
 * The clock's file time becomes a Julian day, the time offset is added, and ComputeSolarPosition
 * sums the coefficient tables into right ascension and declination. Subtracting the sidereal angle
 * turns the right ascension into a longitude. The Sun's position is computed in dynamical time and
 * the Earth's turn in universal time, so the two steps take different days.
 */
#include "Engine/SunPosition.h"

#include <cmath>
#include <numbers>

#include "Engine/SolarTables.h"
#include "Engine/TuningControl.h"
#include "platform/SystemTime.h"

namespace astronomy {
namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
// Microseconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochMicroseconds = 11644473600000000;
// Julian days begin at noon, so midnight carries the fraction .5.
constexpr double kUnixEpochJulianDay = 2440587.5;

// Sum over the series of one coordinate: sum of (sum of A cos(B + C tau)) tau^i.
template <std::size_t Capacity, std::size_t Count>
double SumSeries(const VsopSeries<Capacity> (&series)[Count], double tau) {
    double total = 0.0;
    double power = 1.0;
    for (const VsopSeries<Capacity>& s : series) {
        double sum = 0.0;
        // Only the first count terms are summed, as a slot can have room for more than its series
        // uses.
        for (unsigned i = 0; i < s.count; ++i) sum += s.terms[i].A * std::cos(s.terms[i].B + s.terms[i].C * tau);
        total += sum * power;
        power *= tau;
    }
    return total;
}

}  // namespace

double JulianDayFromFileTime(std::uint64_t fileTime) {
    const std::int64_t microseconds = static_cast<std::int64_t>(fileTime / 10) - kUnixEpochMicroseconds;
    const double fraction = static_cast<double>(microseconds % 1000000) / 1e6;
    const std::int64_t wholeSeconds = microseconds / 1000000;
    // Unix second 946728000 gives 10957.5 days and so 2451545.0, which is kJ2000. Before 1970 the
    // seconds and the fraction are both zero or negative and still add up, since / and % cut
    // towards zero.
    return (static_cast<double>(wholeSeconds) + fraction) / 86400.0 + kUnixEpochJulianDay;
}

double ReduceDegrees(double degrees) {
    double reduced = degrees - 360.0 * std::floor(degrees / 360.0);
    // An angle just below a multiple of 360 can divide to the whole number and leave a tiny
    // negative rest. Adding 360 to it may round to exactly 360, so the next check has to follow
    // this one.
    if (reduced < 0.0) reduced += 360.0;
    if (reduced >= 360.0) reduced -= 360.0;  // a tiny negative angle rounds up to 360
    return reduced;
}

double GreenwichMeanSiderealTime(double daysSinceJ2000) {
    return ReduceDegrees(280.46061837 + 360.98564736629 * daysSinceJ2000);
}

double GreenwichSiderealTime(double julianDay) {
    const double d = julianDay - kJ2000;
    const double t0 = d / 36525.0;
    return ReduceDegrees(280.46061837 + 360.98564736629 * d + 0.000387933 * t0 * t0 - t0 * t0 * t0 / 38710000.0);
}

SolarPosition ComputeSolarPosition(double julianEphemerisDay) {
    SolarPosition sun{};
    const double T = (julianEphemerisDay - kJ2000) / 36525.0;
    const double tau = T / 10.0;

    // Earth's heliocentric coordinates.
    sun.heliocentricLongitude = ReduceDegrees(SumSeries(kEarthLongitudeSeries, tau) / 1e8 * kDegreesPerRadian);
    sun.heliocentricLatitude = SumSeries(kEarthLatitudeSeries, tau) / 1e8 * kDegreesPerRadian;
    sun.radius = SumSeries(kEarthRadiusSeries, tau) / 1e8;

    // Geometric position of the Sun.
    double theta = sun.heliocentricLongitude + 180.0;
    // One subtraction is enough because the longitude is below 360: 300 becomes 480, then 120.
    if (theta >= 360.0) theta -= 360.0;
    // From the Earth the Sun is seen in the opposite direction, so the latitude changes its sign
    // as the longitude turns by 180 degrees.
    const double beta = -sun.heliocentricLatitude;

    // Nutation in longitude and obliquity.
    const double T2 = T * T;
    const double T3 = T2 * T;
    const double arguments[5] = {
        297.85036 + 445267.11148 * T - 0.0019142 * T2 + T3 / 189474.0,   // D
        357.52772 + 35999.05034 * T - 0.0001603 * T2 - T3 / 300000.0,    // M
        134.96298 + 477198.867398 * T + 0.0086972 * T2 + T3 / 56250.0,   // M'
        93.27191 + 483202.017538 * T - 0.0036825 * T2 + T3 / 327270.0,   // F
        125.04452 - 1934.136261 * T + 0.0020708 * T2 + T3 / 450000.0,    // Omega
    };
    double deltaPsi = 0.0;
    double deltaEpsilon = 0.0;
    for (const NutationTerm& term : kNutationTerms) {
        double argument = 0.0;
        for (int i = 0; i < 5; ++i) argument += term.multipliers[i] * arguments[i];
        argument *= kRadiansPerDegree;
        deltaPsi += (term.longitudeConstant + term.longitudePerCentury * T) * std::sin(argument);
        deltaEpsilon += (term.obliquityConstant + term.obliquityPerCentury * T) * std::cos(argument);
    }
    sun.nutationInLongitude = deltaPsi;
    sun.nutationInObliquity = deltaEpsilon;

    // Mean obliquity (Laskar), then the true obliquity.
    const double U = T / 100.0;
    static constexpr double kObliquity[] = {84381.448, -4680.93, -1.55, 1999.25, -51.38, -249.67,
                                            -39.05,    7.12,     27.87, 5.79,    2.45};
    double epsilon0 = 0.0;
    double power = 1.0;
    for (double c : kObliquity) {
        epsilon0 += c * power;
        power *= U;
    }
    // The polynomial is in arc seconds and the nutation in 0.0001 arc seconds, hence the two
    // divisors. At T = 0 the mean obliquity is 84381.448 / 3600, about 23.4393 degrees.
    sun.trueObliquity = epsilon0 / 3600.0 + deltaEpsilon / 3.6e7;

    // Nutation and aberration.
    sun.apparentLongitude = theta + deltaPsi / 3.6e7 - 20.4898 / (sun.radius * 3600.0);

    // The apparent longitude is not reduced and can lie slightly outside [0, 360); the sine and
    // cosine below give the same result either way.
    const double lambda = sun.apparentLongitude * kRadiansPerDegree;
    const double b = beta * kRadiansPerDegree;
    const double epsilon = sun.trueObliquity * kRadiansPerDegree;
    // atan2 keeps the quadrant, which a plain arc tangent would lose. With b = 0 and a longitude
    // of 270 degrees it gives -90, which is reduced to 270.
    sun.rightAscension = ReduceDegrees(
        std::atan2(std::sin(lambda) * std::cos(epsilon) - std::tan(b) * std::sin(epsilon), std::cos(lambda)) *
        kDegreesPerRadian);
    sun.declination =
        std::asin(std::sin(b) * std::cos(epsilon) + std::cos(b) * std::sin(epsilon) * std::sin(lambda)) *
        kDegreesPerRadian;
    return sun;
}

void SubSolarPointAt(double julianDay, float& latitude, float& longitude) {
    const SolarPosition sun = ComputeSolarPosition(julianDay + kDeltaTDays);
    // The sidereal angle takes the universal day without kDeltaTDays. With the dynamical day the
    // Earth would be turned 67.184 s too far, about 0.28 degrees of longitude.
    longitude = static_cast<float>(sun.rightAscension - GreenwichSiderealTime(julianDay));
    latitude = static_cast<float>(sun.declination);
}

}  // namespace astronomy

double& GetTimeOffset() {
    static double offset = 0.0;
    return offset;
}

void DeclareTimeOffsetParameters(TuningControl& tuning) {
    for (const char* name : {"TimeOffset.Hours", "TimeOffset.Days", "TimeOffset.Months"})
        static_cast<void>(tuning.GetParameter(name, 0.0f));
}

double GetJulianDay() {
    return astronomy::JulianDayFromFileTime(platform::GetSystemTimeAsFileTime()) + GetTimeOffset();
}

double GetDaysSinceJ2000() { return GetJulianDay() - astronomy::kJ2000; }

void EquatorialToGeographic(float& latitude, float& longitude, double rightAscension, double declination,
                            double daysSinceJ2000) {
    latitude = static_cast<float>(declination);
    // A right ascension of 10 at a sidereal time of 350 gives -340, the same meridian as 20. A
    // caller that compares longitudes has to reduce them first.
    longitude = static_cast<float>(rightAscension - astronomy::GreenwichMeanSiderealTime(daysSinceJ2000));
}

void GetSubSolarPoint(float& latitude, float& longitude, double extraDays) {
    const double julianDay = GetJulianDay() + extraDays;
    astronomy::SubSolarPointAt(julianDay, latitude, longitude);
}
