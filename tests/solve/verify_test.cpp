// Verification of hand-made hypotheses against a small catalogue whose stars sit at known
// pixels of a 1000 x 1000 image at 5 arcsec/px.
#include "solve/verify.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/process.h"
#include "solve/geometry.h"
#include "tests/support/catalogue_fixture.h"
#include "tools/render/fits_writer.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

constexpr double kRa = 100.0;
constexpr double kDec = 20.0;
constexpr double kScale = 5.0;  // arcsec/px; the image centre (500, 500) looks at (kRa, kDec)

struct Field {
    test::TempDir dir;
    Catalogue catalogue;
    std::vector<std::uint32_t> number_of;  // star number of each placed star
    std::vector<Point2> pixels;            // where each placed star appears
};

// Catalogue stars at the given pixels (brightest first), plus four stars outside the
// image but inside the verification cone.
void make_field(Field& f, std::vector<Point2> pixels) {
    for (const Point2 outside : {Point2{1100, 500}, Point2{-100, 500}, Point2{500, 1150}, Point2{500, -150}}) {
        pixels.push_back(outside);
    }
    std::vector<test::TestStar> stars;
    for (std::size_t k = 0; k < pixels.size(); ++k) {
        const SkyCoord s = tan_unproject((pixels[k].x - 500) * kScale, (pixels[k].y - 500) * kScale, kRa, kDec);
        stars.push_back({s.ra, s.dec, 0, 0, static_cast<std::uint16_t>(1000 + k)});
    }
    ASSERT_TRUE(render::write_bytes(f.dir.file("stars.bin"), test::stars_bin_bytes(stars, 2026.0, &f.number_of)));
    f.catalogue = open_catalogue(f.dir.path, 2026.0);
    f.pixels = pixels;
}

std::vector<Point2> grid_pixels(int count) {
    std::vector<Point2> p;
    for (const double y : {150.0, 383.0, 616.0, 850.0}) {
        for (const double x : {100.0, 300.0, 500.0, 700.0, 900.0}) {
            if (static_cast<int>(p.size()) < count) p.push_back({x, y});
        }
    }
    return p;
}

struct Outcome {
    bool accepted = false;
    Solution result;
};

// Verifies the true hypothesis (quad = the first four stars) with the image stars at the
// given pixels.
Outcome verify(const Field& f, const std::vector<Point2>& image_stars) {
    std::vector<double> x;
    std::vector<double> y;
    for (const Point2 p : image_stars) {
        x.push_back(p.x);
        y.push_back(p.y);
    }
    SearchContext context;
    context.catalogue = &f.catalogue;
    context.x = &x;
    context.y = &y;
    context.width = 1000;
    context.height = 1000;
    const auto m = static_cast<std::int32_t>(std::min<std::size_t>(x.size(), 1000));
    context.verify_grid = PointGrid::build(x.data(), y.data(), m, 10.0);
    context.p0 = m * 3.14159265358979323846 * 100 / 1e6;
    context.start = now_seconds();
    Hypothesis h;
    h.parity = 0;
    h.ra_c = kRa;
    h.dec_c = kDec;
    h.field_radius_arcsec = std::hypot(1000, 1000) / 2 * kScale * 1.05;
    for (int k = 0; k < 4; ++k) {
        h.catalogue_quad[k] = f.number_of[k];
        h.image_quad[k] = f.pixels[k];
    }
    Outcome run;
    run.accepted = verify_hypothesis(context, h, run.result);
    return run;
}

TEST(VerifyHypothesis, NineteenStarsInTheImageAreTooFewToScore) {
    Field f;
    make_field(f, grid_pixels(19));
    const Outcome run = verify(f, grid_pixels(19));
    EXPECT_FALSE(run.accepted);
    EXPECT_EQ(run.result.stats.rejected, 1);
    EXPECT_EQ(run.result.stats.verified, 0);
}

