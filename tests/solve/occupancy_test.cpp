// Occupancy grid: an open sky occupies the whole image, a sky half hidden by foreground
// about the half where the stars are, and degenerate inputs give an empty grid.
#include "solve/occupancy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace vesquin {
namespace {

struct Stars {
    std::vector<double> x;
    std::vector<double> y;
};

// n stars uniform over [0, share * width) x [0, height), fixed seed.
Stars uniform_stars(int n, double share, int width, int height, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> ux(0.0, share * width);
    std::uniform_real_distribution<double> uy(0.0, height);
    Stars s;
    for (int i = 0; i < n; ++i) {
        s.x.push_back(ux(rng));
        s.y.push_back(uy(rng));
    }
    return s;
}

TEST(Occupancy, OpenSkyOccupiesTheWholeImage) {
    // Sparse and dense lists alike: the cell follows the density.
    for (const int n : {25, 36, 200, 1000}) {
        const Stars s = uniform_stars(n, 1.0, 1024, 768, 7u + n);
        const Occupancy g = build_occupancy(s.x.data(), s.y.data(), n, 1024, 768);
        EXPECT_GT(g.area, 0.9 * 1024 * 768) << n << " stars";
        EXPECT_EQ(g.stars, n);
    }
}

TEST(Occupancy, HalfHiddenSkyOccupiesAboutTheOpenHalf) {
    for (const int n : {30, 60, 300}) {
        const Stars s = uniform_stars(n, 0.5, 507, 507, 11u + n);
        const Occupancy g = build_occupancy(s.x.data(), s.y.data(), n, 507, 507);
        const double share = g.area / (507.0 * 507.0);
        std::printf("%d stars on the left half: cell %.1f px, occupied share %.3f\n", n, g.cell, share);
        EXPECT_GT(share, 0.45) << n;
        EXPECT_LT(share, 0.8) << n;
        EXPECT_TRUE(g.covers(100.0, 250.0)) << n;
        EXPECT_FALSE(g.covers(500.0, 250.0)) << n;
    }
}

TEST(Occupancy, StarsCrowdedIntoOneSpotKeepTheGridSmall) {
    // A thousand stars within 3 px on a 6000 x 4000 frame: the cell stops at 10 px.
    std::vector<double> x;
    std::vector<double> y;
    for (int i = 0; i < 1000; ++i) {
        x.push_back(3000.0 + (i % 3));
        y.push_back(2000.0 + (i / 3 % 3));
    }
    const Occupancy g = build_occupancy(x.data(), y.data(), 1000, 6000, 4000);
    EXPECT_GE(g.cell, 10.0);
    EXPECT_LE(g.occupied.size(), 600u * 400u);
    EXPECT_TRUE(g.covers(3001.0, 2001.0));
    EXPECT_FALSE(g.covers(100.0, 100.0));
    EXPECT_LE(g.area, 9 * g.cell * g.cell);
}

TEST(Occupancy, DegenerateInputsGiveAnEmptyGrid) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> x = {nan, -5.0, 3000.0};
    const std::vector<double> y = {10.0, 10.0, 10.0};
    for (const Occupancy& g : {build_occupancy(x.data(), y.data(), 3, 100, 100),
                               build_occupancy(x.data(), y.data(), 0, 100, 100),
                               build_occupancy(x.data(), y.data(), 3, 0, 0)}) {
        EXPECT_EQ(g.area, 0.0);
        EXPECT_FALSE(g.covers(10.0, 10.0));
        EXPECT_FALSE(g.covers(nan, 10.0));
    }
    const Occupancy empty;
    EXPECT_FALSE(empty.covers(0.0, 0.0));
}

}  // namespace
}  // namespace vesquin
