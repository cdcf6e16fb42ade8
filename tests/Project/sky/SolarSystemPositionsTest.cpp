// Where the solar system puts the Sun, the Moon and the planets for a day:
// the method's own worked example, reference positions from an independent
// ephemeris, and the edge cases of the orbit and parallax steps.
#include "Project/sky/SolarSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double k = kPi / 180.0;

double Degrees(double radians) { return radians / k; }
double Wrap360(double degrees) { return degrees - 360.0 * std::floor(degrees / 360.0); }

// Great-circle distance between two equatorial positions, degrees.
double Separation(double ra1, double dec1, double ra2, double dec2) {
    const double c = std::sin(dec1 * k) * std::sin(dec2 * k) +
                     std::cos(dec1 * k) * std::cos(dec2 * k) * std::cos((ra1 - ra2) * k);
    return std::acos(std::min(1.0, std::max(-1.0, c))) / k;
}

// The day number of the method for a Julian day (UT): days from 1999-12-31 0 h.
double DayNumber(double julianDay) { return julianDay - 2451545.0 + 1.5; }

TEST(SolarSystemPositionsTest, TheMethodsWorkedExampleOf1990April19) {
    // 1990-04-19 0 h UT, before the frame correction.
    CSolarSystem system;
    const double d = -3543.0;
    system.ComputePositions(d, false);
    EXPECT_EQ(system.GetLongitudeCorrection(), 0.0);

    CSunObject& sun = system.GetSunObject();
    const double M = Degrees(sun.m_M), w = Degrees(sun.m_w);
    EXPECT_NEAR(CSolarSystemObject::EccentricAnomaly(M, 0.016709 - 1.151e-9 * d), 104.9904, 1e-4);
    EXPECT_NEAR(sun.m_r, 1.004323, 1e-6);
    EXPECT_NEAR(Degrees(sun.m_Lambda) - w, 105.9134, 1e-4);  // true anomaly
    // The Sun's longitude is v + w, kept whole turns and all.
    EXPECT_GT(Degrees(sun.m_Lambda), 360.0);
    EXPECT_NEAR(Wrap360(Degrees(sun.m_Lambda)), 28.6870, 1e-4);

    double alpha = 0, delta = 0, distance = 0;
    system.GetMoon().ComputeGeocentric(system.GetObliquity(), alpha, delta, distance);
    EXPECT_NEAR(Wrap360(Degrees(alpha)), 309.5011, 2e-4);
    EXPECT_NEAR(Degrees(delta), -19.1032, 2e-4);
    EXPECT_NEAR(distance, 60.678, 0.01);
}

