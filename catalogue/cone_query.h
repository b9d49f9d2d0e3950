// What the two cone queries share: the tiles that can hold a star of the cone, and the
// test that decides whether a star lies in it.
#pragma once

#include <cstdint>
#include <vector>

#include "catalogue/catalogue.h"

namespace vesquin {

// The acceptance test of one cone: the chord between unit vectors, inclusive.
struct ConeTest {
    double x = 0.0, y = 0.0, z = 0.0;  // unit vector of the cone's centre
    double chord = 0.0;                // 2 sin(r / 2)
    bool accept_all = false;           // a radius of 180 degrees or more holds the whole sky

    // Given an opened catalogue and a star number below its star_count. True when the star's
    // position at the observation epoch lies within the cone.
    bool holds(const Catalogue& catalogue, std::uint32_t k) const;
};

// Given a cone: centre in degrees, radius in arcseconds. Returns false when no star can lie
// in it (catalogue not opened, an argument not a finite number, a negative radius).
// Otherwise fills `test` and `tiles` with the global numbers of the tiles to visit, each once,
// band by band from the south and by increasing right ascension within a band (wrapping).
bool cone_tiles(const Catalogue& catalogue, double ra_deg, double dec_deg, double radius_arcsec, ConeTest& test,
                std::vector<std::uint32_t>& tiles);

}  // namespace vesquin
