/*
 * Pairs each catalogue star of a solved fit with its nearest detected star. Each star's
 * tangent-plane position is first mapped to a pixel by inverting the linear part of the plate
 * model, then refined through the cubic model by predict_pixels. Each prediction then takes the
 * closest detected star found by a full scan, if that star lies within the tolerance. Each matched
 * catalogue star is unprojected back to RA and Dec about the solution's tangent point.
 */
#include "solve/matched_stars.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "solve/geometry.h"
#include "solve/plate_fit.h"

namespace vesquin {

std::vector<MatchedStar> matched_stars(const Solution& solution, const std::vector<double>& x,
                                       const std::vector<double>& y, int width, int height) {
    std::vector<MatchedStar> out;
    if (!solution.ok || solution.ref_stars.empty() || x.empty() || !(solution.scale > 0.0)) return out;
    const double* cx = solution.cx;
    const double* cy = solution.cy;
    const double det = cy[1] * cx[2] - cy[2] * cx[1];
    // The determinant of the model's linear part; a zero or NaN determinant leaves no inverse to
    // start from, so the list stays empty.
    if (!(std::fabs(det) > 0.0)) return out;
    // Newton starts from the inverse of the linear part, as the refit does.
    std::vector<PixelPoint> pixels(solution.ref_stars.size());
    for (std::size_t l = 0; l < pixels.size(); ++l) {
        const double dxi = solution.ref_stars[l].xi - cx[0];
        const double deta = solution.ref_stars[l].eta - cy[0];
        pixels[l].x = solution.norm * (dxi * cy[1] - deta * cx[1]) / det + width / 2.0;
        pixels[l].y = solution.norm * (deta * cx[2] - dxi * cy[2]) / det + height / 2.0;
    }
    // Five Newton iterations of the cubic model, starting from the linear guesses above.
    predict_pixels(cx, cy, 3, solution.ref_stars, pixels, width, height, solution.norm, 5);

    // rms is in arcsec and scale in arcsec/px, so this is 3 sigma in pixels, floored at 1 px; for
    // example, rms 1.2 and scale 0.8 give 4.5 px.
    const double limit = std::max(1.0, 3.0 * solution.rms / solution.scale);
    for (std::size_t l = 0; l < pixels.size(); ++l) {
        double best = std::numeric_limits<double>::infinity();
        std::size_t nearest = 0;
        // A detected star may serve several catalogue stars here; nothing makes the pairing
        // exclusive.
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double d = std::hypot(x[i] - pixels[l].x, y[i] - pixels[l].y);
            if (d < best) {
                best = d;
                nearest = i;
            }
        }
        // A NaN prediction leaves best at infinity, so this test drops it as well.
        if (!(best <= limit)) continue;
        const SkyCoord sky = tan_unproject(solution.ref_stars[l].xi, solution.ref_stars[l].eta, solution.ra0,
                                           solution.dec0);
        out.push_back({sky.ra, sky.dec, pixels[l].x, pixels[l].y, x[nearest], y[nearest], best});
    }
    return out;
}

}  // namespace vesquin
