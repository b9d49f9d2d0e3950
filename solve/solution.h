// The outcome of a solve: plate model, pointing, fit and verification figures, counters.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace vesquin {

struct SolveStats {
    std::int32_t quads_tried = 0;
    std::int32_t hits = 0;
    std::int32_t scale_ok = 0;
    std::int32_t verified = 0;
    std::int32_t rejected = 0;
    double best_rejected = 0.0;
    std::int32_t guesses = 0;
    double t_prep = 0.0;
    double t_search = 0.0;
    double t_total = 0.0;
    double t_verify = 0.0;  // seconds of t_total spent verifying hypotheses
};

struct TangentPoint {
    double xi = 0.0;   // arcsec, toward increasing right ascension
    double eta = 0.0;  // arcsec, north
};

// A catalogue star of the final fit with the detected star it was paired with.
struct MatchedStar {
    double x = 0.0, y = 0.0;          // detected star, 0-based full-resolution pixels
    double ra = 0.0, dec = 0.0;       // catalogue star at the observation epoch, degrees
    double mag = std::numeric_limits<double>::quiet_NaN();  // catalogue magnitude; NaN: not known
    double residual_arcsec = 0.0;     // plate model at (x, y) minus the catalogue star, tangent plane
    double predicted_x = 0.0, predicted_y = 0.0;  // where the model puts the catalogue star, pixels
};

struct Solution {
    bool ok = false;
    double ra0 = 0.0;
    double dec0 = 0.0;
    double norm = 0.0;
    double cx[10] = {};
    double cy[10] = {};
    double ra = 0.0;
    double dec = 0.0;
    double scale = 0.0;
    double rot = 0.0;
    std::int32_t parity = 0;
    std::int32_t matched = 0;
    double rms = 0.0;
    std::int32_t kmatch = 0;
    std::int32_t nverify = 0;
    double log10p = 0.0;
    double guess = 0.0;
    SolveStats stats;
    std::vector<TangentPoint> ref_stars;
    std::vector<double> ref_mags;  // catalogue magnitudes of ref_stars, same order (may be empty)
    // The inlier pairs of the last fit step, in ref_stars order: `matched` of them, and the
    // ones `rms` is taken over.
    std::vector<MatchedStar> matched_stars;
};

}  // namespace vesquin