// Geocentric right ascension and declination (degrees, mean equator and
// equinox of J2000.0) and distance (AU) at 0 h UT, or 18 h for the last date,
// from JPL's approximate Keplerian elements of the planets for 1800-2050
// (E. M. Standish), Earth taken at the Earth-Moon barycentre.
struct ReferencePosition {
    const char* body;
    double ra, dec, distance;
};
struct ReferenceDate {
    double julianDay;
    ReferencePosition positions[9];
};
const ReferenceDate kReferenceDates[] = {
    {2449869.5,  // 1995-06-01
     {{"Sun", 68.4947, 21.9682, 1.013968},
      {"Mercury", 75.4055, 21.3288, 0.559095},
      {"Venus", 46.2342, 15.9679, 1.560353},
      {"Mars", 155.4219, 11.6541, 1.415668},
      {"Jupiter", 249.1267, -21.2403, 4.322041},
      {"Saturn", 354.9923, -4.3204, 9.828698},
      {"Uranus", 302.5761, -20.6380, 19.042403},
      {"Neptune", 297.1633, -20.5283, 29.437517},
      {"Pluto", 239.7711, -6.3123, 28.867791}}},
    {2453005.5,  // 2004-01-01
     {{"Sun", 280.7099, -23.0735, 0.983317},
      {"Mercury", 268.6762, -20.2943, 0.704151},
      {"Venus", 316.1856, -18.6136, 1.306175},
      {"Mars", 8.3388, 3.6626, 1.111467},
      {"Jupiter", 170.2277, 5.5237, 4.972338},
      {"Saturn", 100.3240, 22.4190, 8.043331},
      {"Uranus", 332.3684, -12.1530, 20.658394},
      {"Neptune", 314.1108, -17.3173, 30.909432},
      {"Pluto", 260.2537, -14.4896, 31.657703}}},
    {2456084.5,  // 2012-06-06, Venus in front of the Sun
     {{"Sun", 74.2899, 22.6520, 1.014768},
      {"Mercury", 86.5513, 25.1731, 1.249805},
      {"Venus", 74.3547, 22.8265, 0.288726},
      {"Mars", 168.0837, 6.1732, 1.227481},
      {"Jupiter", 56.4151, 19.0592, 5.967206},
      {"Saturn", 202.0932, -6.4029, 9.082735},
      {"Uranus", 7.4507, 2.4475, 20.428275},
      {"Neptune", 335.1333, -10.9647, 29.758954},
      {"Pluto", 279.1501, -19.2755, 31.311381}}},
    {2459205.25,  // 2020-12-21 18 h, Jupiter and Saturn a tenth of a degree apart
     {{"Sun", 270.0576, -23.4365, 0.983713},
      {"Mercury", 271.0691, -25.0105, 1.444418},
      {"Venus", 245.6807, -20.4811, 1.521373},
      {"Mars", 20.9710, 9.5096, 0.807794},
      {"Jupiter", 302.4928, -20.5760, 5.929035},
      {"Saturn", 302.5214, -20.4677, 10.808211},
      {"Uranus", 34.5212, 13.3202, 19.168760},
      {"Neptune", 349.4238, -5.7290, 30.109463},
      {"Pluto", 295.6524, -22.5441, 35.077298}}},
};

// How far (degrees) the method and the reference may part: the method's own
// accuracy (about a minute of arc for the Sun and the inner planets) plus the
// reference's (up to ten minutes for Saturn and a few for Jupiter, whose
// elements carry no perturbations), and Pluto's short series.
double Tolerance(const std::string& body) {
    if (body == "Saturn") return 0.2;
    if (body == "Jupiter") return 0.08;
    if (body == "Uranus" || body == "Pluto") return 0.05;
    return 0.02;
}

// The worst angular error of every body over the reference dates, degrees.
struct Errors {
    double worst = 0.0;
    std::string where;
    std::map<std::string, double> byBody;
};
Errors CompareWithReference(bool catalogueFrame, bool report) {
    Errors errors;
    for (const ReferenceDate& date : kReferenceDates) {
        CSolarSystem system;
        system.ComputePositions(DayNumber(date.julianDay), catalogueFrame);
        const CSunObject& sun = system.GetSunObject();
        const double sunLongitude = sun.m_Lambda + system.GetLongitudeCorrection();
        for (const ReferencePosition& reference : date.positions) {
            double alpha = 0, delta = 0, distance = 0;
            const std::string body = reference.body;
            if (body == "Sun")
                solar::HeliocentricToEquatorial(0, 0, 0, sunLongitude, sun.m_r, system.GetObliquity(), alpha, delta,
                                                distance);
            else
                system.FindBody(body)->ComputeEquatorial(sunLongitude, sun.m_r, system.GetObliquity(), alpha, delta,
                                                         distance);
            const double error = Separation(Degrees(alpha), Degrees(delta), reference.ra, reference.dec);
            if (report) {
                EXPECT_LT(error, Tolerance(body)) << body << " on JD " << date.julianDay;
                // Neither model carries the perturbations of Saturn's and
                // Pluto's distances.
                const double share = body == "Saturn" || body == "Pluto" ? 5e-3 : 2e-3;
                EXPECT_NEAR(distance, reference.distance, reference.distance * share) << body << " on JD "
                                                                                      << date.julianDay;
            }
            errors.byBody[body] = std::max(errors.byBody[body], error);
            if (error > errors.worst) {
                errors.worst = error;
                errors.where = body + " on JD " + std::to_string(date.julianDay);
            }
        }
    }
    return errors;
}

