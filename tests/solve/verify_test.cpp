// Verification of hand-made hypotheses against a small catalogue whose stars sit at known
// pixels of a 1000 x 1000 image at 5 arcsec/px.
#include "solve/verify.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/process.h"
#include "solve/geometry.h"
#include "tests/support/catalogue_fixture.h"
#include "tools/render/fits_writer.h"
#include "tools/render/star_field.h"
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
Outcome verify(const Field& f, const std::vector<Point2>& image_stars, CountSet counts = usual_counts) {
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
    context.counts = counts;
    Hypothesis h;
    h.parity = 0;
    h.ra_c = kRa;
    h.dec_c = kDec;
    h.field_radius_arcsec = std::hypot(1000, 1000) / 2 * kScale * 1.05;
    for (int k = 0; k < 4; ++k) {
        h.catalogue_quad[k] = f.number_of[k];
        h.image_quad[k] = f.pixels[k];
        h.image_stars[k] = k;  // the image lists the quad's stars first
    }
    Outcome run;
    run.accepted = verify_hypothesis(context, h, run.result);
    return run;
}

// A field of fewer than 20 in-image catalogue stars is scored by the sparse-field count:
// the quad's own four stars are no trials, the brightest detected stars (four per in-image
// catalogue star) less the quad's are the ones that may match, within 3 px. Fewer than
// five trials leave it unscored.
TEST(VerifyHypothesis, SparseFieldIsCountedWithoutTheQuadsOwnStars) {
    struct Case {
        const char* name;
        int stars;     // catalogue stars in the image, the first of the grid
        double shift;  // of the image stars, pixels
        bool scored, accepted;
    };
    const Case cases[] = {
        {"19 stars", 19, 0.0, true, true},
        {"19 stars, image 2 px off", 19, 2.0, true, true},
        {"19 stars, image 4 px off", 19, 4.0, true, false},
        {"8 stars: 4 trials", 8, 0.0, false, false},
    };
    for (const Case& c : cases) {
        Field f;
        make_field(f, grid_pixels(c.stars));
        std::vector<Point2> image = grid_pixels(c.stars);
        for (std::size_t k = 4; k < image.size(); ++k) image[k].x += c.shift;  // the quad stays
        const Outcome run = verify(f, image);
        EXPECT_EQ(run.accepted, c.accepted) << c.name;
        EXPECT_EQ(run.result.stats.verified, c.scored ? 1 : 0) << c.name;
        EXPECT_EQ(run.result.stats.rejected, c.accepted ? 0 : 1) << c.name;
        if (c.scored && !c.accepted) {
            EXPECT_EQ(run.result.stats.best_rejected, 0.0) << c.name;  // no match
        }
        if (!c.accepted) continue;
        const Solution& s = run.result;
        EXPECT_EQ(s.accepted_by, CountKind::sparse_field) << c.name;
        EXPECT_EQ(s.nverify, c.stars - 4) << c.name;
        EXPECT_EQ(s.kmatch, c.stars - 4) << c.name;
        // The chance of a match is at least that over the whole image: 15 stars within 3 px.
        const double p_whole = 15 * 3.14159265358979323846 * 9 / 1e6;
        EXPECT_GE(s.log10p, 20.0) << c.name;
        EXPECT_LE(s.log10p, -binomial_tail_log10(15, 15, p_whole) + 1e-9) << c.name;
        if (c.shift != 0.0) continue;  // then the fit takes the shift from the stars
        EXPECT_NEAR(s.scale, kScale, 1e-6) << c.name;
        EXPECT_NEAR(s.ra, kRa, 1e-7) << c.name;
        EXPECT_NEAR(s.dec, kDec, 1e-7) << c.name;
    }
}

// Twenty catalogue stars matched among 920 detections: the whole-image count's chance of
// a match within 10 px of 920 stars (0.29) leaves 20 matches of 20 at a score of 11, which
// the usual counts reject. The dense-field count of a last search, over the brightest 80
// detections within 3 px, accepts.
TEST(VerifyHypothesis, FewCatalogueStarsAmongDenseDetectionsAreAcceptedByTheDenseCount) {
    Field f;
    make_field(f, grid_pixels(20));
    std::vector<Point2> image = grid_pixels(20);
    render::Rng rng(4);
    while (image.size() < 920) {
        const Point2 p{1 + 998 * rng.uniform(), 1 + 998 * rng.uniform()};
        bool clear = true;
        for (std::size_t k = 0; k < 20; ++k) clear = clear && std::hypot(p.x - image[k].x, p.y - image[k].y) > 15;
        if (clear) image.push_back(p);
    }
    const Outcome usual = verify(f, image);
    EXPECT_FALSE(usual.accepted);
    EXPECT_EQ(usual.result.stats.verified, 1);
    EXPECT_NEAR(usual.result.stats.best_rejected, -20 * std::log10(920 * 3.14159265358979323846 * 100 / 1e6), 1e-9);
    const Outcome run = verify(f, image, last_resort_counts);
    ASSERT_TRUE(run.accepted);
    const Solution& s = run.result;
    EXPECT_EQ(s.accepted_by, CountKind::dense_field);
    EXPECT_EQ(s.nverify, 16);
    EXPECT_EQ(s.kmatch, 16);
    EXPECT_GE(s.log10p, 20.0);
    EXPECT_EQ(s.stats.verified, 1);
    EXPECT_NEAR(s.ra, kRa, 1e-7);
    EXPECT_NEAR(s.dec, kDec, 1e-7);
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
    EXPECT_EQ(s.accepted_by, CountKind::whole_image);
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
