// Radius queries over a uniform grid, checked against brute force.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "solve/point_grid.h"

namespace vesquin {
namespace {

struct Points {
    std::vector<double> x, y;
    std::int32_t n() const { return static_cast<std::int32_t>(x.size()); }
};

// Draws each point's x then y from one seeded generator, so every run rebuilds the same cloud over
// [0, w) x [0, h).
Points random_points(int n, double w, double h, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> ux(0.0, w), uy(0.0, h);
    Points p;
    for (int i = 0; i < n; ++i) {
        p.x.push_back(ux(rng));
        p.y.push_back(uy(rng));
    }
    return p;
}

// Reference answer: every index whose squared distance from (a, b) is at most r squared, so a
// point exactly on the circle counts. Indices come out ascending, which is why the grid's answers
// are sorted before comparison.
std::vector<std::int32_t> brute_within(const Points& p, double a, double b, double r) {
    std::vector<std::int32_t> out;
    for (std::int32_t i = 0; i < p.n(); ++i) {
        if ((p.y[i] - b) * (p.y[i] - b) + (p.x[i] - a) * (p.x[i] - a) <= r * r) out.push_back(i);
    }
    return out;
}

// With no points, build gives origin (0, 0), cell 1 and zero columns and rows. cell_start is
// empty, without even its final entry. Every query must still return nothing and leave best at -1.
TEST(PointGrid, EmptyGridAnswersNothing) {
    const PointGrid g = PointGrid::build(nullptr, nullptr, 0, 5.0);
    EXPECT_EQ(g.x_min, 0.0);
    EXPECT_EQ(g.y_min, 0.0);
    EXPECT_EQ(g.cell, 1.0);
    EXPECT_EQ(g.ncols, 0);
    EXPECT_EQ(g.nrows, 0);
    EXPECT_TRUE(g.cell_start.empty());
    EXPECT_TRUE(g.order.empty());
    std::vector<std::int32_t> out;
    g.collect_after_within(0, 0, 10, -1, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(g.count_brighter_within(0, 0, 10, 5, 3), 0);
    double d2 = 100.0;
    std::int32_t best = -1;
    g.nearest_within(0, 0, 10, d2, best);
    EXPECT_EQ(best, -1);
}

// Columns are the x extent over the cell plus one. In the third case, 2048 / 2 + 1 = 1025 columns
// and 10 / 2 + 1 = 6 rows. In the fourth, 100 / 10 + 1 = 11 and 50 / 10 + 1 = 6.
TEST(PointGrid, CellSizeAndShape) {
    struct Case { std::vector<double> x, y; double requested, cell; std::int32_t ncols, nrows; };
    const Case cases[] = {
        {{5, 5, 5}, {7, 7, 7}, 8.0, 8.0, 1, 1},          // all at one point
        {{5, 5}, {7, 7}, 0.0, 1e-9, 1, 1},                // zero request: the floor of 1e-9
        {{0, 2048}, {0, 10}, 1.0, 2.0, 1025, 6},          // extent 2048 forces cell 2
        {{0, 100}, {0, 50}, 10.0, 10.0, 11, 6},
    };
    for (const Case& c : cases) {
        const PointGrid g = PointGrid::build(c.x.data(), c.y.data(), static_cast<std::int32_t>(c.x.size()), c.requested);
        EXPECT_EQ(g.cell, c.cell);
        EXPECT_EQ(g.ncols, c.ncols);
        EXPECT_EQ(g.nrows, c.nrows);
        // cell_start holds one offset per cell plus a final entry equal to the point count, so
        // cell k spans order[cell_start[k], cell_start[k + 1]).
        EXPECT_EQ(g.cell_start.size(), static_cast<std::size_t>(c.ncols) * c.nrows + 1);
        EXPECT_EQ(g.cell_start.back(), static_cast<std::int32_t>(c.x.size()));
    }
}

// x = 100 with cell 10 gives column 10, the last of 11. Points 0 and 2 share that cell and must
// stay in index order inside it.
TEST(PointGrid, FarEdgePointsLandInLastColumnInIndexOrder) {
    const std::vector<double> x = {100, 0, 100, 50};
    const std::vector<double> y = {0, 0, 0, 0};
    const PointGrid g = PointGrid::build(x.data(), y.data(), 4, 10.0);
    ASSERT_EQ(g.ncols, 11);
    const std::int32_t last = g.ncols - 1;
    ASSERT_EQ(g.cell_start[last + 1] - g.cell_start[last], 2);
    EXPECT_EQ(g.order[g.cell_start[last]], 0);
    EXPECT_EQ(g.order[g.cell_start[last] + 1], 2);
}

// Cell 3 gives a fine grid, and cell 400 gives 3 x 2 cells. Query centres run from -50 to 1050, so
// some lie outside the points' extent. The radius grows with k up to 100.5.
TEST(PointGrid, QueriesMatchBruteForce) {
    const Points p = random_points(2000, 1000.0, 700.0, 42);
    for (double cell : {3.0, 25.0, 400.0}) {
        const PointGrid g = PointGrid::build(p.x.data(), p.y.data(), p.n(), cell);
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> q(-50.0, 1050.0);
        for (int k = 0; k < 200; ++k) {
            const double a = q(rng), b = q(rng), r = 1.0 + k * 0.5;
            const std::int32_t i = k * 10;
            std::vector<std::int32_t> want = brute_within(p, a, b, r);
            std::vector<std::int32_t> all, after, except;
            // Passing -1, -1 as the excluded pair excludes nothing. The later calls must drop
            // exactly indices up to i, or i and i + 1.
            g.collect_within_except(a, b, r, -1, -1, all);
            g.collect_after_within(a, b, r, i, after);
            g.collect_within_except(a, b, r, i, i + 1, except);
            std::sort(all.begin(), all.end());
            std::sort(after.begin(), after.end());
            std::sort(except.begin(), except.end());
            EXPECT_EQ(all, want);
            std::vector<std::int32_t> want_after, want_except;
            std::int32_t brighter = 0;
            for (std::int32_t w : want) {
                if (w > i) want_after.push_back(w);
                if (w != i && w != i + 1) want_except.push_back(w);
                if (w < i) ++brighter;
            }
            EXPECT_EQ(after, want_after);
            EXPECT_EQ(except, want_except);
            // Lower indices count as brighter. A limit of 1 << 30 never binds, and a limit of 3
            // caps the count.
            EXPECT_EQ(g.count_brighter_within(a, b, r, i, 1 << 30), brighter);
            EXPECT_EQ(g.count_brighter_within(a, b, r, i, 3), std::min(brighter, 3));

            // d2 goes in as the search bound and comes back as the best squared distance. It must
            // equal the brute-force minimum exactly, not approximately.
            double d2 = r * r;
            std::int32_t best = -1;
            g.nearest_within(a, b, r, d2, best);
            double want_d2 = r * r;
            for (std::int32_t w : want) {
                const double e = (p.y[w] - b) * (p.y[w] - b) + (p.x[w] - a) * (p.x[w] - a);
                want_d2 = std::min(want_d2, e);
            }
            if (want.empty()) {
                EXPECT_EQ(best, -1);
            } else {
                ASSERT_GE(best, 0);
                EXPECT_EQ(d2, want_d2);
            }
        }
    }
}

// Querying (1, 1) with radius 2 finds the six points at (1, 1). With i = 10 all six qualify, but
// counting stops at the limit of 3. With i = 2 only indices 0 and 1 qualify.
TEST(PointGrid, CountStopsAtLimit) {
    // Six points at the query centre, all brighter than 10.
    const std::vector<double> x = {1, 1, 1, 1, 1, 1, 50};
    const std::vector<double> y = {1, 1, 1, 1, 1, 1, 50};
    const PointGrid g = PointGrid::build(x.data(), y.data(), 7, 4.0);
    EXPECT_EQ(g.count_brighter_within(1, 1, 2, 10, 3), 3);
    EXPECT_EQ(g.count_brighter_within(1, 1, 2, 2, 3), 2);  // only 0 and 1 are brighter than 2
}

// When best is -1, a point at exactly the starting d2 is taken. Point 0, at y = 0, wins because
// its row is scanned first.
TEST(PointGrid, NearestAcceptsExactRadiusAndFirstOfTies) {
    const std::vector<double> x = {10, 0, 20, 10};
    const std::vector<double> y = {0, 10, 10, 20};  // all exactly 10 from (10, 10)
    const PointGrid g = PointGrid::build(x.data(), y.data(), 4, 8.0);
    for (double start : {100.0}) {
        double d2 = start;
        std::int32_t best = -1;
        g.nearest_within(10, 10, 10, d2, best);
        EXPECT_EQ(best, 0);  // row 0 of the grid is scanned first
        EXPECT_EQ(d2, 100.0);
    }
    // Equal distance does not replace an earlier find.
    double d2 = 100.0;
    // best starts at 2, so the ties at d2 = 100 must leave it alone.
    std::int32_t best = 2;
    g.nearest_within(10, 10, 10, d2, best);
    EXPECT_EQ(best, 2);
}

TEST(PointGrid, QueriesOutsideOrNotFiniteReturnNothing) {
    const std::vector<double> x = {100, 200};
    const std::vector<double> y = {100, 200};
    const PointGrid g = PointGrid::build(x.data(), y.data(), 2, 10.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double a, b, r; };
    // The cases cover centres farther than the radius from both points, coordinates near the
    // double range, NaN or infinite inputs, and a negative radius. Each must yield no index and no
    // nearest point.
    const Case cases[] = {{50, 150, 20}, {150, 50, 20}, {1e300, 150, 10}, {-1e300, -1e300, 1e299},
                          {nan, 100, 10}, {100, nan, 10}, {100, 100, nan}, {inf, 100, 10}, {100, 100, inf},
                          {100, 100, -5}};
    for (const Case& c : cases) {
        std::vector<std::int32_t> out;
        g.collect_within_except(c.a, c.b, c.r, -1, -1, out);
        EXPECT_TRUE(out.empty()) << c.a << " " << c.b << " " << c.r;
        double d2 = 1e300;
        std::int32_t best = -1;
        g.nearest_within(c.a, c.b, c.r, d2, best);
        EXPECT_EQ(best, -1);
    }
    // A huge radius still finds both points without overflowing the cell range.
    std::vector<std::int32_t> out;
    // A radius of 1e200 spans every cell. The cell range it implies must still come out finite,
    // and both points must be found.
    g.collect_within_except(150, 150, 1e200, -1, -1, out);
    EXPECT_EQ(out.size(), 2u);
}

TEST(PointGrid, NonFinitePointsAreStoredButNeverFound) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Points 3 and 5, at plus and minus 1e308, stretch the extent toward the double range. The
    // checks below require each side to stay within 1025 cells all the same.
    const std::vector<double> x = {nan, 10, inf, 1e308, 20, -1e308};
    const std::vector<double> y = {5, 10, 5, 1e308, 20, -1e308};
    const PointGrid g = PointGrid::build(x.data(), y.data(), 6, 1.0);
    EXPECT_LE(g.ncols, 1025);
    EXPECT_LE(g.nrows, 1025);
    EXPECT_EQ(g.order.size(), 6u);
    std::vector<std::int32_t> out;
    // The circle around (15, 15) with radius 10 holds points 1 and 4, each about 7.07 away. The
    // NaN and infinite entries sit in order but must never be reported.
    g.collect_within_except(15, 15, 10, -1, -1, out);
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, (std::vector<std::int32_t>{1, 4}));

    const std::vector<double> bad = {nan, inf};
    // Every coordinate here is NaN or infinite. Even a radius of 1e6 around the origin must find
    // nothing.
    const PointGrid h = PointGrid::build(bad.data(), bad.data(), 2, 1.0);
    out.clear();
    h.collect_within_except(0, 0, 1e6, -1, -1, out);
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace vesquin
