// The search, the local index and the strategy on a simulated sky: star lists projected
// from a random catalogue at known pointings, solved through the library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "catalogue/catalogue.h"
#include "catalogue/local_index.h"
#include "solve/search.h"
#include "solve/strategy.h"
#include "tests/support/catalogue_clumps.h"
#include "tests/support/programs.h"
#include "tools/render/sky_simulator.h"
#include "tests/support/catalogue_cache.h"
#include "tests/support/sky_distance.h"

namespace vesquin {
namespace {

using render::Pointing;

struct StarArrays {
    std::vector<double> x;
    std::vector<double> y;
};

// Brightest first, with a deterministic jitter of up to 0.05 px like a measured centroid.
StarArrays star_list(const Pointing& p, const std::vector<render::SkyStar>& sky) {
    StarArrays s;
    int k = 0;
    for (const render::ImageStar& star : render::project_stars(sky, p)) {
        s.x.push_back(star.x + 0.05 * std::sin(k * 1.7));
        s.y.push_back(star.y + 0.05 * std::cos(k * 2.3));
        ++k;
    }
    return s;
}
using test::separation_arcsec;

// Solved within 1 arcsec of the true centre, 0.1 % of the scale, 0.05 degrees of the
// rotation, with the right parity; prints the errors.
void expect_truth(const Solution& s, const Pointing& p, const char* what) {
    ASSERT_TRUE(s.ok) << what;
    const double centre = separation_arcsec(s.ra, s.dec, p.ra_deg, p.dec_deg);
    const double scale = std::fabs(s.scale / p.scale_arcsec_px - 1);
    double rot = std::fmod(s.rot - p.rotation_deg + 540.0, 360.0) - 180.0;
    rot = std::fabs(rot);
    std::printf("%s: centre %.4f\", scale %.2e, rotation %.5f deg, matched %d, rms %.4f\"\n", what, centre, scale,
                rot, s.matched, s.rms);
    EXPECT_LT(centre, 1.0) << what;
    EXPECT_LT(scale, 1e-3) << what;
    EXPECT_LT(rot, 0.05) << what;
    EXPECT_EQ(s.parity, p.parity) << what;
}

class SearchSky : public ::testing::Test {
protected:
    void SetUp() override {
        if (test::kCatalogueBuilder == nullptr) GTEST_SKIP() << "the catalogue builder is not built";
    }
    static Pointing pointing(double ra, double dec, double rot, int parity) {
        Pointing p;
        p.ra_deg = ra;
        p.dec_deg = dec;
        p.scale_arcsec_px = 8.0;
        p.rotation_deg = rot;
        p.parity = parity;
        p.width = 1024;
        p.height = 768;
        return p;
    }
};

TEST_F(SearchSky, SolvesKnownPointingsAtTheirScale) {
    const std::vector<render::SkyStar> sky = render::test_sky();
    const Catalogue catalogue = open_catalogue(test::cached_catalogue(test::kCatalogueBuilder, sky), 2026.0);
    struct Case {
        const char* name;
        Pointing p;
    };
    const Case cases[] = {
        {"unmirrored", pointing(150.3, 30.2, 30, 1)},
        {"mirrored", pointing(149.6, 29.5, -120, -1)},
        {"across ra 0", pointing(0.1, 10.4, 75, 1)},
        {"near the pole", pointing(200, 88.8, 10, -1)},
    };
    for (const Case& c : cases) {
        const StarArrays s = star_list(c.p, sky);
        const Solution r = search_quads(catalogue, s.x, s.y, c.p.width, c.p.height, c.p.scale_arcsec_px * 1.05, 0.15,
                                        -1, SkyHint{});
        expect_truth(r, c.p, c.name);
        EXPECT_GE(r.log10p, 20.0) << c.name;
        EXPECT_GE(r.nverify, 20) << c.name;
        EXPECT_EQ(r.stats.verified - r.stats.rejected, 1) << c.name;
        EXPECT_FALSE(r.ref_stars.empty()) << c.name;
    }
}

TEST_F(SearchSky, ScaleToleranceBoundsTheTrialScale) {
    // True scale 8: a trial scale s passes while |8/s - 1| <= 0.15.
    const std::vector<render::SkyStar> sky = render::test_sky();
    const Catalogue catalogue = open_catalogue(test::cached_catalogue(test::kCatalogueBuilder, sky), 2026.0);
    const Pointing p = pointing(150.3, 30.2, 30, 1);
    const StarArrays s = star_list(p, sky);
    struct Case {
        double trial;
        bool solved;
    };
    for (const Case c : {Case{8 / 1.14, true}, Case{8 / 1.16, false}, Case{8 / 0.86, true}, Case{8 / 0.84, false}}) {
        const Solution r = search_quads(catalogue, s.x, s.y, p.width, p.height, c.trial, 0.15, -1, SkyHint{});
        EXPECT_EQ(r.ok, c.solved) << "trial scale " << c.trial;
        EXPECT_GE(r.stats.hits, r.stats.scale_ok) << "trial scale " << c.trial;
        // Unsolved because the scale test turned the true field's hits away.
        if (!c.solved) {
            EXPECT_GT(r.stats.hits, r.stats.scale_ok) << "trial scale " << c.trial;
        }
    }
}

TEST_F(SearchSky, PositionHintRejectsFieldsElsewhere) {
    const std::vector<render::SkyStar> sky = render::test_sky();
    const Catalogue catalogue = open_catalogue(test::cached_catalogue(test::kCatalogueBuilder, sky), 2026.0);
    const Pointing p = pointing(150.3, 30.2, 30, 1);
    const StarArrays s = star_list(p, sky);
    const Solution near = search_quads(catalogue, s.x, s.y, p.width, p.height, 8.0, 0.15, -1, SkyHint{151, 30, 2});
    expect_truth(near, p, "hint 2 deg away");
    const Solution far = search_quads(catalogue, s.x, s.y, p.width, p.height, 8.0, 0.15, -1, SkyHint{0, 10, 5});
    EXPECT_FALSE(far.ok);
    EXPECT_EQ(far.stats.verified, 0);
    EXPECT_GT(far.stats.scale_ok, 0);
}

TEST_F(SearchSky, LocalIndexAroundTheHintWithoutAQuadFile) {
    const std::vector<render::SkyStar> sky = render::test_sky();
    Catalogue catalogue = open_catalogue(test::cached_catalogue(test::kCatalogueBuilder, sky, {"--no-quads"}), 2026.0);
    ASSERT_FALSE(catalogue.has_any_quad_file());
    const Pointing p = pointing(0.3, 9.8, -60, -1);
    const StarArrays s = star_list(p, sky);
    const SkyHint hint{359.5, 10.5, 3};
    // Before any build there is nothing to find: the image quads are looked up, and nothing answers.
    const Solution before = search_quads(catalogue, s.x, s.y, p.width, p.height, 8.0, 0.15, -1, hint);
    EXPECT_FALSE(before.ok);
    EXPECT_GT(before.stats.quads_tried, 0);
    EXPECT_EQ(before.stats.hits, 0);
    LocalIndexState state;
    state.use_local = true;
    std::string warning;
    SolveContext context;
    context.catalogue = &catalogue;
    context.x = &s.x;
    context.y = &s.y;
    context.width = p.width;
    context.height = p.height;
    context.scale_hint = 8.3;
    context.hinted_extent = 640 * 8.3 * 1.15;
    context.local = &state;
    context.warning = &warning;
    const Solution r = solve_attempt(context, hint, true);
    expect_truth(r, p, "local index");
    EXPECT_GT(state.t_quads, 0.0);
    EXPECT_EQ(state.built_radius[legacy_quad_class], 3.0);
    EXPECT_EQ(r.stats.guesses, 0);
    EXPECT_TRUE(warning.empty());
}

TEST_F(SearchSky, SweepRecoversAScaleHintThatIsFarOff) {
    const std::vector<render::SkyStar> sky = render::test_sky();
    Catalogue catalogue = open_catalogue(test::cached_catalogue(test::kCatalogueBuilder, sky), 2026.0);
    const Pointing p = pointing(150.3, 30.2, 170, 1);
    const StarArrays s = star_list(p, sky);
    std::string warning;
    SolveContext context;
    context.catalogue = &catalogue;
    context.x = &s.x;
    context.y = &s.y;
    context.width = p.width;
    context.height = p.height;
    context.scale_hint = 8.0 * 0.6;  // 40 % off
    context.hinted_extent = 640 * context.scale_hint * 1.15;
    context.warning = &warning;
    const Solution r = solve_attempt(context, SkyHint{}, true);
    expect_truth(r, p, "hint 40 % off");
    // The trial scale that solved lies within the sweep's 11 % of the truth.
    EXPECT_LE(std::fabs(8.0 / r.guess - 1), 0.11 + 1e-9);
    EXPECT_GT(r.stats.guesses, 0);
    char expected[200];
    std::snprintf(expected, sizeof expected, "Warning scale was inaccurate! Set FOV=%.2fd, scale=%.3f\"",
                  768 * r.scale / 3600, r.scale);
    EXPECT_EQ(warning, expected);
}

TEST_F(SearchSky, NoFalseSolutionForNoiseOrAnUncoveredSky) {
    const std::vector<render::SkyStar> sky = render::test_sky();
    const Catalogue catalogue = open_catalogue(test::cached_catalogue(test::kCatalogueBuilder, sky), 2026.0);
    // A real-looking field of a sky the catalogue does not hold.
    const Pointing p = pointing(250, -40, 0, 1);
    const StarArrays other = star_list(p, render::random_sky(999, 250, -40, 3, 25));
    ASSERT_GT(other.x.size(), 40u);
    const Solution r = search_quads(catalogue, other.x, other.y, p.width, p.height, 8.0, 0.15, -1, SkyHint{});
    EXPECT_FALSE(r.ok);
    // The same stars, claimed to lie inside the catalogue's sky: still no solution.
    const StarArrays here = star_list(pointing(150.3, 30.2, 0, 1), render::random_sky(998, 150.3, 30.2, 3, 25));
    const Solution q = search_quads(catalogue, here.x, here.y, p.width, p.height, 8.0, 0.15, -1, SkyHint{});
    EXPECT_FALSE(q.ok);
    std::printf("uncovered: hits %d, verified %d, best rejected %.2f; random: hits %d, verified %d, best %.2f\n",
                r.stats.hits, r.stats.verified, r.stats.best_rejected, q.stats.hits, q.stats.verified,
                q.stats.best_rejected);
    // Both are refused before verification: the image quads are looked up, and no catalogue
    // quad answers them.
    EXPECT_GT(r.stats.quads_tried, 0);
    EXPECT_GT(q.stats.quads_tried, 0);
}

// A crowded field (about 1200 stars in the image) whose catalogue also holds 40 clumps of
// 50 entries each within 6" of a star (blends, bad cluster entries): the field solves
// true, and random stars claimed to lie there do not solve.
TEST_F(SearchSky, CrowdedFieldWithCatalogueClumps) {
    std::vector<render::SkyStar> sky = render::random_sky(104, 150, 30, 3, 300);
    const std::size_t real_stars = sky.size();
    test::add_catalogue_clumps(sky, 40, 50, 6.0, 7);
    const Catalogue catalogue = open_catalogue(test::cached_catalogue(test::kCatalogueBuilder, sky), 2026.0);
    const Pointing p = pointing(150.2, 29.9, 40, 1);
    const StarArrays s = star_list(p, std::vector<render::SkyStar>(sky.begin(), sky.begin() + real_stars));
    ASSERT_GT(s.x.size(), 1000u);
    const Solution r = search_quads(catalogue, s.x, s.y, p.width, p.height, 8.0, 0.15, -1, SkyHint{});
    expect_truth(r, p, "crowded with clumps");

    StarArrays noise;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> px(0.0, 1.0);
    for (int k = 0; k < 300; ++k) {
        noise.x.push_back(px(rng) * p.width);
        noise.y.push_back(px(rng) * p.height);
    }
    const Solution q = search_quads(catalogue, noise.x, noise.y, p.width, p.height, 8.0, 0.15, -1, SkyHint{});
    EXPECT_FALSE(q.ok) << "false solution at " << q.ra << ", " << q.dec;
    std::printf("noise over clumps: hits %d, verified %d, best rejected %.2f\n", q.stats.hits, q.stats.verified,
                q.stats.best_rejected);
    EXPECT_GT(q.stats.quads_tried, 0);  // the search ran; no lookup led to a hypothesis worth scoring
}

}  // namespace
}  // namespace vesquin
