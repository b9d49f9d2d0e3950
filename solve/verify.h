// Verification of one hypothesis: count the detected stars that catalogue stars are
// predicted onto (each once) by the counts of verify_counts.h, score the best count
// against chance, and run the plate fit on acceptance.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "catalogue/catalogue.h"
#include "solve/count_kind.h"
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
    CountSet counts = usual_counts;  // the counts that may score a hypothesis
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
    std::array<std::int32_t, 4> image_stars = {-1, -1, -1, -1};  // their indices in the star list
};

// Given the search context, the hypothesis and the search's result (whose stats it
// updates). Counts the hypothesis by each count of the context's set that applies, in the
// order of verify.cpp's table, keeps the best score, and accepts at a score of 20 (and the
// kind's fewest matches) when the plate fit then succeeds. Returns true when accepted;
// the result is then a complete solution, its accepted_by naming the count. A hypothesis
// that no count could score (too few trials) is rejected unscored: `rejected` grows,
// `verified` does not. Catalogue read errors propagate as exceptions. A hypothesis whose
// refitted similarity or whole-image score is not finite is dropped without touching the
// counters.
bool verify_hypothesis(const SearchContext& context, const Hypothesis& hypothesis, Solution& result);

// log10 of P(X >= k) for X ~ Binomial(n, p), summed in log space so that tails far
// beyond double range stay finite. 0 when k < 1 or p >= 1; -infinity when k > n or
// p <= 0 (the event cannot happen); NaN when p is NaN.
double binomial_tail_log10(int k, int n, double p);

}  // namespace vesquin
