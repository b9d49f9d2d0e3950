// Catalogue quads from a list of stars: thinning, then one quad per pair of kept stars at
// a suitable separation. The local quad index and the catalogue builder tool both make
// their quads here, so that the two agree quad for quad.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "catalogue/quad_classes.h"
#include "catalogue/sky_grid.h"

namespace vesquin {

// One star: its unit vector (stored position, no proper motion), magnitude key and
// stars.bin star number.
struct QuadStar {
    Vec3 p;
    std::uint16_t mag = 0;
    std::uint32_t number = 0;
};

// A quad: four star numbers in canonical order and the index form of its code,
// (c0, c1 + 0.5, c2, c3 + 0.5).
struct BuiltQuad {
    std::array<std::uint32_t, 4> stars{};
    std::array<double, 4> code{};
};

// The chord on the unit sphere of an angle in arcseconds, 2 sin(theta / 2).
double chord_of_arcsec(double arcsec);

// Given stars in ascending (mag, star number) order. Returns those with fewer than five
// stars of strictly smaller mag within the class's thinning radius, in the same order.
std::vector<QuadStar> thin_stars(const std::vector<QuadStar>& stars, int quad_class = legacy_quad_class);

// The sky cell of a unit vector among cells of about `side_deg` on a side: declination
// bands of that height, each cut into as many right-ascension cells as make them about
// that wide at the band's middle. The key is the band in the high 32 bits, the cell in
// the low ones.
std::uint64_t uniform_cell_key(const Vec3& p, double side_deg);

// Density control ("uniformize"), applied before thinning: given stars in ascending (mag,
// star number) order, keeps the first `per_cell` of each sky cell of the class (cells of
// class_uniform_cell_arcsec on a side), in the same order; 0 keeps every star.
std::vector<QuadStar> uniformize_stars(const std::vector<QuadStar>& stars, int quad_class, int per_cell);

// The default number of quad stars per cell. It keeps a whole-sky quad index of a deep
// list (2 million stars) near 300 MB; 0 reproduces the quads of thinning alone.
constexpr int default_stars_per_cell = 6;

// The kept stars and their grid for pair and candidate searches.
struct QuadSky {
    int quad_class = legacy_quad_class;
    std::vector<QuadStar> kept;
    std::vector<Vec3> points;
    SkyGrid grid;
};
QuadSky make_quad_sky(std::vector<QuadStar> kept, int quad_class = legacy_quad_class);

// The quads whose first star (by kept index) a lies in [first, first + count), ordered by
// a and then by partner b; worker threads share the work in chunks of 256 stars.
std::vector<BuiltQuad> make_quads(const QuadSky& sky, std::uint64_t first, std::uint64_t count);

}  // namespace vesquin
