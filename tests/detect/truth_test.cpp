// Detection against rendered fields whose truth we know, and its independence of the
// number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "detect/binning.h"
#include "base/parallel.h"
#include "detect/stars.h"
#include "fits/fits_image.h"
#include "tools/render/star_field.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

// Sets the shared thread count for one scope and, on destruction, writes the saved count straight
// back, so each run and each later test sees the count it had before.
struct ThreadCountGuard {
    explicit ThreadCountGuard(int n) : saved(thread_count) { set_thread_count(n); }
    ~ThreadCountGuard() { thread_count = saved; }
    int saved;
};

// A 1000 x 1000 field: 200 stars of peak SNR 40 to 400, at least 25 px apart, and one
// saturated star in a corner (a blob, which also keeps the blob threshold above the others).
render::StarField truth_field() {
    render::StarField field;
    field.width = 1000;
    field.height = 1000;
    field.seed = 7;
    // Per-pixel noise in ADU: sky shot noise (sky over gain) added in quadrature to read noise.
    const double noise_adu = std::sqrt(field.sky / field.gain + field.read_noise * field.read_noise);
    // Dividing 40 noise units by render::peak_of(1.0, psf_sigma) gives the flux whose peak sits at
    // SNR 40; fluxes up to ten times that reach SNR 400.
    const double min_flux = 40.0 * noise_adu / render::peak_of(1.0, field.psf_sigma);
    // Flux 3e6 saturates the corner star; it is appended last, so index 200 of field.stars is
    // always the blob.
    const render::RenderedStar blob{900.0, 60.0, 3e6};
    // 260 candidates are drawn so that, after those within 150 px of the blob are dropped, 200
    // still remain; the assertion below checks that count.
    for (const auto& star : render::random_stars(260, 1000, 1000, 40.0, min_flux, 10.0 * min_flux, 7, 25.0))
        if (std::hypot(star.x - blob.x, star.y - blob.y) > 150.0 && field.stars.size() < 200) field.stars.push_back(star);
    field.stars.push_back(blob);
    return field;
}

// Every non-blob rendered star must lie within 1 px of some non-blob detection; the worst match
// must be under 0.1 px and the RMS under 0.04 px.
TEST(DetectTruth, EveryRenderedStarIsFoundWithinATenthOfAPixel) {
    const render::StarField field = truth_field();
    ASSERT_EQ(field.stars.size(), 201u);
    const StarList stars = detect_stars(render::to_image(field, render::render_star_field(field)), 3000);
    ASSERT_GE(stars.size(), 201u);
    // The saturated star must come first in the list, flagged as a blob, within half a pixel of
    // (900, 60).
    EXPECT_EQ(stars.blob[0], 1);
    EXPECT_NEAR(stars.x[0], 900.0, 0.5);
    EXPECT_NEAR(stars.y[0], 60.0, 0.5);

    double worst = 0.0, sum2 = 0.0;
    std::size_t worst_index = 0;
    // Stopping one short of the end skips the blob, which is the last entry.
    for (std::size_t s = 0; s + 1 < field.stars.size(); ++s) {
        const auto& truth = field.stars[s];
        double best = 1e9;
        for (std::size_t i = 0; i < stars.size(); ++i)
            if (stars.blob[i] == 0) best = std::min(best, std::hypot(stars.x[i] - truth.x, stars.y[i] - truth.y));
        ASSERT_LT(best, 1.0) << "star " << s << " at (" << truth.x << ", " << truth.y << ") not found";
        sum2 += best * best;
        if (best > worst) worst = best, worst_index = s;
    }
    // The divisor is 200, the count of non-blob stars; the blob adds nothing to sum2.
    const double rms = std::sqrt(sum2 / 200.0);
    std::printf("200 stars, peak SNR 40-400: position rms %.4f px, worst %.4f px (star at %.2f, %.2f)\n", rms, worst,
                field.stars[worst_index].x, field.stars[worst_index].y);
    EXPECT_LT(worst, 0.1) << "px";
    EXPECT_LT(rms, 0.04) << "px";
}

