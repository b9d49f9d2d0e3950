#include "writers/matched_stars.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "solve/geometry.h"
#include "solve/plate_fit.h"
#include "solve/point_grid.h"
#include "writers/sky_grid.h"

namespace vesquin {

namespace {

constexpr double kPairRadiusPx = 2.5;     // the radius of the last fit step
constexpr double kMagnitudeRadiusArcsec = 0.01;  // finds the catalogue star behind a reference star

// Magnitude of the catalogue star at (ra, dec): the brightest one within a hair of it.
double magnitude_at(const Catalogue& catalogue, double ra, double dec) {
    const std::vector<std::uint32_t> near = catalogue.cone_query(ra, dec, kMagnitudeRadiusArcsec);
    if (near.empty()) return std::numeric_limits<double>::quiet_NaN();
    return catalogue.mag(near.front()) / 1000.0 - 5.0;
}

}  // namespace

std::vector<MatchedStar> final_fit_stars(const Solution& solution, const Catalogue& catalogue,
                                         const std::vector<double>& x, const std::vector<double>& y, int width,
                                         int height) {
    std::vector<MatchedStar> pairs;
    if (!solution.ok || x.empty() || x.size() != y.size()) return pairs;
    const std::vector<PixelPoint> p = model_pixels(solution, solution.ref_stars, width, height);
    const PointGrid grid = PointGrid::build(x.data(), y.data(), static_cast<std::int32_t>(x.size()), 8.0);
    // As in the fit: each image star pairs with at most one catalogue star, the nearest
    // prediction (the first in catalogue order on a tie).
    std::vector<std::int32_t> star_of(p.size(), -1);
    std::vector<std::int32_t> owner(x.size(), -1);
    std::vector<double> owner_d2(x.size(), 0.0);
    for (std::size_t l = 0; l < p.size(); ++l) {
        if (!(p[l].x > 0.0 && p[l].x < width && p[l].y > 0.0 && p[l].y < height)) continue;
        double best_d2 = kPairRadiusPx * kPairRadiusPx;
        std::int32_t best = -1;
        grid.nearest_within(p[l].x, p[l].y, kPairRadiusPx, best_d2, best);
        if (best < 0) continue;
        const auto b = static_cast<std::size_t>(best);
        if (owner[b] >= 0) {
            if (!(best_d2 < owner_d2[b])) continue;
            star_of[static_cast<std::size_t>(owner[b])] = -1;
        }
        owner[b] = static_cast<std::int32_t>(l);
        owner_d2[b] = best_d2;
        star_of[l] = best;
    }
    std::vector<double> residuals;
    for (std::size_t l = 0; l < p.size(); ++l) {
        if (star_of[l] < 0) continue;
        MatchedStar m;
        m.x = x[static_cast<std::size_t>(star_of[l])];
        m.y = y[static_cast<std::size_t>(star_of[l])];
        const TangentPoint z = solution.ref_stars[l];
        const SkyCoord sky = tan_unproject(z.xi, z.eta, solution.ra0, solution.dec0);
        m.ra = sky.ra;
        m.dec = sky.dec;
        const SkyCoord seen = pixel_to_sky(solution, width, height, m.x, m.y);
        const TangentPoint w = tan_project(seen.ra, seen.dec, solution.ra0, solution.dec0);
        m.residual_arcsec = std::hypot(w.xi - z.xi, w.eta - z.eta);
        m.predicted_x = p[l].x;
        m.predicted_y = p[l].y;
        pairs.push_back(m);
        residuals.push_back(m.residual_arcsec);
    }
    std::vector<std::uint8_t> inlier;
    mark_inliers(residuals, inlier);
    std::vector<MatchedStar> kept;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (!inlier[i]) continue;
        pairs[i].mag = magnitude_at(catalogue, pairs[i].ra, pairs[i].dec);
        kept.push_back(pairs[i]);
    }
    return kept;
}

std::string matches_csv(const std::vector<MatchedStar>& stars) {
    std::string out = "x,y,ra,dec,mag,residual_arcsec\n";
    char line[256];
    for (const MatchedStar& m : stars) {
        std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g,%.17g,%.3f,%.17g\n", m.x, m.y, m.ra, m.dec, m.mag,
                      m.residual_arcsec);
        out += line;
    }
    return out;
}

}  // namespace vesquin
