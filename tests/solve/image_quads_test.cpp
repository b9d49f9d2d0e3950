#include "solve/image_quads.h"

#include <gtest/gtest.h>

#include <vector>

namespace vesquin {
namespace {

struct UniformCase {
    const char* name;
    int brighter_within;  // stars placed within the radius ahead of the tested one
    bool kept;
};

TEST(SelectUniformStars, KeptOnlyWithFewerThanThreeBrighterNeighbours) {
    const UniformCase cases[] = {{"none", 0, true}, {"two", 2, true}, {"three", 3, false}, {"four", 4, false}};
    for (const auto& c : cases) {
        // Brighter stars 5 px around (100, 100); the tested star is the last one.
        std::vector<double> x;
        std::vector<double> y;
        const double offsets[4][2] = {{5, 0}, {0, 5}, {-5, 0}, {0, -5}};
        for (int k = 0; k < c.brighter_within; ++k) {
            x.push_back(100 + offsets[k][0]);
            y.push_back(100 + offsets[k][1]);
        }
        // One far brighter star never counts.
        x.push_back(900);
        y.push_back(900);
        x.push_back(100);
        y.push_back(100);
        const auto n = static_cast<std::int32_t>(x.size());
        const std::vector<std::int32_t> kept = select_uniform_stars(x.data(), y.data(), n, 20.0, 3);
        const bool tested_kept = !kept.empty() && kept.back() == n - 1;
        EXPECT_EQ(tested_kept, c.kept) << c.name;
        // The first three stars always stay: fewer than three stars precede them.
        for (int k = 0; k < std::min(c.brighter_within, 3); ++k) EXPECT_EQ(kept[k], k) << c.name;
    }
}

TEST(SelectUniformStars, NeighboursCountWhetherOrNotTheyAreKept) {
    // Five stars within the radius of each other: 0, 1, 2 kept; 3 and 4 each see three
    // or more brighter ones, even though star 3 is itself dropped.
    const std::vector<double> x = {0, 1, 2, 3, 4};
    const std::vector<double> y = {0, 0, 0, 0, 0};
    EXPECT_EQ(select_uniform_stars(x.data(), y.data(), 5, 10.0, 3), (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_TRUE(select_uniform_stars(x.data(), y.data(), 0, 10.0, 3).empty());
}

std::vector<Point2> pair_with_inner(int inner) {
    // A-B along the x axis, 100 px apart; inner stars near the middle, well inside the circle.
    std::vector<Point2> p = {{0, 0}, {100, 0}};
    const Point2 inside[] = {{40, 5}, {45, -5}, {55, 5}, {60, -5}};
    for (int k = 0; k < inner; ++k) p.push_back(inside[k]);
    return p;
}

TEST(EnumerateImageQuads, DistanceBoundsAreInclusive) {
    struct Case {
        const char* name;
        double d_min;
        double d_max;
        std::size_t quads;
    };
    const Case cases[] = {
        {"pair exactly at d_max", 90, 100, 1},
        {"pair exactly at d_min", 100, 150, 1},
        {"pair closer than d_min", 100.0001, 150, 0},
        {"pair beyond d_max", 50, 99.9999, 0},
    };
    for (const auto& c : cases) {
        const auto quads = enumerate_image_quads(pair_with_inner(2), c.d_min, c.d_max, 3);
        ASSERT_EQ(quads.size(), c.quads) << c.name;
        if (c.quads == 1) {
            EXPECT_EQ(quads[0], (std::array<std::uint32_t, 4>{0, 1, 2, 3})) << c.name;
        }
    }
}

TEST(EnumerateImageQuads, InnerStarsOfOnePair) {
    EXPECT_TRUE(enumerate_image_quads(pair_with_inner(1), 90, 100, 3).empty());
    const auto three = enumerate_image_quads(pair_with_inner(3), 90, 100, 3);
    EXPECT_EQ(three.size(), 3u);
    // Four inner stars: only the first three (lowest indices) are used.
    const auto four = enumerate_image_quads(pair_with_inner(4), 90, 100, 3);
    const std::vector<std::array<std::uint32_t, 4>> expected = {{0, 1, 2, 3}, {0, 1, 2, 4}, {0, 1, 3, 4}};
    EXPECT_EQ(four, expected);
}

TEST(EnumerateImageQuads, StarOnTheCircleIsNotInner) {
    // (50, 50) lies exactly on the circle over A-B; (50, 10) and (50, -10) inside.
    const std::vector<Point2> p = {{0, 0}, {100, 0}, {50, 50}, {50, 10}, {50, -10}};
    const auto quads = enumerate_image_quads(p, 90, 100, 3);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0], (std::array<std::uint32_t, 4>{0, 1, 3, 4}));
}

TEST(EnumerateImageQuads, PairsInOrderOfAThenB) {
    // Two pairs: (0, 1) and (0, 4) both at 100 px, sharing the inner stars 2 and 3.
    const std::vector<Point2> p = {{0, 0}, {100, 0}, {50, 5}, {50, -5}, {0, 100}, {5, 50}, {-5, 50}};
    const auto quads = enumerate_image_quads(p, 95, 100, 3);
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[0], (std::array<std::uint32_t, 4>{0, 1, 2, 3}));
    EXPECT_EQ(quads[1], (std::array<std::uint32_t, 4>{0, 4, 5, 6}));
    EXPECT_TRUE(enumerate_image_quads({{0, 0}, {100, 0}, {50, 5}}, 90, 100, 3).empty());
}

}  // namespace
}  // namespace vesquin
