// The verification count repeated at a tight radius, after an affine correction of the
// quad's similarity fitted to the matches it found.
#pragma once

#include <cstdint>
#include <vector>

#include "solve/plate_fit.h"
#include "solve/point_grid.h"
#include "solve/solution.h"

namespace vesquin {

// Radii of the refinement, pixels: pairs for the first fit, for the second, and the count.
constexpr double kRefinePairRadius = 10.0;
constexpr double kRefineSecondRadius = 4.0;
constexpr double kRefineCountRadius = 2.0;

// Pixel = a0 + a1 xi + a2 eta (and b for y), xi and eta relative to the tangent point.
struct AffineMap {
    double a[3] = {};
    double b[3] = {};
    PixelPoint apply(TangentPoint z) const {
        return {a[0] + a[1] * z.xi + a[2] * z.eta, b[0] + b[1] * z.xi + b[2] * z.eta};
    }
};

struct RefinedCount {
    std::int32_t n = 0;  // trials: in-image predictions, brightest first
    std::int32_t k = 0;  // of them matched within kRefineCountRadius, each image star once
    std::vector<PixelPoint> pixels;  // the refined prediction of every z; empty when no refit was possible
};

// Given the catalogue stars z (brightest first), their first predictions (same length;
// only the first `examine_max` are read),
// the grid over the m brightest detected stars (x, y: the caller's full list), the image
// size and the trial limits (kept as the first count's: at most `max_trials` in-image
// predictions among the first `examine_max` of z). Fits an affine map to the pairs within
// kRefinePairRadius, again to those within kRefineSecondRadius of its predictions, and
// counts within kRefineCountRadius. Fewer than 10 pairs at either fit, or a singular
// fit, give n = k = 0 and no pixels.
RefinedCount refined_count(const std::vector<TangentPoint>& z, const std::vector<PixelPoint>& first,
                           const PointGrid& grid, const std::vector<double>& x, const std::vector<double>& y,
                           int width, int height, std::int32_t max_trials, std::size_t examine_max);

}  // namespace vesquin
