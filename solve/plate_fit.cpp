// Shrinking-radius plate fit (up to cubic) with robust outlier rejection, and the refit.
#include "solve/plate_fit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>

#include "base/median.h"
#include "solve/fit_order.h"
#include "solve/geometry.h"
#include "solve/point_grid.h"

namespace vesquin {

namespace {

struct FitStep {
    int order;
    double radius_px;
};

// Linear first with generous radii while the similarity guess is still rough, then cubic.
constexpr FitStep schedule[] = {{1, 8.0}, {1, 5.0}, {3, 4.0}, {3, 3.0}, {3, 2.5}};
constexpr double match_cell_px = 8.0;
constexpr double mad_to_sigma = 1.4826;
constexpr double diff_step = 1e-4;  // normalised units, for the Newton Jacobian
// A model is pinned down when its error anywhere in the image is at most twice a star's
// (variance 4 x), or below 0.01 px, which no report shows.
constexpr double kMaxLeverage = 4.0;
constexpr double kNegligiblePx = 0.01;

int term_count(int order) { return (order + 1) * (order + 2) / 2; }

double dot(const double* c, const double* terms, int t) {
    double s = 0.0;
    for (int i = 0; i < t; ++i) s += c[i] * terms[i];
    return s;
}

// Pairs of one step: design rows of the matched image stars and the catalogue targets.
struct Pairs {
    std::vector<double> rows;  // n x t
    std::vector<double> xi;
    std::vector<double> eta;
    std::vector<std::int32_t> ref;   // catalogue star (index into Z) of each pair
    std::vector<std::int32_t> star;  // image star of each pair
    int n = 0;
};

Pairs collect_pairs(const std::vector<TangentPoint>& z, const std::vector<PixelPoint>& p,
                    const std::vector<double>& x, const std::vector<double>& y, const PointGrid& grid,
                    int width, int height, double norm, int order, double radius) {
    // Each image star pairs with at most one catalogue star, the nearest prediction (the
    // first in catalogue order on a tie), so that a clump of entries cannot outvote the field.
    std::vector<std::int32_t> star_of(z.size(), -1);
    std::vector<std::int32_t> owner(x.size(), -1);
    std::vector<double> owner_d2(x.size(), 0.0);
    for (std::size_t l = 0; l < z.size(); ++l) {
        // Strict bounds; also keeps NaN predictions out.
        if (!(p[l].x > 0.0 && p[l].x < width && p[l].y > 0.0 && p[l].y < height)) continue;
        double best_d2 = radius * radius;
        std::int32_t best = -1;
        grid.nearest_within(p[l].x, p[l].y, radius, best_d2, best);
        if (best < 0) continue;
        if (owner[best] >= 0) {
            if (!(best_d2 < owner_d2[best])) continue;
            star_of[static_cast<std::size_t>(owner[best])] = -1;
        }
        owner[best] = static_cast<std::int32_t>(l);
        owner_d2[best] = best_d2;
        star_of[l] = best;
    }
    Pairs pairs;
    double terms[10];
    for (std::size_t l = 0; l < z.size(); ++l) {
        const std::int32_t best = star_of[l];
        if (best < 0) continue;
        const double u = (x[best] - width / 2.0) / norm;
        const double v = (y[best] - height / 2.0) / norm;
        const int t = poly_terms(u, v, order, terms);
        pairs.rows.insert(pairs.rows.end(), terms, terms + t);
        pairs.xi.push_back(z[l].xi);
        pairs.eta.push_back(z[l].eta);
        pairs.ref.push_back(static_cast<std::int32_t>(l));
        pairs.star.push_back(best);
        ++pairs.n;
    }
    return pairs;
}

std::vector<double> residuals(const Pairs& pairs, int t, const double* cx, const double* cy) {
    std::vector<double> r(static_cast<std::size_t>(pairs.n));
    for (int i = 0; i < pairs.n; ++i) {
        const double* row = pairs.rows.data() + static_cast<std::size_t>(i) * t;
        r[i] = std::hypot(dot(cx, row, t) - pairs.xi[i], dot(cy, row, t) - pairs.eta[i]);
    }
    return r;
}

// One schedule step: fit all pairs, reject outliers, refit the inliers, record the figures.
// `mask` returns the inliers.
bool fit_step(const Pairs& pairs, int t, Solution& result, std::vector<std::uint8_t>& mask) {
    for (int i = 0; i < 10; ++i) result.cx[i] = result.cy[i] = 0.0;
    mask.assign(static_cast<std::size_t>(pairs.n), 1);
    if (!fit_masked(pairs.rows, pairs.xi, pairs.eta, mask, t, result.cx, result.cy)) return false;

    std::vector<double> res = residuals(pairs, t, result.cx, result.cy);
    const int inliers = mark_inliers(res, mask);
    if (inliers < t) return false;

    if (!fit_masked(pairs.rows, pairs.xi, pairs.eta, mask, t, result.cx, result.cy)) return false;
    res = residuals(pairs, t, result.cx, result.cy);
    double sum2 = 0.0;
    for (int i = 0; i < pairs.n; ++i) {
        if (mask[i]) sum2 += res[i] * res[i];
    }
    result.rms = std::sqrt(sum2 / inliers);
    result.matched = inliers;
    return true;
}

// kNegligiblePx squared in the fit's units (arcsec^2), from its linear part.
double negligible_variance(const double* cx, const double* cy, double norm) {
    const double scale = std::sqrt(std::fabs(cx[2] * cy[1] - cx[1] * cy[2])) / norm;
    return kNegligiblePx * kNegligiblePx * scale * scale;
}

// Whether the model (design rows of stride t, the inliers in `mask`, residual variance per
// star `variance`) is pinned down over the whole image: at every grid point its error is at
// most kMaxLeverage x a star's, or negligible. The linear model always is.
bool pinned_down(const std::vector<double>& rows, const std::vector<std::uint8_t>& mask, int t,
                 const std::vector<double>& grid_rows, double variance, double negligible) {
    const std::vector<double> leverage = grid_leverage(rows, mask, t, grid_rows);
    if (leverage.empty()) return false;
    const double worst = variance * *std::max_element(leverage.begin(), leverage.end());
    return t <= 3 || worst <= variance * kMaxLeverage || worst <= negligible;
}

// Sum over the masked pairs of the squared residuals (arcsec^2, both axes).
double masked_sum_squares(const Pairs& pairs, int t, const double* cx, const double* cy,
                          const std::vector<std::uint8_t>& mask) {
    const std::vector<double> res = residuals(pairs, t, cx, cy);
    double sum2 = 0.0;
    for (int i = 0; i < pairs.n; ++i) {
        if (mask[i]) sum2 += res[i] * res[i];
    }
    return sum2;
}

// A candidate's own fit (fit_step) in cubic coefficients, when the stars pin it down.
struct CandidateFit {
    bool qualifies = false;
    double cx[10] = {};
    double cy[10] = {};
    double rms = 0.0;
    std::int32_t matched = 0;
    std::vector<std::uint8_t> inliers;
};

// A step of order above 1 chooses among the candidate models (candidate_models: the full
// polynomial down to linear, with and without lens-radial terms), each fitted with its own
// outlier rejection, those the matched stars pin down over the whole image (pinned_down, on
// a grid spanning it, corners included) and, of them, the one with the smallest information
// criterion, so that a term stays only when it buys a clear drop in the residuals. Few or
// clustered matches thus get no terms that swing in corners they do not hold, and a
// distorted field with enough well-spread matches keeps the terms that describe its lens.
// Judged on its own inliers, a model that threw more stars away would look better than it
// is; so the criterion is taken on one set for all: the inliers of the richest qualifying
// model (it follows any smooth lens, so it drops only stars no model explains), on which
// every candidate is refitted. The chosen model keeps its own fit; `mask` returns its inliers.
bool fit_supported_model(const Pairs& pairs, int order, int width, int height, double norm, Solution& result,
                         std::vector<std::uint8_t>& mask) {
    const std::vector<double> grid = image_grid_rows(width, height, norm);
    const std::vector<TermBasis> models = candidate_models(order);
    std::vector<CandidateFit> fits(models.size());
    std::vector<std::uint8_t> common;
    for (std::size_t m = 0; m < models.size(); ++m) {
        const int t = models[m].count;
        if (pairs.n < 2 * t) continue;
        Pairs sub = pairs;
        sub.rows = in_basis(pairs.rows, models[m]);
        Solution& trial = result;  // scratch: only the fit's figures are written
        std::vector<std::uint8_t> mask;
        if (!fit_step(sub, t, trial, mask) || trial.matched <= t) continue;
        const double variance = trial.rms * trial.rms * trial.matched / (trial.matched - t);
        if (!pinned_down(sub.rows, mask, t, in_basis(grid, models[m]), variance, negligible_variance(trial.cx, trial.cy, norm))) {
            continue;
        }
        fits[m].qualifies = true;
        to_cubic(models[m], trial.cx, fits[m].cx);
        to_cubic(models[m], trial.cy, fits[m].cy);
        fits[m].rms = trial.rms;
        fits[m].matched = trial.matched;
        if (common.empty()) common = mask;
        fits[m].inliers = std::move(mask);
    }
    const int inliers = static_cast<int>(std::count(common.begin(), common.end(), std::uint8_t{1}));

    std::size_t best = models.size();
    double best_criterion = std::numeric_limits<double>::infinity();
    for (std::size_t m = 0; m < models.size(); ++m) {
        const int t = models[m].count;
        if (!fits[m].qualifies || inliers <= t) continue;
        Pairs sub = pairs;
        sub.rows = in_basis(pairs.rows, models[m]);
        double cx[10], cy[10];
        if (!fit_masked(sub.rows, sub.xi, sub.eta, common, t, cx, cy)) continue;
        const double sum2 = masked_sum_squares(sub, t, cx, cy, common);
        // A floor of the negligible error per axis: below it no term is worth its place.
        const double floor = negligible_variance(fits[m].cx, fits[m].cy, result.norm) / 2.0;
        const double criterion = information_criterion(sum2, inliers, t, floor);
        // Richest first; a poorer model replaces it only when strictly better.
        if (!(criterion < best_criterion)) continue;
        best_criterion = criterion;
        best = m;
    }
    if (best == models.size()) return fit_step(pairs, term_count(order), result, mask);  // too few to judge
    for (int i = 0; i < 10; ++i) {
        result.cx[i] = fits[best].cx[i];
        result.cy[i] = fits[best].cy[i];
    }
    result.rms = fits[best].rms;
    result.matched = fits[best].matched;
    mask = std::move(fits[best].inliers);
    return true;
}

// The inlier pairs of the last step as matched stars: the detected star, the catalogue star
// on the sky (about the result's tangent point) with its magnitude, the final model's miss
// and its prediction (P after the last re-prediction).
std::vector<MatchedStar> matched_pairs(const Pairs& pairs, const std::vector<std::uint8_t>& mask,
                                       const std::vector<TangentPoint>& z, const std::vector<double>& mags,
                                       const std::vector<PixelPoint>& p, const std::vector<double>& x,
                                       const std::vector<double>& y, const Solution& result) {
    const int t = term_count(3);
    const std::vector<double> res = residuals(pairs, t, result.cx, result.cy);
    std::vector<MatchedStar> out;
    for (int i = 0; i < pairs.n; ++i) {
        if (!mask[static_cast<std::size_t>(i)]) continue;
        const auto l = static_cast<std::size_t>(pairs.ref[static_cast<std::size_t>(i)]);
        const auto k = static_cast<std::size_t>(pairs.star[static_cast<std::size_t>(i)]);
        MatchedStar m;
        m.x = x[k];
        m.y = y[k];
        const SkyCoord sky = tan_unproject(z[l].xi, z[l].eta, result.ra0, result.dec0);
        m.ra = sky.ra;
        m.dec = sky.dec;
        if (l < mags.size()) m.mag = mags[l];
        m.residual_arcsec = res[static_cast<std::size_t>(i)];
        m.predicted_x = p[l].x;
        m.predicted_y = p[l].y;
        out.push_back(m);
    }
    return out;
}

}  // namespace

int mark_inliers(const std::vector<double>& residuals, std::vector<std::uint8_t>& mask) {
    mask.assign(residuals.size(), 0);
    if (residuals.empty()) return 0;
    std::vector<double> sorted = residuals;  // median reorders its argument
    // 1.4826 x the median turns the median residual into a Gaussian sigma; 1e-9 keeps exact
    // fits (all residuals 0) from rejecting everything.
    const double threshold = median(sorted) * 3.0 * mad_to_sigma + 1e-9;
    int inliers = 0;
    for (std::size_t i = 0; i < residuals.size(); ++i) {
        mask[i] = residuals[i] < threshold ? 1 : 0;
        inliers += mask[i];
    }
    return inliers;
}

bool fit_masked(const std::vector<double>& rows, const std::vector<double>& xi, const std::vector<double>& eta,
                const std::vector<std::uint8_t>& mask, int t, double* cx, double* cy) {
    if (t <= 0) return false;
    const std::size_t cols = static_cast<std::size_t>(t);
    std::vector<double> a;
    std::vector<double> bx;
    std::vector<double> by;
    for (std::size_t i = 0; i < mask.size() && (i + 1) * cols <= rows.size(); ++i) {
        if (!mask[i] || i >= xi.size() || i >= eta.size()) continue;
        a.insert(a.end(), rows.begin() + static_cast<std::ptrdiff_t>(i * cols),
                 rows.begin() + static_cast<std::ptrdiff_t>((i + 1) * cols));
        bx.push_back(xi[i]);
        by.push_back(eta[i]);
    }
    const int n = static_cast<int>(bx.size());
    std::vector<double> sx;
    std::vector<double> sy;
    if (!least_squares_qr2(a, bx, by, n, t, sx, sy)) return false;
    for (int i = 0; i < t; ++i) {
        cx[i] = sx[i];
        cy[i] = sy[i];
    }
    return true;
}

void predict_pixels(const double* cx, const double* cy, int order, const std::vector<TangentPoint>& z,
                    std::vector<PixelPoint>& p, int width, int height, double norm, int iterations) {
    if (order < 0 || order > 3) throw std::invalid_argument("predict_pixels: order must be 0 to 3");
    if (p.size() != z.size()) throw std::invalid_argument("predict_pixels: Z and P differ in length");
    double t0[10], th[10], tk[10];
    for (std::size_t l = 0; l < z.size(); ++l) {
        double h = (p[l].x - width / 2.0) / norm;
        double k = (p[l].y - height / 2.0) / norm;
        for (int it = 0; it < iterations; ++it) {
            const int t = poly_terms(h, k, order, t0);
            poly_terms(h + diff_step, k, order, th);
            poly_terms(h, k + diff_step, order, tk);
            const double fx = dot(cx, t0, t) - z[l].xi;
            const double fy = dot(cy, t0, t) - z[l].eta;
            double a = 0.0, b = 0.0, c = 0.0, d = 0.0;
            for (int i = 0; i < t; ++i) {
                a += cx[i] * (th[i] - t0[i]) / diff_step;
                b += cx[i] * (tk[i] - t0[i]) / diff_step;
                c += cy[i] * (th[i] - t0[i]) / diff_step;
                d += cy[i] * (tk[i] - t0[i]) / diff_step;
            }
            // A zero determinant is left to give a non-finite position, which every later
            // in-image test rejects.
            const double det = d * a - c * b;
            h -= (d * fx - b * fy) / det;
            k -= (a * fy - c * fx) / det;
        }
        p[l].x = h * norm + width / 2.0;
        p[l].y = k * norm + height / 2.0;
    }
}

bool refine_plate_fit(const std::vector<TangentPoint>& z, std::vector<PixelPoint>& p, const std::vector<double>& x,
                      const std::vector<double>& y, int width, int height, Solution& result,
                      const std::vector<double>& mags) {
    if (p.size() != z.size() || x.size() != y.size()) return false;
    if (x.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return false;
    const double norm = (width > height ? width : height) * 0.5;
    result.norm = norm;
    const PointGrid grid = PointGrid::build(x.data(), y.data(), static_cast<std::int32_t>(x.size()), match_cell_px);
    Pairs pairs;
    std::vector<std::uint8_t> mask;
    for (const FitStep& step : schedule) {
        const int t = term_count(step.order);
        pairs = collect_pairs(z, p, x, y, grid, width, height, norm, step.order, step.radius_px);
        if (pairs.n < 2 * t) return false;
        const bool fitted = step.order == 1 ? fit_step(pairs, t, result, mask)
                                            : fit_supported_model(pairs, step.order, width, height, norm, result, mask);
        if (!fitted) return false;
        predict_pixels(result.cx, result.cy, step.order, z, p, width, height, norm, 3);
    }
    // The schedule ends on a cubic step, so the pairs' design rows are cubic.
    result.matched_stars = matched_pairs(pairs, mask, z, mags, p, x, y, result);
    return true;
}

Solution refit_solution(const Solution& solution, const std::vector<double>& x, const std::vector<double>& y,
                        int width, int height) {
    const double* cx = solution.cx;
    const double* cy = solution.cy;
    const double det = cy[1] * cx[2] - cy[2] * cx[1];
    std::vector<PixelPoint> pixels(solution.ref_stars.size());
    // Start Newton from the inverse of the linear part of the model.
    for (std::size_t l = 0; l < pixels.size(); ++l) {
        const double dxi = solution.ref_stars[l].xi - cx[0];
        const double deta = solution.ref_stars[l].eta - cy[0];
        const double u = (dxi * cy[1] - deta * cx[1]) / det;
        const double v = (deta * cx[2] - dxi * cy[2]) / det;
        pixels[l].x = solution.norm * u + width / 2.0;
        pixels[l].y = solution.norm * v + height / 2.0;
    }
    predict_pixels(cx, cy, 3, solution.ref_stars, pixels, width, height, solution.norm, 5);
    Solution refined = solution;
    if (!refine_plate_fit(refined.ref_stars, pixels, x, y, width, height, refined, solution.ref_mags)) return solution;
    derive_pointing(refined);
    return refined;
}

}  // namespace vesquin
