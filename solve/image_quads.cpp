// Thinning and quad enumeration over the image stars; both go through a PointGrid.
#include "solve/image_quads.h"

#include <algorithm>
#include <cmath>

#include "solve/point_grid.h"

namespace vesquin {

std::vector<std::int32_t> select_uniform_stars(const double* x, const double* y, std::int32_t n,
                                               double radius, std::int32_t limit) {
    std::vector<std::int32_t> kept;
    if (n <= 0) return kept;
    // The grid's cell side is the thinning radius.
    const PointGrid grid = PointGrid::build(x, y, n, radius);
    for (std::int32_t i = 0; i < n; ++i) {
        // Each star is judged against every earlier star, kept or not, so a star's fate never
        // depends on an earlier one's. With limit 2 and three stars all within the radius of each
        // other, stars 0 and 1 stay (they have 0 and 1 earlier neighbours) and star 2 goes (it has
        // 2).
        if (grid.count_brighter_within(x[i], y[i], radius, i, limit) < limit) kept.push_back(i);
    }
    return kept;
}

std::vector<std::array<std::uint32_t, 4>> enumerate_image_quads(const std::vector<Point2>& points, double d_min,
                                                                double d_max, std::int32_t inner_limit) {
    std::vector<std::array<std::uint32_t, 4>> quads;
    const auto m = static_cast<std::int32_t>(points.size());
    // Fewer than four points cannot form a quad.
    if (m < 4) return quads;
    std::vector<double> xs(points.size());
    std::vector<double> ys(points.size());
    for (std::size_t k = 0; k < points.size(); ++k) {
        xs[k] = points[k].x;
        ys[k] = points[k].y;
    }
    // The grid's cell side is d_max, the partner search radius.
    const PointGrid grid = PointGrid::build(xs.data(), ys.data(), m, d_max);
    std::vector<std::int32_t> partners;
    std::vector<std::int32_t> inner;
    for (std::int32_t i = 0; i < m; ++i) {
        partners.clear();
        // Only partners after i are collected, so each unordered pair is visited once, with A as
        // the lower index.
        grid.collect_after_within(xs[i], ys[i], d_max, i, partners);
        // Sorting makes the order of B, and with it the output, independent of the grid's cell
        // order.
        std::sort(partners.begin(), partners.end());
        for (const std::int32_t j : partners) {
            const double e = std::hypot(xs[i] - xs[j], ys[i] - ys[j]);
            // The d_max bound comes from the grid search; only the lower bound is checked here.
            if (e < d_min) continue;
            // Just inside the circle: a star exactly on it would give |code| at the bound.
            inner.clear();
            // The circle centred on AB's midpoint with half of AB as its radius; for AB = 100 px,
            // the radius is about 49.99999995 px.
            grid.collect_within_except((xs[i] + xs[j]) / 2, (ys[i] + ys[j]) / 2, e / 2 * 0.999999999, i, j, inner);
            std::sort(inner.begin(), inner.end());
            const std::int32_t count = std::min<std::int32_t>(inner_limit, static_cast<std::int32_t>(inner.size()));
            // The first count inner stars by index give count(count-1)/2 quads per pair; for
            // example, 5 of 7 inner stars give 10 quads, and an inner_limit of 1 or less gives
            // none.
            for (std::int32_t p = 0; p + 1 < count; ++p) {
                for (std::int32_t q = p + 1; q < count; ++q) {
                    quads.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j),
                                     static_cast<std::uint32_t>(inner[p]), static_cast<std::uint32_t>(inner[q])});
                }
            }
        }
    }
    return quads;
}

}  // namespace vesquin
