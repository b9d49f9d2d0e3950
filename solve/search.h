// One quad search at one trial scale, with its verification.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/sky_hint.h"
#include "solve/solution.h"
#include "solve/verify.h"  // binomial_tail_log10

namespace vesquin {

// Given the catalogue, the star positions (brightest first), the image size, the trial
// scale (arcsec/px), the allowed relative scale deviation, the number of image quads to
// try (-1: all), the position hint (radius 180 or more: none) and the quad-size class whose
// index answers (quad_classes.h; it sets the image quads' size), and whether a hypothesis
// that fails the count within 10 px is counted again within 2 px (verify.h), and the number of
// quads at the head of the search's order that an earlier search with the same arguments tried
// without a solution (not tried again, nor counted). Returns the solution, ok when a hypothesis
// was verified and fitted, with its counters and timings either way.
// Errors reading the catalogue or the quad index propagate as exceptions.
Solution search_quads(const Catalogue& catalogue, const std::vector<double>& x, const std::vector<double>& y,
                      int width, int height, double scale, double scale_tolerance, int quad_limit,
                      const SkyHint& hint, int quad_class = legacy_quad_class, bool tight_count = false,
                      std::int32_t tried_before = 0);

}  // namespace vesquin
