/*
 * Tests quad_code, which turns four projected points into a four-number code and a canonical order
 * of its inputs, and complex_divide, the complex division it is checked with. The known cases read
 * the code as C's and D's coordinates in a frame with A at 0 and B at 1. Exchanging A and B leaves
 * the code alone; in the swapped case the point of smaller real part becomes C; a real-part sum of
 * exactly 1 keeps the input order. The code must survive scaling, rotation and shifting, while a
 * mirror negates components 1 and 3 only.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "catalogue/quad_code.h"

namespace vesquin {
namespace {

using Quad = std::array<std::uint32_t, 4>;

struct CodeCase {
    const char* name;
    Point2 a, b, c, d;
    double code[4];
    Quad canonical;  // as indices of the input order A=0, B=1, C=2, D=3
};

TEST(QuadCode, CanonicalOrderAndCodeOfKnownQuads) {
    const CodeCase cases[] = {
        {"plain", {0, 0}, {1, 0}, {0.25, 0.1}, {0.5, -0.2}, {0.25, 0.1, 0.5, -0.2}, {0, 1, 2, 3}},
        {"A and B exchanged", {1, 0}, {0, 0}, {0.25, 0.1}, {0.5, -0.2}, {0.25, 0.1, 0.5, -0.2}, {1, 0, 2, 3}},
        {"C and D swapped", {0, 0}, {1, 0}, {0.6, 0}, {0.3, 0.1}, {0.3, 0.1, 0.6, 0.0}, {0, 1, 3, 2}},
        {"real parts sum to exactly 1", {0, 0}, {1, 0}, {0.5, 0.1}, {0.5, -0.1}, {0.5, 0.1, 0.5, -0.1}, {0, 1, 2, 3}},
    };
    for (const CodeCase& c : cases) {
        const Point2 points[4] = {c.a, c.b, c.c, c.d};
        Quad canonical{};
        // The labels 0..3 come back through canonical, naming which input takes each place.
        const QuadCode code = quad_code(points, {0, 1, 2, 3}, canonical);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(code.c[i], c.code[i], 1e-15) << c.name << " component " << i;
        EXPECT_EQ(canonical, c.canonical) << c.name;
    }
}

TEST(QuadCode, InvariantUnderSimilarityAndNegatedByMirror) {
    const Point2 base[4] = {{10, 20}, {110, 45}, {50, 40}, {70, 25}};
    Quad base_order{};
    const QuadCode ref = quad_code(base, {0, 1, 2, 3}, base_order);
    // Scale by 2.5, rotate by 90 degrees and by 37 degrees, shift: code unchanged within 1e-12.
    for (double angle_deg : {90.0, 37.0}) {
        const double t = angle_deg * M_PI / 180.0;
        Point2 moved[4];
        for (int i = 0; i < 4; ++i) {
            // Scale by 2.5, rotate by t, then shift by (7, -3).
            const double x = 2.5 * base[i].x, y = 2.5 * base[i].y;
            moved[i] = {x * std::cos(t) - y * std::sin(t) + 7.0, x * std::sin(t) + y * std::cos(t) - 3.0};
        }
        Quad order{};
        const QuadCode code = quad_code(moved, {0, 1, 2, 3}, order);
        double worst = 0.0;
        for (int i = 0; i < 4; ++i) worst = std::max(worst, std::fabs(code.c[i] - ref.c[i]));
        EXPECT_LT(worst, 1e-12) << "rotation " << angle_deg << " deg, worst residual " << worst;
        // A similarity changes no point's place relative to the others, so the canonical order is
        // unchanged too.
        EXPECT_EQ(order, base_order);
    }
    Point2 mirrored[4];
    for (int i = 0; i < 4; ++i) mirrored[i] = {base[i].x, -base[i].y};
    Quad order{};
    const QuadCode code = quad_code(mirrored, {0, 1, 2, 3}, order);
    EXPECT_EQ(order, base_order);
    // Exact equality: negating y flips the imaginary parts without rounding.
    EXPECT_EQ(code.c[0], ref.c[0]);
    EXPECT_EQ(code.c[1], -ref.c[1]);
    EXPECT_EQ(code.c[2], ref.c[2]);
    EXPECT_EQ(code.c[3], -ref.c[3]);
}

TEST(ComplexDivide, SmithBranchesAndDegenerateDivisors) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { Point2 n, m, expect; };
    // (1 + 2i) / (3 + i) = (1 + 2i)(3 - i) / 10 = 0.5 + 0.5i; (1 + 2i) / (1 + 3i) = (7 - i) / 10;
    // (4 - 2i) / 2i = -1 - 2i.
    const Case cases[] = {
        {{1, 2}, {3, 1}, {0.5, 0.5}},     // |c| > |d|
        {{1, 2}, {1, 3}, {0.7, -0.1}},    // |c| <= |d|
        {{4, -2}, {0, 2}, {-1.0, -2.0}},  // pure imaginary divisor
    };
    for (const Case& c : cases) {
        const Point2 r = complex_divide(c.n, c.m);
        EXPECT_NEAR(r.x, c.expect.x, 1e-15);
        EXPECT_NEAR(r.y, c.expect.y, 1e-15);
    }
    // Dividing by zero gives an infinite real part rather than a trap.
    const Point2 zero = complex_divide({1, 0}, {0, 0});
    EXPECT_TRUE(std::isinf(zero.x));
    // NaN in either part of the divisor, even with a zero imaginary part, makes both result parts
    // NaN.
    for (Point2 m : {Point2{nan, 1}, Point2{1, nan}, Point2{nan, 0}}) {
        const Point2 r = complex_divide({1, 1}, m);
        EXPECT_TRUE(std::isnan(r.x) && std::isnan(r.y));
    }
    // A NaN divisor reaches the quad code as NaN components.
    const Point2 points[4] = {{0, 0}, {nan, 0}, {0.3, 0.1}, {0.6, 0}};
    Quad order{};
    const QuadCode code = quad_code(points, {0, 1, 2, 3}, order);
    EXPECT_TRUE(std::isnan(code.c[0]) && std::isnan(code.c[1]) && std::isnan(code.c[2]) && std::isnan(code.c[3]));
}

}  // namespace
}  // namespace vesquin
