// Uniform grid over 2-D points, filled by a counting sort.
#include "solve/point_grid.h"

#include <algorithm>
#include <cmath>

namespace vesquin {

namespace {

// Clamps a cell coordinate computed in double to [0, hi] before any integer conversion,
// so NaN, infinities and huge values never reach a cast (NaN maps to 0).
std::int32_t clamp_cell(double v, std::int32_t hi) {
    if (!(v > 0.0)) return 0;
    if (v >= static_cast<double>(hi)) return hi;
    return static_cast<std::int32_t>(v);
}

}  // namespace

PointGrid PointGrid::build(const double* xs, const double* ys, std::int32_t n, double requested_cell) {
    PointGrid grid;
    grid.xs = xs;
    grid.ys = ys;
    if (n <= 0) return grid;

    // The box covers the finite points only; a point with a non-finite coordinate is stored
    // in a clamped cell and never passes a distance test.
    double x_min = 0.0, x_max = 0.0, y_min = 0.0, y_max = 0.0;
    bool any = false;
    for (std::int32_t i = 0; i < n; ++i) {
        if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) continue;
        if (!any) {
            x_min = x_max = xs[i];
            y_min = y_max = ys[i];
            any = true;
        }
        x_min = std::min(x_min, xs[i]);
        x_max = std::max(x_max, xs[i]);
        y_min = std::min(y_min, ys[i]);
        y_max = std::max(y_max, ys[i]);
    }
    const double x_span = x_max - x_min;  // may overflow to infinity for absurd inputs
    const double y_span = y_max - y_min;
    double cell = 1e-9;
    if (requested_cell > cell) cell = requested_cell;  // NaN request ignored
    cell = std::max({cell, x_span / 1024.0, y_span / 1024.0});
    grid.x_min = x_min;
    grid.y_min = y_min;
    grid.cell = cell;
    // At most 1025 columns and rows by construction of `cell`.
    grid.ncols = clamp_cell(std::trunc(x_span / cell), 1024) + 1;
    grid.nrows = clamp_cell(std::trunc(y_span / cell), 1024) + 1;

    const std::size_t ncells = static_cast<std::size_t>(grid.ncols) * static_cast<std::size_t>(grid.nrows);
    std::vector<std::int32_t> cell_of(static_cast<std::size_t>(n));
    grid.cell_start.assign(ncells + 1, 0);
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t col = clamp_cell(std::trunc((xs[i] - x_min) / cell), grid.ncols - 1);
        const std::int32_t row = clamp_cell(std::trunc((ys[i] - y_min) / cell), grid.nrows - 1);
        cell_of[i] = row * grid.ncols + col;
        grid.cell_start[static_cast<std::size_t>(cell_of[i])] += 1;
    }
    // Inclusive prefix sums make cell_start[c] the end of cell c; filling each cell from its
    // end with the points in descending index order then leaves cell_start[c] at the cell's
    // start and the points of a cell in ascending order, without a second array of cells.
    for (std::size_t c = 1; c < ncells; ++c) grid.cell_start[c] += grid.cell_start[c - 1];
    grid.cell_start[ncells] = n;
    grid.order.resize(static_cast<std::size_t>(n));
    for (std::int32_t i = n; i-- > 0;) grid.order[--grid.cell_start[cell_of[i]]] = i;
    return grid;
}

namespace {

// Visits the candidates of a query in scan order; `visit(index, d2)` returns true to stop.
template <typename Visit>
void scan(const PointGrid& g, double a, double b, double r, Visit visit) {
    if (g.order.empty()) return;
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(r)) return;
    const double c0 = std::floor((a - r - g.x_min) / g.cell);
    const double c1 = std::floor((a + r - g.x_min) / g.cell);
    const double r0 = std::floor((b - r - g.y_min) / g.cell);
    const double r1 = std::floor((b + r - g.y_min) / g.cell);
    if (c1 < 0.0 || r1 < 0.0 || c0 >= g.ncols || r0 >= g.nrows) return;
    const std::int32_t col_lo = clamp_cell(c0, g.ncols - 1), col_hi = clamp_cell(c1, g.ncols - 1);
    const std::int32_t row_lo = clamp_cell(r0, g.nrows - 1), row_hi = clamp_cell(r1, g.nrows - 1);
    const double r2 = r * r;
    for (std::int32_t row = row_lo; row <= row_hi; ++row) {
        for (std::int32_t col = col_lo; col <= col_hi; ++col) {
            const std::size_t c = static_cast<std::size_t>(row) * static_cast<std::size_t>(g.ncols) + col;
            for (std::int32_t s = g.cell_start[c]; s < g.cell_start[c + 1]; ++s) {
                const std::int32_t p = g.order[s];
                const double dy = g.ys[p] - b;
                const double dx = g.xs[p] - a;
                const double d2 = dy * dy + dx * dx;
                if (d2 <= r2 && visit(p, d2)) return;
            }
        }
    }
}

}  // namespace

std::int32_t PointGrid::count_brighter_within(double a, double b, double r, std::int32_t i,
                                              std::int32_t limit) const {
    std::int32_t count = 0;
    scan(*this, a, b, r, [&](std::int32_t p, double) {
        if (p < i) ++count;
        return count >= limit;
    });
    return count;
}

void PointGrid::collect_after_within(double a, double b, double r, std::int32_t i,
                                     std::vector<std::int32_t>& out) const {
    scan(*this, a, b, r, [&](std::int32_t p, double) {
        if (p > i) out.push_back(p);
        return false;
    });
}

void PointGrid::collect_within_except(double a, double b, double r, std::int32_t i, std::int32_t j,
                                      std::vector<std::int32_t>& out) const {
    scan(*this, a, b, r, [&](std::int32_t p, double) {
        if (p != i && p != j) out.push_back(p);
        return false;
    });
}

void PointGrid::nearest_within(double a, double b, double r, double& best_d2, std::int32_t& best_index) const {
    scan(*this, a, b, r, [&](std::int32_t p, double d2) {
        if (d2 < best_d2 || (d2 == best_d2 && best_index == -1)) {
            best_d2 = d2;
            best_index = p;
        }
        return false;
    });
}

}  // namespace vesquin
