// Occupancy grid of the detected stars.
#include "solve/occupancy.h"

#include <algorithm>
#include <cmath>

namespace vesquin {
namespace {

constexpr int kRefinements = 2;
// A cell finer than the match radius tells verification nothing, and a cap on the grid's
// side bounds its memory when the stars crowd into one spot.
constexpr double kMinCell = 10.0;
constexpr double kMaxCellsPerSide = 1024.0;

bool in_image(double x, double y, int width, int height) {
    return std::isfinite(x) && std::isfinite(y) && x >= 0.0 && y >= 0.0 && x < width && y < height;
}

// One grid at a given cell side: marks the 3 x 3 neighbourhood of every star's cell and
// sums the marked area clipped to the image.
Occupancy mark(const double* x, const double* y, std::int32_t m, int width, int height, double cell) {
    Occupancy g;
    g.cell = cell;
    g.ncols = static_cast<std::int32_t>(std::ceil(width / cell));
    g.nrows = static_cast<std::int32_t>(std::ceil(height / cell));
    g.occupied.assign(static_cast<std::size_t>(g.ncols) * static_cast<std::size_t>(g.nrows), 0);
    for (std::int32_t i = 0; i < m; ++i) {
        if (!in_image(x[i], y[i], width, height)) continue;
        const std::int32_t c = std::min(static_cast<std::int32_t>(x[i] / cell), g.ncols - 1);
        const std::int32_t r = std::min(static_cast<std::int32_t>(y[i] / cell), g.nrows - 1);
        for (std::int32_t rr = std::max(r - 1, 0); rr <= std::min(r + 1, g.nrows - 1); ++rr)
            for (std::int32_t cc = std::max(c - 1, 0); cc <= std::min(c + 1, g.ncols - 1); ++cc)
                g.occupied[static_cast<std::size_t>(rr) * g.ncols + cc] = 1;
    }
    for (std::int32_t r = 0; r < g.nrows; ++r) {
        const double h = std::min((r + 1) * cell, static_cast<double>(height)) - r * cell;
        for (std::int32_t c = 0; c < g.ncols; ++c) {
            if (!g.occupied[static_cast<std::size_t>(r) * g.ncols + c]) continue;
            g.area += h * (std::min((c + 1) * cell, static_cast<double>(width)) - c * cell);
        }
    }
    return g;
}

}  // namespace

bool Occupancy::covers(double x, double y) const {
    if (occupied.empty() || !(x >= 0.0) || !(y >= 0.0)) return false;
    const double c = x / cell;
    const double r = y / cell;
    if (!(c < ncols) || !(r < nrows)) return false;
    return occupied[static_cast<std::size_t>(r) * ncols + static_cast<std::size_t>(c)] != 0;
}

Occupancy build_occupancy(const double* x, const double* y, std::int32_t m, int width, int height) {
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < m; ++i) n += in_image(x[i], y[i], width, height) ? 1 : 0;
    if (n <= 0 || width <= 0 || height <= 0) return {};
    // One star per cell over the area the stars occupy; the first estimate takes the whole
    // image, each refinement the area the previous grid marked.
    double area = static_cast<double>(width) * static_cast<double>(height);
    Occupancy g;
    for (int k = 0; k <= kRefinements; ++k) {
        const double cell = std::max({std::sqrt(area / n), kMinCell, std::max(width, height) / kMaxCellsPerSide});
        g = mark(x, y, m, width, height, cell);
        area = g.area;
    }
    g.stars = n;
    return g;
}

}  // namespace vesquin
