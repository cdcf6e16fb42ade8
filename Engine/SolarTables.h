// Read-only coefficient tables of the solar position: the Earth's abridged
// VSOP87 series and the 63 periodic terms of the IAU 1980 nutation. The data
// lives in SolarTables.cpp, made by scripts/generate_solar_tables.py.
#pragma once

#include <cstddef>

namespace astronomy {

// One periodic term: contributes A * cos(B + C * tau), tau in Julian millennia.
struct VsopTerm {
    double A;
    double B;
    double C;
};

// One series with its term count, in a slot of fixed capacity.
template <std::size_t Capacity>
struct VsopSeries {
    unsigned count;
    VsopTerm terms[Capacity];
};

// Heliocentric longitude L0..L5, latitude B0..B1 and radius R0..R4 of the
// Earth, in 1e-8 radians or 1e-8 AU.
extern const VsopSeries<64> kEarthLongitudeSeries[6];
extern const VsopSeries<5> kEarthLatitudeSeries[2];
extern const VsopSeries<40> kEarthRadiusSeries[5];

// One row of the nutation table: multipliers of D, M, M', F and Omega, and the
// coefficients of the longitude (sine) and obliquity (cosine) terms, constant
// and per Julian century, in 0.0001 arc seconds.
struct NutationTerm {
    int multipliers[5];
    double longitudeConstant;
    double longitudePerCentury;
    double obliquityConstant;
    double obliquityPerCentury;
};

extern const NutationTerm kNutationTerms[63];

}  // namespace astronomy
