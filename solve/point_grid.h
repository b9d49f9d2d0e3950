// Uniform grid over 2-D points for radius queries; refers to the caller's arrays.
#pragma once

#include <cstdint>
#include <vector>

namespace vesquin {

// Square cells over the points' bounding box, filled by a counting sort. Every query
// visits rows low to high, columns low to high, and the points of a cell in ascending
// index order; a point exactly on the circle counts. Queries with a non-finite centre or
// radius, or on an empty grid, find nothing.
struct PointGrid {
    const double* xs = nullptr;  // must outlive the grid
    const double* ys = nullptr;
    double x_min = 0.0;
    double y_min = 0.0;
    double cell = 1.0;
    std::int32_t ncols = 0;
    std::int32_t nrows = 0;
    std::vector<std::int32_t> cell_start;  // ncols * nrows + 1 prefix sums
    std::vector<std::int32_t> order;       // point indices by cell, ascending within a cell

    // Given n points (n <= 0: an empty grid) and a wished cell side. The cell becomes at
    // least a 1024th of the box's extent (so at most 1025 columns and rows) and 1e-9.
    // Points with a non-finite coordinate are stored but never found.
    static PointGrid build(const double* xs, const double* ys, std::int32_t n, double requested_cell);

    // Number of points with index below i within r of (a, b); counting stops at `limit`.
    std::int32_t count_brighter_within(double a, double b, double r, std::int32_t i, std::int32_t limit) const;
    // Appends the points within r whose index is greater than i (scan order).
    void collect_after_within(double a, double b, double r, std::int32_t i, std::vector<std::int32_t>& out) const;
    // Appends the points within r whose index is neither i nor j (scan order).
    void collect_within_except(double a, double b, double r, std::int32_t i, std::int32_t j,
                               std::vector<std::int32_t>& out) const;
    // Updates (best_d2, best_index) with the nearest point within r: a point replaces the
    // best when nearer, or equally near while best_index is still -1 (first in scan order
    // wins ties). Callers start from (r^2, -1).
    void nearest_within(double a, double b, double r, double& best_d2, std::int32_t& best_index) const;
};

}  // namespace vesquin
