/*
 * Samples the old model at a grid of pixels, projects each sample's sky position onto the plane
 * tangent at the centre pixel's sky position, and fits a cubic from scaled pixel offsets to those
 * points. The result is a copy of the input with the new tangent point and coefficients.
 */
#include "solve/recentred_solution.h"

#include <vector>

#include "solve/geometry.h"
#include "solve/tan_sip.h"

namespace vesquin {

namespace {

constexpr int kGridSide = 25;  // the sample grid of the TAN-SIP export

}  // namespace

Solution recentred_solution(const Solution& solution, int width, int height) {
    const SkyCoord centre = pixel_to_sky(solution, width, height, width / 2.0, height / 2.0);
    std::vector<double> us, vs, xis, etas;
    for (int j = 0; j < kGridSide; ++j) {
        for (int i = 0; i < kGridSide; ++i) {
            // Spans pixel 0 to width − 1 in 24 equal steps; for example, width 1025 gives a step
            // of 1024 / 24 ≈ 42.67 pixels.
            const double x = i * (width - 1) / static_cast<double>(kGridSide - 1);
            const double y = j * (height - 1) / static_cast<double>(kGridSide - 1);
            const SkyCoord sky = pixel_to_sky(solution, width, height, x, y);
            const TangentPoint t = tan_project(sky.ra, sky.dec, centre.ra, centre.dec);
            // The offsets from the centre are divided by the input's norm, so the refitted
            // coefficients keep its pixel scaling.
            us.push_back((x - width / 2.0) / solution.norm);
            vs.push_back((y - height / 2.0) / solution.norm);
            xis.push_back(t.xi);
            etas.push_back(t.eta);
        }
    }
    std::vector<double> cx, cy;
    if (!fit_poly_scaled(1.0, us, vs, xis, etas, 3, cx, cy)) return solution;
    Solution out = solution;
    out.ra0 = centre.ra;
    out.dec0 = centre.dec;
    // Ten coefficients are copied, the number of terms of a cubic in two variables.
    for (int t = 0; t < 10; ++t) {
        out.cx[t] = cx[static_cast<std::size_t>(t)];
        out.cy[t] = cy[static_cast<std::size_t>(t)];
    }
    derive_pointing(out);
    return out;
}

}  // namespace vesquin
