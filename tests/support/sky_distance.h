// Angular distance for tests, by the haversine formula: independent of the code under test,
// which works with chords and tangent-plane coordinates.
#pragma once

#include <algorithm>
#include <cmath>

namespace vesquin::test {

// Given two sky positions in degrees. Returns their separation in degrees.
inline double separation_deg(double ra1, double dec1, double ra2, double dec2) {
    const double r = M_PI / 180.0;
    const double s1 = std::sin((dec2 - dec1) * r / 2), s2 = std::sin((ra2 - ra1) * r / 2);
    const double h = s1 * s1 + std::cos(dec1 * r) * std::cos(dec2 * r) * s2 * s2;
    return 2.0 * std::asin(std::min(1.0, std::sqrt(h))) / r;
}

// The same in arcseconds.
inline double separation_arcsec(double ra1, double dec1, double ra2, double dec2) {
    return separation_deg(ra1, dec1, ra2, dec2) * 3600.0;
}

}  // namespace vesquin::test
