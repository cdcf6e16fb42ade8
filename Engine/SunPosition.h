// The time base of the sky (Julian day of now, days since J2000.0 and the
// process-wide time offset) and the geographic points under the Sun and under
// a body of given equatorial coordinates. Angles are in degrees.
#pragma once

#include <cstdint>

class TuningControl;

// The time offset in days, added to every Julian day computed here. Created
// with 0 on first use; nothing in the program writes another value.
double& GetTimeOffset();

// Declares "TimeOffset.Hours", "TimeOffset.Days" and "TimeOffset.Months" (in
// this order, default 0) so that they exist in the tuning tree and can be
// listed and loaded. Nothing reads them; they do not change the time offset.
void DeclareTimeOffsetParameters(TuningControl& tuning);

// Julian day (UT) of the system clock plus the time offset.
double GetJulianDay();
// GetJulianDay() - 2451545.0.
double GetDaysSinceJ2000();

// The geographic point under a body: latitude = declination, longitude = right
// ascension - Greenwich mean sidereal time of the given days since J2000.0. The
// longitude is not reduced and lies in (-360, 360).
void EquatorialToGeographic(float& latitude, float& longitude, double rightAscension, double declination,
                            double daysSinceJ2000);

// The point where the Sun stands at the zenith at now + time offset + extraDays.
// The longitude is not reduced and lies in (-360, 360).
void GetSubSolarPoint(float& latitude, float& longitude, double extraDays);

namespace astronomy {

constexpr double kJ2000 = 2451545.0;
// Fixed difference between dynamical and universal time: 67.184 s, in days.
constexpr double kDeltaTDays = 0.0007775925925925925;

// Julian day (UT) of a file time (100 ns units since 1601-01-01 UTC), without
// the time offset. The whole-second count is 64-bit, so dates after 2038 work.
double JulianDayFromFileTime(std::uint64_t fileTime);

// Reduces an angle into [0, 360).
double ReduceDegrees(double degrees);

// Greenwich mean sidereal time in degrees [0, 360), linear in the days since J2000.0.
double GreenwichMeanSiderealTime(double daysSinceJ2000);
// Greenwich sidereal time in degrees [0, 360) of a Julian day (UT), with the
// quadratic and cubic terms.
double GreenwichSiderealTime(double julianDay);

// The Sun's apparent position for a Julian ephemeris day (dynamical time).
struct SolarPosition {
    double heliocentricLongitude;  // Earth's L, degrees in [0, 360)
    double heliocentricLatitude;   // Earth's B, degrees
    double radius;                 // Earth-Sun distance, AU
    double nutationInLongitude;    // 0.0001 arc seconds
    double nutationInObliquity;    // 0.0001 arc seconds
    double trueObliquity;          // degrees
    double apparentLongitude;      // degrees (nutation and aberration applied)
    double rightAscension;         // degrees in [0, 360)
    double declination;            // degrees
};
SolarPosition ComputeSolarPosition(double julianEphemerisDay);

// The sub-solar point of a Julian day (UT).
void SubSolarPointAt(double julianDay, float& latitude, float& longitude);

}  // namespace astronomy
