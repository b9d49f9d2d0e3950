// Image quads: thinning the detected stars to a uniform subset, and forming the quads
// whose A-B pair spans a given distance range with two inner stars on the A-B circle.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "catalogue/quad_code.h"

namespace vesquin {

// Given n star positions (brightest first), a radius in pixels and a limit. Returns the
// ascending indices of the stars that have fewer than `limit` earlier (brighter) stars
// within the radius, whether or not those earlier stars are kept themselves.
std::vector<std::int32_t> select_uniform_stars(const double* x, const double* y, std::int32_t n,
                                               double radius, std::int32_t limit);

// Given the kept positions, the A-B distance range [d_min, d_max] in pixels (both ends
// included) and the number of inner stars to use per pair. Returns the quads (A, B, C, D)
// as indices into `points`: A before B, C before D, C and D among the first `inner_limit`
// points strictly inside the circle on AB. Pairs in order of A, then of B.
std::vector<std::array<std::uint32_t, 4>> enumerate_image_quads(const std::vector<Point2>& points, double d_min,
                                                                double d_max, std::int32_t inner_limit);

}  // namespace vesquin
