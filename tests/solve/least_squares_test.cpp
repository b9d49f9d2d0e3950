// Householder QR least squares: exact fits, a check against the normal equations, singular systems.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "solve/geometry.h"
#include "solve/least_squares.h"

namespace vesquin {
namespace {

// Rows of the ten cubic terms at n random points of [-1, 1]^2.
std::vector<double> cubic_rows(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    // Row-major layout: row i holds the ten terms of point i at rows[i * 10] to rows[i * 10 + 9],
    // which is how least_squares_qr reads its n by 10 matrix.
    std::vector<double> rows(static_cast<std::size_t>(n) * 10);
    for (int i = 0; i < n; ++i) poly_terms(d(rng), d(rng), 3, rows.data() + i * 10);
    return rows;
}

TEST(LeastSquaresQr, RecoversExactCoefficients) {
    const double truth[10] = {120.5, -3.25, 1800.0, 0.5, -0.75, 2.0, 0.125, -0.0625, 1.5, -2.5};
    // n = 10 gives a square system, 11 one spare row, 3000 a tall one; every b below is an exact
    // combination of the columns, so each size must return the same coefficients up to rounding.
    for (int n : {10, 11, 50, 3000}) {
        std::vector<double> a = cubic_rows(n, 3);
        std::vector<double> b(n);
        for (int i = 0; i < n; ++i) {
            b[i] = 0.0;
            for (int t = 0; t < 10; ++t) b[i] += truth[t] * a[i * 10 + t];
        }
        std::vector<double> x;
        ASSERT_TRUE(least_squares_qr(a, b, n, 10, x)) << n;
        ASSERT_EQ(x.size(), 10u);
        double worst = 0.0;
        for (int t = 0; t < 10; ++t) worst = std::max(worst, std::abs(x[t] - truth[t]));
        // The bound is absolute, so even the 1800.0 coefficient must come back to within 1e-9.
        EXPECT_LT(worst, 1e-9) << "n=" << n << " worst coefficient error " << worst;
    }
}

// Against the normal equations of a 2-parameter line fit, solved by Cramer's rule.
TEST(LeastSquaresQr, MatchesNormalEquationsOnNoisyLine) {
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 0.3);
    const int n = 40;
    std::vector<double> a, b;
    double s1 = 0, sx = 0, sxx = 0, sy = 0, sxy = 0;
    for (int i = 0; i < n; ++i) {
        // x runs from -3 to 6.75 in steps of 0.25, all distinct, so det below is positive.
        const double xv = i * 0.25 - 3.0;
        const double yv = 2.0 - 0.7 * xv + noise(rng);
        a.push_back(1.0);
        a.push_back(xv);
        b.push_back(yv);
        s1 += 1; sx += xv; sxx += xv * xv; sy += yv; sxy += xv * yv;
    }
    // Normal equations [s1 sx; sx sxx] [c0 c1] = [sy sxy]; Cramer's rule divides each minor by
    // this determinant.
    const double det = s1 * sxx - sx * sx;
    const double c0 = (sy * sxx - sx * sxy) / det;
    const double c1 = (s1 * sxy - sx * sy) / det;
    std::vector<double> x;
    ASSERT_TRUE(least_squares_qr(a, b, n, 2, x));
    // The two-column system is well conditioned, so QR and the normal equations agree to 1e-12.
    EXPECT_NEAR(x[0], c0, 1e-12);
    EXPECT_NEAR(x[1], c1, 1e-12);
}

TEST(LeastSquaresQr, SingularSystemsFail) {
    struct Case { const char* name; std::vector<double> a; int n, t; };
    const Case cases[] = {
        {"zero column", {1, 0, 1, 0, 1, 0, 1, 0}, 4, 2},
        {"zero first column", {0, 1, 0, 2, 0, 3}, 3, 2},
        {"equal columns", {1, 1, 2, 2, 3, 3, 4, 4}, 4, 2},
        {"dependent column", {1, 2, 3, 1, 3, 4, 1, 5, 6, 1, 7, 8}, 4, 3},
        {"fewer rows than columns", {1, 2, 3, 4, 5, 6}, 2, 3},
        {"no rows", {}, 0, 1},
        {"array too short", {1, 2, 3}, 2, 2},
        {"not finite", {1, NAN, 1, 2, 1, 3}, 3, 2},
    };
    // Each case is rank deficient, has too few rows, or has a malformed or non-finite matrix, and
    // must make the solve report failure.
    for (const Case& c : cases) {
        // A fresh copy per case, since a is passed as a non-const vector.
        std::vector<double> a = c.a;
        // max guards the size so the no-rows case gets an empty b.
        std::vector<double> b(static_cast<std::size_t>(std::max(c.n, 0)), 1.0);
        std::vector<double> x;
        EXPECT_FALSE(least_squares_qr(a, b, c.n, c.t, x)) << c.name;
    }
}

}  // namespace
}  // namespace vesquin

namespace vesquin {
namespace {

// Two targets through one factorisation give bit for bit what two lone solves give.
TEST(LeastSquaresQr, TwoTargetsMatchTwoLoneSolves) {
    const int n = 200, t = 10;
    const std::vector<double> rows = cubic_rows(n, 41);
    std::mt19937 rng(43);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<double> b1(n), b2(n);
    for (int i = 0; i < n; ++i) {
        b1[i] = g(rng);
        // The second target is 100 times larger, so the two right-hand sides differ in scale.
        b2[i] = 100.0 * g(rng);
    }
    std::vector<double> a = rows, c1 = b1, c2 = b2, x1, x2;
    ASSERT_TRUE(least_squares_qr2(a, c1, c2, n, t, x1, x2));
    // Separate copies give each lone solve the same starting matrix and targets, whatever the
    // paired solve wrote into its own.
    std::vector<double> a1 = rows, a2 = rows, d1 = b1, d2 = b2, y1, y2;
    ASSERT_TRUE(least_squares_qr(a1, d1, n, t, y1));
    ASSERT_TRUE(least_squares_qr(a2, d2, n, t, y2));
    // Vector equality on doubles compares every element exactly, so this checks bit for bit
    // agreement.
    EXPECT_EQ(x1, y1);
    EXPECT_EQ(x2, y2);
    // A singular matrix fails both.
    std::vector<double> flat(static_cast<std::size_t>(n) * t, 1.0), e1 = b1, e2 = b2;
    EXPECT_FALSE(least_squares_qr2(flat, e1, e2, n, t, x1, x2));
}

}  // namespace
}  // namespace vesquin
