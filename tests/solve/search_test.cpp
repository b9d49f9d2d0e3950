#include "solve/search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "solve/image_quads.h"

namespace vesquin {
namespace {

// Uniform random stars over a W x H image (fixed seed; the engine's raw output only, so
// the field is the same on every platform).
void random_field(std::uint64_t seed, int n, int width, int height, std::vector<double>& x,
                  std::vector<double>& y) {
    std::mt19937_64 rng(seed);
    auto uniform = [&] { return static_cast<double>(rng() >> 11) * 0x1.0p-53; };
    for (int k = 0; k < n; ++k) {
        x.push_back(uniform() * width);
        y.push_back(uniform() * height);
    }
}

TEST(SearchQuads, QuadLimitKeepsTheBrightestQuads) {
    // A catalogue with neither a quad file nor a local index answers no lookup, so the
    // search only counts the image quads it tries.
    const Catalogue empty;
    std::vector<double> x;
    std::vector<double> y;
    random_field(7, 400, 2000, 1500, x, y);
    const SkyHint whole_sky;
    const double scale = 3.0;
    const Solution all = search_quads(empty, x, y, 2000, 1500, scale, 0.15, -1, whole_sky);
    const int count = all.stats.quads_tried;
    ASSERT_GT(count, 100);
    EXPECT_FALSE(all.ok);
    EXPECT_EQ(all.stats.hits, 0);
    EXPECT_GE(all.stats.t_total, 0.0);
    for (const int limit : {0, 1, 100, count, count + 5}) {
        const Solution r = search_quads(empty, x, y, 2000, 1500, scale, 0.15, limit, whole_sky);
        EXPECT_EQ(r.stats.quads_tried, std::min(limit, count)) << "limit " << limit;
    }
}

TEST(SearchQuads, NoQuadsWithTooFewStarsOrAnAbsurdScale) {
    const Catalogue empty;
    const SkyHint whole_sky;
    const std::vector<double> x = {10, 200, 400};
    const std::vector<double> y = {10, 20, 300};
    const Solution few = search_quads(empty, x, y, 500, 500, 2.0, 0.15, -1, whole_sky);
    EXPECT_FALSE(few.ok);
    EXPECT_EQ(few.stats.quads_tried, 0);
    std::vector<double> fx;
    std::vector<double> fy;
    random_field(3, 300, 2000, 2000, fx, fy);
    for (const double scale : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
        const Solution r = search_quads(empty, fx, fy, 2000, 2000, scale, 0.15, -1, whole_sky);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.stats.quads_tried, 0) << scale;
    }
}

}  // namespace
}  // namespace vesquin