TEST(SolarSystemPositionsTest, BodiesStandWhereAnIndependentEphemerisPutsThem) {
    const Errors errors = CompareWithReference(true, true);
    RecordProperty("worst_error_degrees", std::to_string(errors.worst));
    std::printf("worst error %.4f degrees (%s)\n", errors.worst, errors.where.c_str());
    for (const auto& [body, error] : errors.byBody) std::printf("  %-8s %.4f degrees\n", body.c_str(), error);
}

TEST(SolarSystemPositionsTest, WithoutTheFrameCorrectionTheBodiesDriftFromTheStars) {
    // In the equinox of the date, twenty years from J2000.0 the sky has
    // precessed by over a quarter of a degree against the catalogue.
    EXPECT_GT(CompareWithReference(false, false).worst, 0.25);
}

TEST(SolarSystemPositionsTest, TheSunAndVenusAgreeWithPublishedAlmanacExamples) {
    // Apparent places in the equinox of the date (light time, aberration and
    // nutation, all under a minute of arc, are not part of the method).
    struct Case {
        double julianDay;  // 0 h TD
        const char* body;
        double ra, dec;
    };
    for (const Case c : {Case{2448908.5, "Sun", 198.38083, -7.78507}, Case{2448976.5, "Venus", 316.172725, -18.888011}}) {
        CSolarSystem system;
        system.ComputePositions(DayNumber(c.julianDay - 0.0007), false);
        const CSunObject& sun = system.GetSunObject();
        double alpha = 0, delta = 0, distance = 0;
        if (std::string(c.body) == "Sun")
            solar::HeliocentricToEquatorial(0, 0, 0, sun.m_Lambda, sun.m_r, system.GetObliquity(), alpha, delta,
                                            distance);
        else
            system.FindBody(c.body)->ComputeEquatorial(sun.m_Lambda, sun.m_r, system.GetObliquity(), alpha, delta,
                                                       distance);
        const double error = Separation(Degrees(alpha), Degrees(delta), c.ra, c.dec);
        EXPECT_LT(error, 0.05) << c.body;
        std::printf("%s: %.4f degrees from the almanac\n", c.body, error);
    }
}

TEST(SolarSystemPositionsTest, TheMoonAgreesWithThePublishedAlmanacExample) {
    // 1992-04-12 0 h TD: geocentric longitude 133.162655, latitude -3.229126
    // (mean equinox of the date) and distance 368409.7 km.
    CSolarSystem system;
    system.ComputePositions(DayNumber(2448724.5 - 0.0007), false);
    const CMoon& moon = system.GetMoon();
    // The method keeps the largest terms only: a few arc minutes, and its
    // distance within about a thousand kilometres.
    EXPECT_NEAR(Wrap360(Degrees(moon.m_Lambda)), 133.162655, 0.05);
    EXPECT_NEAR(Degrees(moon.m_Beta), -3.229126, 0.05);
    EXPECT_NEAR(moon.m_r * 6371.0, 368409.7, 1000.0);
    std::printf("Moon: %.4f %.4f %.1f km\n", Wrap360(Degrees(moon.m_Lambda)), Degrees(moon.m_Beta), moon.m_r * 6371.0);
}

