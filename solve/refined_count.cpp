// The tight second count of a verification.
#include "solve/refined_count.h"

#include <algorithm>
#include <cmath>

#include "solve/least_squares.h"

namespace vesquin {
namespace {

constexpr int kMinPairs = 10;

struct Pairing {
    std::int32_t n = 0;
    std::int32_t k = 0;
    std::vector<std::size_t> catalogue;  // z index of each pair
    std::vector<std::int32_t> image;     // star index of each pair
};

// The count's own rule: the in-image predictions in order, each image star taken by the
// first prediction it is nearest to within r; a prediction whose star is taken is no trial.
// `half` 0 or 1 keeps only the pairs of the catalogue stars of that index parity (-1: all).
Pairing pair_predictions(const std::vector<PixelPoint>& p, const PointGrid& grid, double r, int width, int height,
                         std::int32_t max_trials, std::size_t examine_max, int half) {
    Pairing out;
    std::vector<std::uint8_t> taken;
    for (std::size_t l = 0; l < p.size() && l < examine_max && out.n < max_trials; ++l) {
        if (!(p[l].x > 0 && p[l].x < width && p[l].y > 0 && p[l].y < height)) continue;
        if (half >= 0 && static_cast<int>(l % 2) != half) {
            ++out.n;  // the trial limit stays that of the whole count
            continue;
        }
        double best_d2 = r * r;
        std::int32_t best = -1;
        grid.nearest_within(p[l].x, p[l].y, r, best_d2, best);
        if (best >= 0) {
            const std::size_t i = static_cast<std::size_t>(best);
            if (i >= taken.size()) taken.resize(i + 1, 0);
            if (taken[i]) continue;
            taken[i] = 1;
            ++out.k;
            out.catalogue.push_back(l);
            out.image.push_back(best);
        }
        ++out.n;
    }
    return out;
}

// Least squares over the pairs, the tangent-plane coordinates centred on their mean so
// that arcsec-sized offsets keep the columns well scaled.
bool fit_affine(const Pairing& pairs, const std::vector<TangentPoint>& z, const std::vector<double>& x,
                const std::vector<double>& y, AffineMap& map) {
    const int n = static_cast<int>(pairs.catalogue.size());
    if (n < kMinPairs) return false;
    double mxi = 0.0, meta = 0.0;
    for (const std::size_t l : pairs.catalogue) {
        mxi += z[l].xi;
        meta += z[l].eta;
    }
    mxi /= n;
    meta /= n;
    std::vector<double> a;
    std::vector<double> bx;
    std::vector<double> by;
    a.reserve(static_cast<std::size_t>(n) * 3);
    for (int i = 0; i < n; ++i) {
        const TangentPoint t = z[pairs.catalogue[static_cast<std::size_t>(i)]];
        a.insert(a.end(), {1.0, t.xi - mxi, t.eta - meta});
        const std::size_t s = static_cast<std::size_t>(pairs.image[static_cast<std::size_t>(i)]);
        bx.push_back(x[s]);
        by.push_back(y[s]);
    }
    std::vector<double> cx;
    std::vector<double> cy;
    if (!least_squares_qr2(a, bx, by, n, 3, cx, cy)) return false;
    map.a[0] = cx[0] - cx[1] * mxi - cx[2] * meta;
    map.a[1] = cx[1];
    map.a[2] = cx[2];
    map.b[0] = cy[0] - cy[1] * mxi - cy[2] * meta;
    map.b[1] = cy[1];
    map.b[2] = cy[2];
    return true;
}

void predict_all(const AffineMap& map, const std::vector<TangentPoint>& z, std::vector<PixelPoint>& p) {
    p.resize(z.size());
    for (std::size_t l = 0; l < z.size(); ++l) p[l] = map.apply(z[l]);
}

}  // namespace

RefinedCount refined_count(const std::vector<TangentPoint>& z, const std::vector<PixelPoint>& first,
                           const PointGrid& grid, const std::vector<double>& x, const std::vector<double>& y,
                           int width, int height, std::int32_t max_trials, std::size_t examine_max) {
    RefinedCount out;
    if (first.size() != z.size()) return out;
    // Each half of the catalogue stars (alternate ones, so both span the field and the
    // magnitudes alike) gets a map fitted on its own pairs only, and is counted through
    // the other half's map: no count is made with a map fitted to the matches it counts,
    // so under chance each half's count stays binomial at the tight radius.
    AffineMap map[2];
    std::vector<PixelPoint> p;
    for (int half = 0; half < 2; ++half) {
        const Pairing wide =
            pair_predictions(first, grid, kRefinePairRadius, width, height, max_trials, examine_max, half);
        if (!fit_affine(wide, z, x, y, map[half])) return out;
        predict_all(map[half], z, p);
        const Pairing closer =
            pair_predictions(p, grid, kRefineSecondRadius, width, height, max_trials, examine_max, half);
        if (!fit_affine(closer, z, x, y, map[half])) return out;
    }
    p.resize(z.size());
    for (std::size_t l = 0; l < z.size(); ++l) p[l] = map[1 - l % 2].apply(z[l]);
    const Pairing tight = pair_predictions(p, grid, kRefineCountRadius, width, height, max_trials, examine_max, -1);
    out.n = tight.n;
    out.k = tight.k;
    out.pixels = std::move(p);
    return out;
}

}  // namespace vesquin
