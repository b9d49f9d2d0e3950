// Plate fit on synthetic fields whose truth is a chosen plate model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "solve/geometry.h"
#include "solve/plate_fit.h"

namespace vesquin {
namespace {

constexpr int W = 2000;
constexpr int H = 1500;
constexpr double NORM = 1000.0;

// A plate model of about 1.8"/px, slightly rotated, with an optional cubic distortion
// worth up to about `cubic_px` pixels at the corners.
struct Model {
    double cx[10] = {};
    double cy[10] = {};
};

Model make_model(double cubic_px) {
    Model m;
    const double k = 1.8 * NORM;
    m.cx[0] = 12.0;
    m.cy[0] = -7.0;
    m.cx[2] = k * 0.999;
    m.cx[1] = -k * 0.045;
    m.cy[2] = k * 0.045;
    m.cy[1] = k * 0.999;
    const double c = cubic_px * 1.8;
    m.cx[7] = c * 0.5;
    m.cx[9] = c * 0.4;
    m.cy[6] = -c * 0.3;
    m.cy[8] = c * 0.6;
    m.cx[4] = c * 0.2;
    m.cy[3] = -c * 0.1;
    return m;
}

TangentPoint apply(const Model& m, double x, double y) {
    double t[10];
    poly_terms((x - W / 2.0) / NORM, (y - H / 2.0) / NORM, 3, t);
    TangentPoint z;
    for (int i = 0; i < 10; ++i) {
        z.xi += m.cx[i] * t[i];
        z.eta += m.cy[i] * t[i];
    }
    return z;
}

// Image stars on a jittered 70 px lattice (no two within 40 px), Z = their model images,
// and starting predictions offset by up to `offset_px` from the truth.
struct Field {
    std::vector<double> x, y;
    std::vector<TangentPoint> z;
    std::vector<PixelPoint> p;
};

Field make_field(const Model& m, int count, double offset_px, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(-15.0, 15.0), off(-offset_px, offset_px);
    Field f;
    for (double gy = 40.0; gy < H - 40.0 && static_cast<int>(f.x.size()) < count; gy += 70.0) {
        for (double gx = 40.0; gx < W - 40.0 && static_cast<int>(f.x.size()) < count; gx += 70.0) {
            const double x = gx + jitter(rng), y = gy + jitter(rng);
            f.x.push_back(x);
            f.y.push_back(y);
            f.z.push_back(apply(m, x, y));
            f.p.push_back({x + off(rng), y + off(rng)});
        }
    }
    return f;
}

// Largest difference in pixels, over a 9 x 9 grid, between two models' pixel -> plane maps.
double model_difference_px(const Model& truth, const Solution& s) {
    double worst = 0.0;
    Model fitted;
    for (int i = 0; i < 10; ++i) {
        fitted.cx[i] = s.cx[i];
        fitted.cy[i] = s.cy[i];
    }
    for (int j = 0; j <= 8; ++j) {
        for (int i = 0; i <= 8; ++i) {
            const TangentPoint a = apply(truth, i * (W - 1) / 8.0, j * (H - 1) / 8.0);
            const TangentPoint b = apply(fitted, i * (W - 1) / 8.0, j * (H - 1) / 8.0);
            worst = std::max(worst, std::hypot(a.xi - b.xi, a.eta - b.eta) / 1.8);
        }
    }
    return worst;
}

TEST(PlateFit, ExactModelFitsEveryRowWithZeroRms) {
    struct Case { const char* name; double cubic_px; double offset_px; };
    const Case cases[] = {{"linear", 0.0, 3.0}, {"cubic", 2.0, 1.5}};
    for (const Case& c : cases) {
        const Model m = make_model(c.cubic_px);
        Field f = make_field(m, 400, c.offset_px, 5);
        Solution s;
        ASSERT_TRUE(refine_plate_fit(f.z, f.p, f.x, f.y, W, H, s)) << c.name;
        EXPECT_EQ(s.norm, NORM);
        EXPECT_EQ(s.matched, static_cast<int>(f.z.size())) << c.name;
        EXPECT_LT(s.rms, 1e-9) << c.name << " rms " << s.rms << " arcsec";
        const double diff = model_difference_px(m, s);
        EXPECT_LT(diff, 1e-9) << c.name << " worst model difference " << diff << " px";
        // The final predictions sit on the image stars.
        double worst = 0.0;
        for (std::size_t l = 0; l < f.z.size(); ++l) {
            worst = std::max(worst, std::hypot(f.p[l].x - f.x[l], f.p[l].y - f.y[l]));
        }
        EXPECT_LT(worst, 1e-6) << c.name << " worst prediction error " << worst << " px";
    }
}

TEST(PlateFit, TheFitKeepsItsStarPairs) {
    const Model m = make_model(1.0);
    Field f = make_field(m, 300, 1.0, 17);
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 0.15);
    for (std::size_t i = 0; i < f.x.size(); ++i) {
        f.x[i] += noise(rng);
        f.y[i] += noise(rng);
    }
    // Every 25th image star 1.8 px off: an outlier the fit must leave out.
    for (std::size_t i = 0; i < f.x.size(); i += 25) f.x[i] += 1.8;
    std::vector<double> mags(f.z.size());
    for (std::size_t i = 0; i < mags.size(); ++i) mags[i] = 5.0 + 0.01 * static_cast<double>(i);
    Solution s;
    s.ra0 = 30.0;
    s.dec0 = 40.0;
    ASSERT_TRUE(refine_plate_fit(f.z, f.p, f.x, f.y, W, H, s, mags));
    ASSERT_EQ(s.matched_stars.size(), static_cast<std::size_t>(s.matched));
    EXPECT_LT(s.matched, static_cast<int>(f.z.size()));
    double sum2 = 0.0;
    for (const MatchedStar& star : s.matched_stars) {
        sum2 += star.residual_arcsec * star.residual_arcsec;
        // The pair's catalogue star is the one made from this image star.
        std::size_t i = 0;
        while (i < f.x.size() && !(f.x[i] == star.x && f.y[i] == star.y)) ++i;
        ASSERT_LT(i, f.x.size());
        EXPECT_NE(i % 25, 0u) << "an outlier was kept";
        EXPECT_EQ(star.mag, mags[i]);
        const SkyCoord sky = tan_unproject(f.z[i].xi, f.z[i].eta, s.ra0, s.dec0);
        EXPECT_EQ(star.ra, sky.ra);
        EXPECT_EQ(star.dec, sky.dec);
        EXPECT_LT(std::hypot(star.predicted_x - star.x, star.predicted_y - star.y), 1.0);
    }
    // The pairs are the ones the rms is taken over.
    EXPECT_NEAR(std::sqrt(sum2 / s.matched), s.rms, 1e-9 * s.rms);
}

TEST(PlateFit, CubicTermsAreFitted) {
    const Model m = make_model(2.0);
    Field f = make_field(m, 400, 1.0, 9);
    Solution s;
    ASSERT_TRUE(refine_plate_fit(f.z, f.p, f.x, f.y, W, H, s));
    EXPECT_NEAR(s.cx[9], m.cx[9], 1e-9);
    EXPECT_NEAR(s.cy[8], m.cy[8], 1e-9);
    EXPECT_NE(s.cx[7], 0.0);
}

// 20 pairs are exactly enough for the cubic steps (2 x 10); 19 are not.
TEST(PlateFit, PairCountThresholdOfCubicSteps) {
    const Model m = make_model(1.0);
    for (int count : {20, 19}) {
        Field f = make_field(m, count, 1.0, 13);
        ASSERT_EQ(static_cast<int>(f.z.size()), count);
        Solution s;
        EXPECT_EQ(refine_plate_fit(f.z, f.p, f.x, f.y, W, H, s), count == 20) << count;
    }
}

// 6 pairs carry the linear steps (2 x 3), 5 do not; the later cubic steps then fail.
// `matched` is written by a completed step, which tells how far the fit came.
TEST(PlateFit, PairCountThresholdOfLinearSteps) {
    const Model m = make_model(0.0);
    for (int count : {6, 5}) {
        Field f = make_field(m, count, 1.0, 17);
        Solution s;
        s.matched = -7;
        EXPECT_FALSE(refine_plate_fit(f.z, f.p, f.x, f.y, W, H, s));
        EXPECT_EQ(s.matched, count == 6 ? 6 : -7) << count;
    }
}

TEST(PlateFit, OutliersAreRejected) {
    const Model m = make_model(1.0);
    Field f = make_field(m, 300, 1.0, 21);
    // Ten catalogue stars displaced by 2" (about 1.1 px): they still pair, but do not fit.
    for (int l = 0; l < 10; ++l) f.z[l * 29].xi += 2.0;
    Solution s;
    ASSERT_TRUE(refine_plate_fit(f.z, f.p, f.x, f.y, W, H, s));
    // The fit over all pairs is bent by the outliers, so a few good pairs near them may
    // exceed the threshold too; an rms of 0 shows that no displaced star stayed in.
    EXPECT_LE(s.matched, 290);
    EXPECT_GE(s.matched, 270);
    EXPECT_LT(s.rms, 1e-9) << "rms " << s.rms << " arcsec";
}

// A clump of 50 wrong entries predicted 1.5 to 4 px from image star 20 (a blend or bad
// cluster entries, 3" off the truth), more than the 40 true pairs: the star pairs with its
// nearest entry, the true one, so the clump neither counts as matches nor bends the fit.
TEST(PlateFit, OneImageStarPairsWithItsNearestCatalogueStarOnly) {
    const Model m = make_model(0.0);
    Field f = make_field(m, 40, 1.0, 23);
    for (int k = 0; k < 50; ++k) {
        const double r = 1.5 + 2.5 * k / 50.0;
        TangentPoint z = f.z[20];
        z.xi += 3.0 * std::cos(k * 2.4);
        z.eta += 3.0 * std::sin(k * 2.4);
        f.z.push_back(z);
        f.p.push_back({f.x[20] + r * std::cos(k * 2.4), f.y[20] + r * std::sin(k * 2.4)});
    }
    Solution s;
    ASSERT_TRUE(refine_plate_fit(f.z, f.p, f.x, f.y, W, H, s));
    EXPECT_EQ(s.matched, 40);
    EXPECT_LT(s.rms, 1e-9) << "rms " << s.rms << " arcsec";
    EXPECT_LT(model_difference_px(m, s), 1e-6);
}

// Stars on a jittered lattice of `step` px over [x0, x1] x [y0, y1], measured with Gaussian
// noise of `noise_px`; Z from the true positions, predictions 1 px off.
Field noisy_field(const Model& m, double x0, double x1, double y0, double y1, double step, double noise_px,
                  unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(-0.2 * step, 0.2 * step), off(-1.0, 1.0);
    std::normal_distribution<double> noise(0.0, noise_px);
    Field f;
    for (double gy = y0; gy <= y1; gy += step) {
        for (double gx = x0; gx <= x1; gx += step) {
            const double x = gx + jitter(rng), y = gy + jitter(rng);
            f.z.push_back(apply(m, x, y));
            f.p.push_back({x + off(rng), y + off(rng)});
            f.x.push_back(x + noise(rng));
            f.y.push_back(y + noise(rng));
        }
    }
    return f;
}

// A lens's barrel: the linear model of make_model applied to (u, v)(1 + k r^2), worth
// `corner_px` at the image corners.
Model barrel_model(double corner_px) {
    Model m = make_model(0.0);
    const double r_corner = std::hypot(W / 2.0, H / 2.0) / NORM;
    const double k = corner_px / (r_corner * r_corner * r_corner * NORM);
    m.cx[6] = m.cx[8] = k * m.cx[1];
    m.cx[7] = m.cx[9] = k * m.cx[2];
    m.cy[6] = m.cy[8] = k * m.cy[1];
    m.cy[7] = m.cy[9] = k * m.cy[2];
    return m;
}

// Noisy stars in the middle of the image only: distortion terms would swing in the empty
// corners, so the fit keeps the model they pin down, and the corners stay close to the
// (linear) truth.
TEST(PlateFit, ClusteredNoisyStarsGetNoTermsTheyCannotPinDown) {
    const Model m = make_model(0.0);
    Field f = noisy_field(m, 600, 1400, 450, 1050, 110, 0.2, 31);  // 8 x 6 stars, 0.2 px noise
    Solution s;
    ASSERT_TRUE(refine_plate_fit(f.z, f.p, f.x, f.y, W, H, s));
    for (int i = 3; i < 10; ++i) {
        EXPECT_EQ(s.cx[i], 0.0) << "term " << i;
        EXPECT_EQ(s.cy[i], 0.0) << "term " << i;
    }
    const double diff = model_difference_px(m, s);
    std::printf("clustered noisy stars: worst model difference %.3f px\n", diff);
    EXPECT_LT(diff, 0.5);
}

// A lens barrel of 2 px in the corners, 48 noisy stars over the image: the radial terms
// (or the full cubic) stay, and the model holds the corners to a small share of a pixel.
TEST(PlateFit, LensBarrelWithFewStarsKeepsItsTerms) {
    const Model m = barrel_model(2.0);
    Field f = noisy_field(m, 120, 1880, 100, 1400, 250, 0.05, 37);  // 8 x 6 stars
    Solution s;
    ASSERT_TRUE(refine_plate_fit(f.z, f.p, f.x, f.y, W, H, s));
    EXPECT_NE(s.cx[9], 0.0);
    EXPECT_NE(s.cy[6], 0.0);
    const double diff = model_difference_px(m, s);
    std::printf("lens barrel, 48 stars: worst model difference %.3f px\n", diff);
    EXPECT_LT(diff, 0.15);
}

// The term set a fit kept, read from its coefficients.
std::string model_kind(const Solution& s) {
    bool quadratic = false, cubic = false, radial = true;
    for (const double* c : {s.cx, s.cy}) {
        for (int i = 3; i < 6; ++i) quadratic = quadratic || c[i] != 0.0;
        for (int i = 6; i < 10; ++i) cubic = cubic || c[i] != 0.0;
        radial = radial && c[6] == c[8] && c[7] == c[9];
    }
    if (!cubic) return quadratic ? "quadratic" : "linear";
    if (!radial) return "cubic";
    return quadratic ? "quadratic + radial" : "linear + radial";
}

// Noisy stars over the whole image: a term stays only when it buys a clear drop in the
// residuals. A lens barrel keeps just its radial pair, a field without distortion stays
// linear however many stars it has, and a general cubic distortion keeps every term.
TEST(PlateFit, EachFieldKeepsTheTermsItsDistortionNeeds) {
    struct Case {
        const char* name;
        Model model;
        double step_px;
        double noise_px;
        const char* kind;
        double max_diff_px;
    };
    const Case cases[] = {
        {"barrel, 280 stars", barrel_model(2.0), 100.0, 0.2, "linear + radial", 0.35},
        {"barrel, 48 stars", barrel_model(2.0), 250.0, 0.2, "linear + radial", 0.8},
        {"no distortion, 280 stars", make_model(0.0), 100.0, 0.2, "linear", 0.1},
        {"no distortion, 48 stars", make_model(0.0), 250.0, 0.2, "linear", 0.4},
        {"cubic, 280 stars", make_model(2.0), 100.0, 0.05, "cubic", 0.1},
    };
    for (const Case& c : cases) {
        for (unsigned seed = 41; seed < 44; ++seed) {
            Field f = noisy_field(c.model, c.step_px * 0.6, W - c.step_px * 0.6, c.step_px * 0.5,
                                  H - c.step_px * 0.5, c.step_px, c.noise_px, seed);
            Solution s;
            ASSERT_TRUE(refine_plate_fit(f.z, f.p, f.x, f.y, W, H, s)) << c.name;
            EXPECT_EQ(model_kind(s), c.kind) << c.name << ", seed " << seed << ", " << f.x.size() << " stars";
            const double diff = model_difference_px(c.model, s);
            EXPECT_LT(diff, c.max_diff_px) << c.name << ", seed " << seed;
        }
    }
}

TEST(PlateFit, FailsWithoutImageStars) {
    const Model m = make_model(0.0);
    Field f = make_field(m, 100, 1.0, 29);
    const std::vector<double> none;
    Solution s;
    EXPECT_FALSE(refine_plate_fit(f.z, f.p, none, none, W, H, s));
    std::vector<TangentPoint> no_z;
    std::vector<PixelPoint> no_p;
    EXPECT_FALSE(refine_plate_fit(no_z, no_p, f.x, f.y, W, H, s));
}

// A residual equal to the threshold is an outlier; the threshold of all-zero residuals is 1e-9.
TEST(MarkInliers, ThresholdIsStrict) {
    struct Case { std::vector<double> residuals; std::vector<std::uint8_t> inlier; };
    const double t4 = 1.0 * 3.0 * 1.4826 + 1e-9;  // median 1
    const Case cases[] = {
        {{0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}},
        {{0, 0, 0, 1e-9, 0}, {1, 1, 1, 0, 1}},
        {{1, 1, 1, t4, 0.5}, {1, 1, 1, 0, 1}},
        {{1, 1, 1, std::nextafter(t4, 0.0), 0.5}, {1, 1, 1, 1, 1}},
        {{0, 0, std::numeric_limits<double>::quiet_NaN()}, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> mask;
        int expected = 0;
        for (std::uint8_t v : c.inlier) expected += v;
        EXPECT_EQ(mark_inliers(c.residuals, mask), expected);
        EXPECT_EQ(mask, c.inlier);
    }
}

TEST(PredictPixels, ConvergesOnCubicModel) {
    const Model m = make_model(3.0);
    std::vector<TangentPoint> z;
    std::vector<PixelPoint> truth, p;
    for (double x : {1.0, 500.0, 1999.0}) {
        for (double y : {1.0, 700.0, 1499.0}) {
            z.push_back(apply(m, x, y));
            truth.push_back({x, y});
            p.push_back({x + 6.0, y - 4.0});
        }
    }
    predict_pixels(m.cx, m.cy, 3, z, p, W, H, NORM, 5);
    double worst = 0.0;
    for (std::size_t l = 0; l < z.size(); ++l) worst = std::max(worst, std::hypot(p[l].x - truth[l].x, p[l].y - truth[l].y));
    EXPECT_LT(worst, 1e-6) << "worst " << worst << " px";

    std::vector<TangentPoint> none;
    std::vector<PixelPoint> none_p;
    predict_pixels(m.cx, m.cy, 3, none, none_p, W, H, NORM, 3);
    EXPECT_TRUE(none_p.empty());
}

TEST(PredictPixels, SingularModelGivesNonFiniteNotACrash) {
    const double cx[10] = {0, 0, 0};
    const double cy[10] = {0, 0, 0};
    std::vector<TangentPoint> z = {{10.0, 10.0}};
    std::vector<PixelPoint> p = {{100.0, 100.0}};
    predict_pixels(cx, cy, 1, z, p, W, H, NORM, 3);
    EXPECT_FALSE(std::isfinite(p[0].x) && std::isfinite(p[0].y));
    std::vector<PixelPoint> wrong_size;
    EXPECT_THROW(predict_pixels(cx, cy, 1, z, wrong_size, W, H, NORM, 3), std::invalid_argument);
    EXPECT_THROW(predict_pixels(cx, cy, 4, z, p, W, H, NORM, 3), std::invalid_argument);
}

Solution solved_record(const Model& m, const Field& f) {
    Solution s;
    s.ok = true;
    s.ra0 = 83.8;
    s.dec0 = -5.4;
    s.norm = NORM;
    for (int i = 0; i < 10; ++i) {
        s.cx[i] = m.cx[i];
        s.cy[i] = m.cy[i];
    }
    s.matched = 123;
    s.rms = 0.75;
    s.kmatch = 88;
    s.nverify = 150;
    s.log10p = 45.5;
    s.guess = 1.8;
    s.stats.quads_tried = 31;
    s.ref_stars = f.z;
    derive_pointing(s);
    return s;
}

bool same_record(const Solution& a, const Solution& b) {
    bool same = a.ok == b.ok && a.ra0 == b.ra0 && a.dec0 == b.dec0 && a.norm == b.norm && a.ra == b.ra &&
                a.dec == b.dec && a.scale == b.scale && a.rot == b.rot && a.parity == b.parity &&
                a.matched == b.matched && a.rms == b.rms && a.kmatch == b.kmatch && a.nverify == b.nverify &&
                a.log10p == b.log10p && a.guess == b.guess && a.stats.quads_tried == b.stats.quads_tried &&
                a.ref_stars.size() == b.ref_stars.size();
    for (int i = 0; i < 10; ++i) same = same && a.cx[i] == b.cx[i] && a.cy[i] == b.cy[i];
    return same;
}

TEST(SolutionRecord, DefaultIsEmpty) {
    const Solution s;
    EXPECT_FALSE(s.ok);
    EXPECT_TRUE(same_record(s, Solution{}));
    EXPECT_EQ(s.norm, 0.0);
    EXPECT_EQ(s.parity, 0);
    EXPECT_EQ(s.matched, 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(s.cx[i] + s.cy[i], 0.0);
    const SolveStats& t = s.stats;
    EXPECT_EQ(t.quads_tried + t.hits + t.scale_ok + t.verified + t.rejected + t.guesses, 0);
    EXPECT_EQ(t.best_rejected, 0.0);
    EXPECT_EQ(t.t_prep + t.t_search + t.t_total, 0.0);
    EXPECT_TRUE(s.ref_stars.empty());
}

TEST(RefitSolution, RefinesACopyAndLeavesTheOriginal) {
    const Model m = make_model(1.5);
    const Field f = make_field(m, 300, 0.0, 31);
    const Solution original = solved_record(m, f);
    const Solution kept = original;
    // Re-measured stars: the whole field 0.4 px to the right.
    std::vector<double> x = f.x;
    for (double& v : x) v += 0.4;
    const Solution refined = refit_solution(original, x, f.y, W, H);
    EXPECT_TRUE(same_record(original, kept));
    EXPECT_EQ(refined.matched, 300);
    EXPECT_LT(refined.rms, 1e-9);
    EXPECT_NE(refined.cx[0], original.cx[0]);
    // Unchanged fields of the record.
    EXPECT_EQ(refined.kmatch, 88);
    EXPECT_EQ(refined.log10p, 45.5);
    EXPECT_EQ(refined.stats.quads_tried, 31);
    EXPECT_EQ(refined.ra0, original.ra0);
    // The pointing follows the new model: pixel centre moved 0.4 px, about 0.72".
    const TangentPoint moved = tan_project(refined.ra, refined.dec, original.ra, original.dec);
    EXPECT_NEAR(std::hypot(moved.xi, moved.eta), 0.4 * 1.8, 0.01);
}

TEST(RefitSolution, TooFewStarsKeepsTheSolution) {
    const Model m = make_model(1.0);
    const Field f = make_field(m, 300, 0.0, 37);
    const Solution original = solved_record(m, f);
    const std::vector<double> few_x(f.x.begin(), f.x.begin() + 15), few_y(f.y.begin(), f.y.begin() + 15);
    EXPECT_TRUE(same_record(refit_solution(original, few_x, few_y, W, H), original));
    EXPECT_TRUE(same_record(refit_solution(original, {}, {}, W, H), original));
}

TEST(RefitSolution, NonFiniteReferenceStarsAreSkipped) {
    const Model m = make_model(1.0);
    Field f = make_field(m, 200, 0.0, 41);
    Solution original = solved_record(m, f);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // What a projection of a star 90 degrees or more away would have produced.
    original.ref_stars.push_back({inf, -inf});
    original.ref_stars.push_back({nan, 3.0});
    original.ref_stars.push_back({-1e300, 1e300});
    const Solution refined = refit_solution(original, f.x, f.y, W, H);
    EXPECT_EQ(refined.matched, 200);
    EXPECT_LT(refined.rms, 1e-9);
}

// A singular model (zero linear part) cannot be refitted; the input comes back.
TEST(RefitSolution, SingularModelKeepsTheSolution) {
    const Model m = make_model(0.0);
    const Field f = make_field(m, 100, 0.0, 43);
    Solution original = solved_record(m, f);
    for (int i = 0; i < 10; ++i) original.cx[i] = original.cy[i] = 0.0;
    EXPECT_TRUE(same_record(refit_solution(original, f.x, f.y, W, H), original));
}

}  // namespace
}  // namespace vesquin
