// Iterative plate fit with a shrinking match radius, and the refit after binning.
#pragma once

#include <vector>

#include "solve/solution.h"

namespace vesquin {

struct PixelPoint {
    double x = 0.0;
    double y = 0.0;
};

// Least-squares solution of A x ~ b for an n x t matrix held row by row (Householder QR).
// A and b are overwritten. Returns false when the system is singular.
bool least_squares_qr(std::vector<double>& a, std::vector<double>& b, int n, int t,
                      std::vector<double>& x);

// Moves each P[l] to the pixel whose plate-model image is Z[l] (Newton, `iterations`).
void predict_pixels(const double* cx, const double* cy, int order,
                    const std::vector<TangentPoint>& z, std::vector<PixelPoint>& p,
                    int width, int height, double norm, int iterations);

// Pairs, fits, rejects outliers and re-predicts over the fixed schedule; writes norm, cx,
// cy, matched and rms into `result`. Returns false when a step runs out of pairs/inliers.
bool refine_plate_fit(const std::vector<TangentPoint>& z, std::vector<PixelPoint>& p,
                      const std::vector<double>& x, const std::vector<double>& y,
                      int width, int height, Solution& result);

// The refined copy of a solution from re-measured stars, or an unchanged copy.
Solution refit_solution(const Solution& solution, const std::vector<double>& x,
                        const std::vector<double>& y, int width, int height);

}  // namespace vesquin
