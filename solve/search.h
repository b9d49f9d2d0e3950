// One quad search at one trial scale, with its verification.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/sky_hint.h"
#include "solve/solution.h"

namespace vesquin {

// Given the catalogue, the star positions (brightest first), the image size, the trial
// scale (arcsec/px), the allowed relative scale deviation, the number of image quads to
// try (-1: all) and the position hint. Returns the solution (ok when one was verified).
Solution search_quads(const Catalogue& catalogue, const std::vector<double>& x, const std::vector<double>& y,
                      int width, int height, double scale, double scale_tolerance, int quad_limit,
                      const SkyHint& hint);

// log10 of P(X >= k) for X ~ Binomial(n, p); k <= n.
double binomial_tail_log10(int k, int n, double p);

}  // namespace vesquin
