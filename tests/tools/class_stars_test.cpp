#include "tools/catalogue_builder/class_stars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace vesquin {
namespace {

// A cluster of 2000 stars within 0.04 degrees of (10, 0) over 2000 stars spread across 20
// degrees, in (mag, number) order.
std::vector<QuadStar> cluster_over_sparse_sky() {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<QuadStar> stars;
    for (std::uint32_t k = 0; k < 4000; ++k) {
        const double spread = k % 2 == 0 ? 0.04 : 20.0;
        stars.push_back(
            {sky_unit_vector(10.0 + spread * u(rng), spread * u(rng)), static_cast<std::uint16_t>(k % 997), k});
    }
    std::sort(stars.begin(), stars.end(), [](const QuadStar& a, const QuadStar& b) {
        return a.mag != b.mag ? a.mag < b.mag : a.number < b.number;
    });
    return stars;
}

TEST(ClassStars, DensestRegionsFirstWithinTheStarLimit) {
    const std::vector<QuadStar> stars = cluster_over_sparse_sky();
    ClassCoverage coverage;
    // Room for everything: the list as given.
    const std::vector<QuadStar> all = class_stars(stars, 0, 6, stars.size(), coverage);
    EXPECT_FALSE(coverage.limited);
    ASSERT_EQ(all.size(), stars.size());
    // Room for 300 quad stars: the cluster's regions, then the sparse sky's fullest.
    const std::vector<QuadStar> some = class_stars(stars, 0, 6, 300, coverage);
    EXPECT_TRUE(coverage.limited);
    EXPECT_LT(coverage.kept_cells, coverage.region_cells);
    EXPECT_LE(uniformize_stars(some, 0, 6).size(), 300u);
    std::size_t cluster = 0, position = 0;
    for (const QuadStar& s : some) {
        // A subsequence of the list, in its order.
        while (position < stars.size() && stars[position].number != s.number) ++position;
        ASSERT_LT(position, stars.size()) << "star " << s.number << " out of order";
        cluster += s.number % 2 == 0;
    }
    EXPECT_EQ(cluster, 2000u);  // every star of the cluster
    EXPECT_GT(some.size(), 2000u);
}

}  // namespace
}  // namespace vesquin