TEST(VerifyHypothesis, TwentyMatchedStarsAreAcceptedAndFitted) {
    Field f;
    make_field(f, grid_pixels(20));
    const Outcome run = verify(f, grid_pixels(20));
    ASSERT_TRUE(run.accepted);
    const Solution& s = run.result;
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.kmatch, 20);
    EXPECT_EQ(s.nverify, 20);
    const double p0 = 20 * 3.14159265358979323846 * 100 / 1e6;
    EXPECT_NEAR(s.log10p, -20 * std::log10(p0), 1e-9);
    EXPECT_EQ(s.stats.verified, 1);
    EXPECT_EQ(s.stats.rejected, 0);
    EXPECT_EQ(s.ref_stars.size(), 24u);  // the cone's stars, those outside the image too
    EXPECT_EQ(s.ra0, kRa);
    EXPECT_EQ(s.dec0, kDec);
    EXPECT_NEAR(s.scale, kScale, 1e-6);
    EXPECT_NEAR(s.ra, kRa, 1e-7);
    EXPECT_NEAR(s.dec, kDec, 1e-7);
    EXPECT_EQ(s.parity, 1);
    EXPECT_GE(s.stats.t_total, s.stats.t_search);
}

TEST(VerifyHypothesis, NoMatchesScoreZeroAndAreRejected) {
    Field f;
    make_field(f, grid_pixels(20));
    std::vector<Point2> shifted = grid_pixels(20);
    for (Point2& p : shifted) p.x += 30;
    const Outcome run = verify(f, shifted);
    EXPECT_FALSE(run.accepted);
    EXPECT_EQ(run.result.stats.verified, 1);
    EXPECT_EQ(run.result.stats.rejected, 1);
    EXPECT_EQ(run.result.stats.best_rejected, 0.0);
}

// 50 catalogue entries (close pairs, blends, bad cluster entries) within 4 px of one image
// star count as one match, and the plate fit pairs that star with its nearest entry only.
TEST(VerifyHypothesis, CatalogueClumpCountsOnce) {
    std::vector<Point2> catalogue = grid_pixels(20);
    for (int k = 0; k < 50; ++k) {
        const double r = 1.0 + 3.0 * k / 50.0;
        catalogue.push_back({300 + r * std::cos(k * 2.4), 383 + r * std::sin(k * 2.4)});
    }
    Field f;
    make_field(f, catalogue);
    struct Case {
        int image_stars;  // the first ones of the grid; star 6 carries the clump
        bool accepted;
    };
    for (const Case c : {Case{8, false}, Case{20, true}}) {
        const Outcome run = verify(f, grid_pixels(c.image_stars));
        EXPECT_EQ(run.accepted, c.accepted) << c.image_stars;
        EXPECT_EQ(run.result.stats.verified, 1) << c.image_stars;
        const double p0 = c.image_stars * 3.14159265358979323846 * 100 / 1e6;
        const double score = -binomial_tail_log10(c.image_stars, 20, p0);
        if (!c.accepted) {
            EXPECT_NEAR(run.result.stats.best_rejected, score, 1e-9);
            continue;
        }
        const Solution& s = run.result;
        EXPECT_EQ(s.kmatch, 20);
        EXPECT_EQ(s.nverify, 20);  // the clump's other entries are not trials either
        EXPECT_NEAR(s.log10p, score, 1e-9);
        EXPECT_EQ(s.matched, 20);
        EXPECT_LT(s.rms, 1e-3);  // the star positions are stored rounded
        EXPECT_NEAR(s.scale, kScale, 1e-6);
        EXPECT_NEAR(s.ra, kRa, 1e-7);
        EXPECT_NEAR(s.dec, kDec, 1e-7);
    }
}

TEST(VerifyHypothesis, NonFiniteHypothesisIsDroppedUncounted) {
    Field f;
    make_field(f, grid_pixels(20));
    // A NaN pixel in the image quad makes the refitted similarity NaN.
    f.pixels[0] = {std::nan(""), 3};
    const Outcome run = verify(f, grid_pixels(20));
    EXPECT_FALSE(run.accepted);
    EXPECT_EQ(run.result.stats.verified, 0);
    EXPECT_EQ(run.result.stats.rejected, 0);
}

}  // namespace
}  // namespace vesquin
