// Verification of one hypothesis: count the detected stars that catalogue stars are
// predicted onto (each once), score the count against chance, and run the plate fit on
// acceptance.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "catalogue/catalogue.h"
#include "solve/occupancy.h"
#include "solve/point_grid.h"
#include "catalogue/quad_code.h"
#include "solve/solution.h"

namespace vesquin {

// What one search prepares once and every verification of it reads.
struct SearchContext {
    const Catalogue* catalogue = nullptr;
    const std::vector<double>* x = nullptr;  // the full star list, brightest first
    const std::vector<double>* y = nullptr;
    int width = 0;
    int height = 0;
    PointGrid verify_grid;  // over the first min(N, 1000) stars, cell 10 px
    double p0 = 0.0;        // share of the image within 10 px of those stars
    Occupancy occupancy;    // where those stars lie; empty: score over the whole image only
    double p_occupied = 0.0;  // share of the occupied area within 10 px of those stars
    bool tight_count = false;  // count a failing hypothesis again within 2 px (refined_count)
    double start = 0.0;     // now_seconds() at the start of the search
    double t_prep = 0.0;
};

// A similarity hypothesis that passed the scale and position tests.
struct Hypothesis {
    int parity = 0;                             // 1: the image is mirrored (y negated)
    double ra_c = 0.0;                          // field centre, degrees
    double dec_c = 0.0;
    double field_radius_arcsec = 0.0;           // cone radius for the catalogue stars
    std::array<std::uint32_t, 4> catalogue_quad{};  // star numbers, canonical order
    std::array<Point2, 4> image_quad{};         // parity-0 pixels, paired with catalogue_quad
};

// Given the search context, the hypothesis and the search's result (whose stats it
// updates). Returns true when accepted; the result is then a complete solution. Catalogue
// read errors propagate as exceptions. A hypothesis whose refitted similarity or score is
// not finite is dropped without touching the counters.
bool verify_hypothesis(const SearchContext& context, const Hypothesis& hypothesis, Solution& result);

// log10 of P(X >= k) for X ~ Binomial(n, p), summed in log space so that tails far
// beyond double range stay finite. 0 when k < 1 or p >= 1; -infinity when k > n or
// p <= 0 (the event cannot happen); NaN when p is NaN.
double binomial_tail_log10(int k, int n, double p);

}  // namespace vesquin
