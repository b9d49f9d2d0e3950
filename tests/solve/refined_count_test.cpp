// The tight count: it recovers a field whose first predictions drift by pixels across it,
// and under chance it stays binomial at its radius (its maps never see what they count).
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "solve/refined_count.h"
#include "solve/verify.h"

namespace vesquin {
namespace {

constexpr int kSide = 512;

struct Field {
    std::vector<TangentPoint> z;
    std::vector<PixelPoint> truth;
    std::vector<double> x;
    std::vector<double> y;
};

// 400 catalogue stars over a 10-degree field at 72"/px; `listed` of the brightest are
// detected (0.25 px errors), after `clutter` detections crowded in the upper-right corner.
Field make_field(std::uint32_t seed, int listed, int clutter) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> sky(-18500.0, 18500.0);
    std::uniform_real_distribution<double> corner(0.6 * kSide, kSide - 1.0);
    std::normal_distribution<double> error(0.0, 0.25);
    Field f;
    for (int i = 0; i < 400; ++i) {
        const TangentPoint t{sky(rng), sky(rng)};
        f.z.push_back(t);
        f.truth.push_back({kSide / 2.0 + t.xi / 72.0, kSide / 2.0 - t.eta / 72.0});
    }
    for (int i = 0; i < clutter; ++i) {
        f.x.push_back(corner(rng));
        f.y.push_back(corner(rng));
    }
    for (int i = 0; i < 400 && listed > 0; ++i) {
        const PixelPoint p = f.truth[static_cast<std::size_t>(i)];
        if (!(p.x > 0 && p.x < kSide && p.y > 0 && p.y < kSide)) continue;
        f.x.push_back(p.x + error(rng));
        f.y.push_back(p.y + error(rng));
        --listed;
    }
    return f;
}

// The truth seen through a quad's similarity: 0.5 % in scale and 0.4 degrees in rotation
// off about a point near one corner, so the far side drifts by about 5 px.
std::vector<PixelPoint> drifted(const std::vector<PixelPoint>& truth) {
    const double c = std::cos(0.007) * 1.005, s = std::sin(0.007) * 1.005;
    std::vector<PixelPoint> p;
    for (const PixelPoint& t : truth) {
        const double dx = t.x - 100.0, dy = t.y - 100.0;
        p.push_back({100.0 + c * dx - s * dy, 100.0 + s * dx + c * dy});
    }
    return p;
}

TEST(RefinedCount, RecoversDriftingPredictionsBesideClutter) {
    const Field f = make_field(1, 40, 100);
    const PointGrid grid = PointGrid::build(f.x.data(), f.y.data(), static_cast<std::int32_t>(f.x.size()), 10.0);
    const RefinedCount r = refined_count(f.z, drifted(f.truth), grid, f.x, f.y, kSide, kSide, 200, 800);
    ASSERT_EQ(r.pixels.size(), f.z.size());
    EXPECT_EQ(r.n, 200);
    EXPECT_GE(r.k, 38);
    double worst = 0.0;  // over the detected stars' catalogue entries
    for (std::size_t l = 0, found = 0; l < f.z.size() && found < 40; ++l) {
        const PixelPoint t = f.truth[l];
        if (!(t.x > 0 && t.x < kSide && t.y > 0 && t.y < kSide)) continue;
        ++found;
        worst = std::max(worst, std::hypot(r.pixels[l].x - t.x, r.pixels[l].y - t.y));
    }
    EXPECT_LT(worst, kRefineCountRadius);  // the clutter corner pulls a little
}

TEST(RefinedCount, ChanceMatchesStayBinomial) {
    // Detections that have nothing to do with the catalogue, dense enough for both fits to
    // find their ten pairs: the count's mean stays at its chance rate and no trial scores
    // like a solution.
    constexpr int kRandom = 600;
    double k_sum = 0.0, n_sum = 0.0, worst = 0.0;
    int counted = 0;
    for (std::uint32_t seed = 0; seed < 300; ++seed) {
        Field f = make_field(1000 + seed, 0, 0);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(1.0, kSide - 1.0);
        for (int i = 0; i < kRandom; ++i) {
            f.x.push_back(u(rng));
            f.y.push_back(u(rng));
        }
        const PointGrid grid = PointGrid::build(f.x.data(), f.y.data(), kRandom, 10.0);
        const RefinedCount r = refined_count(f.z, f.truth, grid, f.x, f.y, kSide, kSide, 200, 800);
        if (r.n == 0) continue;
        ++counted;
        k_sum += r.k;
        n_sum += r.n;
        const double p = kRandom * 3.14159265358979 * kRefineCountRadius * kRefineCountRadius / (kSide * kSide);
        worst = std::max(worst, -binomial_tail_log10(r.k, r.n, p));
    }
    ASSERT_GT(counted, 100);
    const double p = kRandom * 3.14159265358979 * kRefineCountRadius * kRefineCountRadius / (kSide * kSide);
    EXPECT_LT(k_sum / n_sum, 1.3 * p);
    EXPECT_LT(worst, 5.0);
}

TEST(RefinedCount, TooFewPairsGiveNoCount) {
    const Field f = make_field(2, 12, 0);
    const PointGrid grid = PointGrid::build(f.x.data(), f.y.data(), static_cast<std::int32_t>(f.x.size()), 10.0);
    const RefinedCount r = refined_count(f.z, f.truth, grid, f.x, f.y, kSide, kSide, 200, 800);
    EXPECT_EQ(r.n, 0);
    EXPECT_EQ(r.k, 0);
    EXPECT_TRUE(r.pixels.empty());
}

}  // namespace
}  // namespace vesquin
