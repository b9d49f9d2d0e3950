// Iterative plate fit with a shrinking match radius, and the refit after binning.
#pragma once

#include <cstdint>
#include <vector>

#include "solve/least_squares.h"
#include "solve/solution.h"

namespace vesquin {

struct PixelPoint {
    double x = 0.0;
    double y = 0.0;
};

// Given design rows (n x t, row by row), n xi and eta targets (arcsec) and a mask of n
// flags. Fits the rows whose flag is set, writing t coefficients to cx and cy. Returns
// false, leaving cx and cy unspecified, when the selected system is singular.
bool fit_masked(const std::vector<double>& rows, const std::vector<double>& xi, const std::vector<double>& eta,
                const std::vector<std::uint8_t>& mask, int t, double* cx, double* cy);

// Given the residuals of a fit (arcsec). Marks in `mask` the rows whose residual is below
// 3 x 1.4826 x median + 1e-9 (strictly) and returns their number; NaN is an outlier.
int mark_inliers(const std::vector<double>& residuals, std::vector<std::uint8_t>& mask);

// Moves each P[l] to the pixel whose plate-model image is Z[l] (Newton, `iterations`,
// forward differences). Order 0..3; Z and P of equal length (std::invalid_argument
// otherwise). A singular model makes the affected predictions non-finite.
void predict_pixels(const double* cx, const double* cy, int order,
                    const std::vector<TangentPoint>& z, std::vector<PixelPoint>& p,
                    int width, int height, double norm, int iterations);

// Given catalogue stars Z (arcsec about the tangent point of `result`'s ra0, dec0) with
// predicted pixels P (same order, updated in place), the image stars and the catalogue
// magnitudes of Z (same order; empty: not known). Pairs (each image star with at most one
// catalogue star, the nearest prediction), fits, rejects outliers and re-predicts over the
// fixed schedule; writes norm, cx, cy, matched, rms and matched_stars (the inlier pairs of
// the last step, `matched` of them) into `result`. Returns false when a step runs out of
// pairs or inliers or meets a singular system; what it wrote is then meaningless.
bool refine_plate_fit(const std::vector<TangentPoint>& z, std::vector<PixelPoint>& p,
                      const std::vector<double>& x, const std::vector<double>& y,
                      int width, int height, Solution& result, const std::vector<double>& mags = {});

// The refined copy of a solution from re-measured stars, or an unchanged copy when the
// fit fails.
Solution refit_solution(const Solution& solution, const std::vector<double>& x,
                        const std::vector<double>& y, int width, int height);

}  // namespace vesquin