TEST(SolarSystemPositionsTest, OrbitAndParallaxEdgeCases) {
    // A negative mean anomaly is the same as the angle a turn later.
    {
        CSolarSystemObject before, after;
        before.m_M = -10.0;
        after.m_M = 350.0;
        before.m_w = after.m_w = 20.0;
        before.ComputeOrbit(30.0, 2.0, 1.5, 0.09, 0.0);
        after.ComputeOrbit(30.0, 2.0, 1.5, 0.09, 0.0);
        EXPECT_NEAR(before.m_M, 350.0 * k, 1e-12);
        EXPECT_NEAR(before.m_Lambda, after.m_Lambda, 1e-12);
        EXPECT_NEAR(before.m_Beta, after.m_Beta, 1e-12);
        EXPECT_NEAR(before.m_r, after.m_r, 1e-12);
        EXPECT_EQ(solar::NormaliseDegrees(-370.0), 350.0);
        EXPECT_EQ(solar::NormaliseDegrees(720.0), 0.0);
    }
    // Only an eccentricity above 0.05 refines the first estimate, and the
    // refined anomaly solves Kepler's equation.
    {
        struct Case {
            double e;
            bool iterates;
        };
        for (const Case c : {Case{0.0, false}, Case{0.048498, false}, Case{0.05, false}, Case{0.0501, true},
                             Case{0.2056, true}, Case{0.9, true}}) {
            int steps = -1;
            const double E = CSolarSystemObject::EccentricAnomaly(40.0, c.e, &steps);
            EXPECT_EQ(steps > 0, c.iterates) << "e " << c.e;
            EXPECT_LE(steps, 100);
            if (c.iterates) EXPECT_NEAR(E - c.e * std::sin(E * k) / k, 40.0, 1e-5) << "e " << c.e;
        }
    }
    // An observer on the equator: the equatorial form keeps the declination
    // finite; at 30 degrees south the general form lifts the Moon north.
    {
        struct Case {
            double latitude, hourAngle, delta;
        };
        for (const Case c : {Case{0.0, 0.0, 0.0}, Case{0.0, 40.0, 10.0}, Case{-30.0, 0.0, 0.0},
                             Case{45.0, 20.0, -5.0}}) {
            const double sidereal = 100.0, alpha0 = (sidereal + 10.0 - c.hourAngle) * k;
            double alpha = alpha0, delta = c.delta * k;
            CMoon::ApplyParallax(alpha, delta, 60.0, sidereal, c.latitude, 10.0);
            ASSERT_TRUE(std::isfinite(alpha) && std::isfinite(delta)) << "latitude " << c.latitude;
            // The observer sees the Moon displaced away from its own side.
            const double shift = Degrees(delta) - c.delta;
            if (c.latitude < 0) EXPECT_GT(shift, 0.4) << "latitude " << c.latitude;
            if (c.latitude > 0) EXPECT_LT(shift, -0.4) << "latitude " << c.latitude;
            EXPECT_LT(std::fabs(shift), 0.96);
        }
    }
    // 60 Earth radii: a parallax of about 0.955 degrees (seen as the shift in
    // right ascension six hours from the meridian) and 0.0025553 AU.
    {
        double alpha = 0.0, delta = 0.0;
        CMoon::ApplyParallax(alpha, delta, 60.0, 90.0, 0.0, 0.0);
        EXPECT_NEAR(-Degrees(alpha), 0.955, 1e-3);
        CMoon moon;
        moon.m_r = 60.0;
        double distance = 0.0;
        moon.ComputeEquatorial(0.0, 0.0, 23.44 * k, alpha, delta, distance);
        EXPECT_NEAR(distance, 0.0025553, 1e-7);
    }
}

TEST(SolarSystemPositionsTest, PlanetsDrawFarthestFromTheSunFirst) {
    // Whatever the date, Mercury is nearest the Sun and draws last
    // (priority 30 + 7), Neptune or Pluto first.
    for (const double julianDay : {2440000.5, 2449869.5, 2451545.0, 2456084.5, 2459205.25, 2470000.5}) {
        CSolarSystem system;
        system.ComputePositions(DayNumber(julianDay));
        const std::vector<CPlanet*>& planets = system.GetPlanets();
        ASSERT_EQ(planets.size(), 8u);
        EXPECT_EQ(planets.back()->GetName(), "Mercury") << julianDay;
        EXPECT_TRUE(planets.front()->GetName() == "Pluto" || planets.front()->GetName() == "Neptune") << julianDay;
        for (size_t i = 1; i < planets.size(); ++i)
            EXPECT_GE(static_cast<float>(planets[i - 1]->m_r), static_cast<float>(planets[i]->m_r)) << julianDay;
        // The body list keeps its order.
        const char* order[] = {"Moon", "Mercury", "Venus", "Mars", "Jupiter", "Saturn", "Uranus", "Neptune", "Pluto"};
        for (size_t i = 0; i < 9; ++i) EXPECT_EQ(system.GetBodies()[i]->GetName(), order[i]);
    }
}

}  // namespace
