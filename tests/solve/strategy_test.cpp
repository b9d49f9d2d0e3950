#include "solve/strategy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "solve/search.h"

namespace vesquin {
namespace {

// A field searched against a catalogue that answers no lookup: every search fails, and
// the counters show which searches ran.
struct EmptySky {
    Catalogue catalogue;
    std::vector<double> x;
    std::vector<double> y;
    std::string warning;
    SolveContext context;

    explicit EmptySky(double scale_hint) {
        std::mt19937_64 rng(11);
        for (int k = 0; k < 150; ++k) {
            x.push_back(static_cast<double>(rng() >> 11) * 0x1.0p-53 * 1600);
            y.push_back(static_cast<double>(rng() >> 11) * 0x1.0p-53 * 1200);
        }
        context.catalogue = &catalogue;
        context.x = &x;
        context.y = &y;
        context.width = 1600;
        context.height = 1200;
        context.scale_hint = scale_hint;
        context.hinted_extent = 1000 * 1.15 * scale_hint;
        context.blind_extent = 1000 * 12.0;
        context.warning = &warning;
    }
    int quads_at(double scale, int limit) const {
        return search_quads(catalogue, x, y, 1600, 1200, scale, 0.11, limit, SkyHint{}).stats.quads_tried;
    }
};

TEST(ScaleSweep, UnsolvedSweepTriesEveryScaleTwice) {
    EmptySky sky(0.0);
    const Solution r = scale_sweep(sky.context, 0.3, 12.0, SkyHint{});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.stats.guesses, 44);
    // Quads tried: per scale 0.3 * 1.2^j (j = 0..21), first at most 100, then all.
    int expected = 0;
    for (int j = 0; j <= 21; ++j) {
        const int all = sky.quads_at(0.3 * std::pow(1.2, j), -1);
        expected += std::min(all, 100) + all;
    }
    EXPECT_EQ(r.stats.quads_tried, expected);
    EXPECT_GE(r.stats.t_total, 0.0);
    EXPECT_EQ(r.guess, 0.0);
}

TEST(SolveAttempt, FailedHintedSearchOnAnEarlierRadiusIsReturnedAsIs) {
    EmptySky sky(2.0);
    const Solution r = solve_attempt(sky.context, SkyHint{10, 20, 3}, false);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.stats.guesses, 0);
    EXPECT_EQ(r.stats.quads_tried, sky.quads_at(2.0, -1));
    EXPECT_TRUE(sky.warning.empty());
}

TEST(SolveAttempt, SweepAfterTheHintedSearchOnTheLastRadius) {
    EmptySky sky(2.0);
    const Solution sweep = scale_sweep(sky.context, 0.3, 12.0, SkyHint{});
    const Solution r = solve_attempt(sky.context, SkyHint{}, true);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.stats.guesses, 44);
    EXPECT_EQ(r.stats.quads_tried, sweep.stats.quads_tried + sky.quads_at(2.0, -1));
    EXPECT_TRUE(sky.warning.empty());
}

TEST(SolveAttempt, HintedPartAndSweepRunApartCountAsOneAttempt) {
    // Run apart, the hinted part never sweeps, the sweep never searches at the hint, and the
    // sweep's count takes in the hinted part's quads: the counters of the whole attempt.
    EmptySky sky(2.0);
    const Solution whole = solve_attempt(sky.context, SkyHint{}, true);
    sky.context.parts = AttemptParts::hint_only;
    const Solution hinted = solve_attempt(sky.context, SkyHint{}, true);
    EXPECT_FALSE(hinted.ok);
    EXPECT_EQ(hinted.stats.guesses, 0);
    EXPECT_EQ(hinted.stats.quads_tried, sky.quads_at(2.0, -1));
    sky.context.parts = AttemptParts::sweep_only;
    sky.context.hinted_quads_tried = hinted.stats.quads_tried;
    const Solution swept = solve_attempt(sky.context, SkyHint{}, true);
    EXPECT_FALSE(swept.ok);
    EXPECT_EQ(swept.stats.guesses, 44);
    EXPECT_EQ(swept.stats.quads_tried, whole.stats.quads_tried);
    // On an earlier radius the sweep waits for the last one, as in a whole attempt.
    EXPECT_EQ(solve_attempt(sky.context, SkyHint{10, 20, 3}, false).stats.quads_tried, 0);
}

TEST(SolveAttempt, NoOrAbsurdScaleHintMeansTheSweepOnEveryRadius) {
    // A hint that is not finite or outside 1e-4 .. 1e5 arcsec/px counts as none.
    for (const double hint : {0.0, -3.0, std::nan(""), HUGE_VAL, 1e-5, 2e5}) {
        EmptySky sky(hint);
        const Solution r = solve_attempt(sky.context, SkyHint{10, 20, 3}, false);
        EXPECT_EQ(r.stats.guesses, 44) << hint;
        EXPECT_FALSE(r.ok);
    }
}

}  // namespace
}  // namespace vesquin