// 2000 x 1500, 16-bit, 400 stars with a sky gradient, hot pixels and two saturated stars.
render::StarField realistic_field() {
    render::StarField field;
    field.width = 2000;
    field.height = 1500;
    field.seed = 11;
    field.gradient_x = 0.4;
    field.gradient_y = -0.2;
    field.hot_pixels = 40;
    field.stars = render::random_stars(400, 2000, 1500, 10.0, 3000.0, 400000.0, 11, 6.0);
    field.stars.push_back({600.3, 700.8, 8e6});
    field.stars.push_back({1500.0, 300.0, 2e6});
    return field;
}

// memcmp compares bit patterns, which is stricter than ==: -0.0 against 0.0 fails, and a NaN
// against the same NaN bits passes. The size test runs first, so the byte counts match.
bool same_bits(const StarList& a, const StarList& b) {
    return a.size() == b.size() && a.blob == b.blob &&
           std::memcmp(a.x.data(), b.x.data(), a.x.size() * sizeof(double)) == 0 &&
           std::memcmp(a.y.data(), b.y.data(), a.y.size() * sizeof(double)) == 0;
}

// Binning, detection at both scales and refinement must give bit-identical results with 1, 2 and 8
// threads.
TEST(DetectDeterminism, IdenticalBitsForOneTwoAndEightThreads) {
    const render::StarField field = realistic_field();
    test::TempDir dir;
    // The field goes through a FITS file so that binning and refinement read a mapped FitsImage,
    // as in normal use.
    ASSERT_TRUE(render::write_fits(dir.file("field.fits"), render::fits_layout(field), render::render_star_field(field)));
    const FitsImage source = read_fits_image(dir.file("field.fits"));

    struct Run {
        Image full, binned;
        StarList at_full, at_binned;
    };
    const auto run = [&](int threads) {
        ThreadCountGuard guard(threads);
        Run r;
        r.full = bin_image(source, 1);
        r.binned = bin_image(source, 2);
        r.at_full = detect_stars(r.full, 3000);
        r.at_binned = detect_stars(Image(r.binned), 3000);  // the overload that takes the image over
        for (std::size_t i = 0; i < r.at_binned.size(); ++i) {  // the driver's mapping to full resolution
            // A coordinate in the 2x binned image doubles and shifts by half a pixel; for example,
            // 10.0 becomes 20.5.
            r.at_binned.x[i] = r.at_binned.x[i] * 2 + 0.5;
            r.at_binned.y[i] = r.at_binned.y[i] * 2 + 0.5;
        }
        // Positions found at half resolution are then refined against the full-resolution source
        // pixels.
        refine_positions(source, r.at_binned);
        return r;
    };
    const Run one = run(1);
    // The const-reference overload of detect_stars must match the overload used in run, and a
    // fresh 2x bin must match the stored one.
    EXPECT_TRUE(same_bits(detect_stars(one.binned, 3000), detect_stars(bin_image(source, 2), 3000)));
    EXPECT_GT(one.at_full.size(), 300u);
    EXPECT_GT(one.at_binned.size(), 150u);
    // The brightest saturated star is expected first in the full-resolution list.
    EXPECT_EQ(one.at_full.blob[0], 1);
    for (int threads : {2, 8}) {
        const Run other = run(threads);
        EXPECT_EQ(other.full.pixels, one.full.pixels) << threads << " threads";
        // The binned pixels are compared by bit pattern, four bytes per pixel, rather than by
        // value.
        EXPECT_TRUE(std::memcmp(other.binned.pixels.data(), one.binned.pixels.data(), one.binned.pixels.size() * 4) == 0 &&
                    other.binned.pixels.size() == one.binned.pixels.size())
            << threads << " threads";
        EXPECT_TRUE(same_bits(other.at_full, one.at_full)) << threads << " threads";
        EXPECT_TRUE(same_bits(other.at_binned, one.at_binned)) << threads << " threads";
    }
}

}  // namespace
}  // namespace vesquin
