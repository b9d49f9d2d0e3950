// Edge cases of detection: sizes, order, the width filter, blobs and the sub-pixel vertex.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "detect/background.h"
#include "detect/point_sources.h"
#include "detect/stars.h"
#include "tests/support/star_field.h"

namespace vesquin {
namespace {

Image blank(int w, int h, float value = 0.0f) {
    Image image;
    image.width = w;
    image.height = h;
    image.pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), value);
    return image;
}

void set(Image& image, int x, int y, float v) {
    image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)] = v;
}

// Noise-free Gaussian stars on a zero sky, as floats. A single hot pixel at (0, 0), which is
// always sampled, lifts the blob threshold to half its value, so that the stars stay point
// sources; being one pixel and at the edge, it is neither a blob nor a candidate.
Image noise_free(int w, int h, std::vector<test::RenderedStar> stars, float beacon = 1e7f) {
    test::StarField field;
    field.width = w;
    field.height = h;
    field.stars = std::move(stars);
    field.sky = 0.0;
    field.gain = 0.0;
    field.read_noise = 0.0;
    field.bitpix = -32;
    field.bzero = 0.0;
    Image image = test::to_image(field, test::render_star_field(field));
    if (!image.pixels.empty()) image.pixels[0] = beacon;
    return image;
}

TEST(DetectStars, ImagesNarrowerThan61PixelsHaveNoStars) {
    EXPECT_EQ(detect_stars(noise_free(60, 1000, {{30, 500, 1e5}}), 3000).size(), 0u);
    EXPECT_EQ(detect_stars(noise_free(1000, 60, {{500, 30, 1e5}}), 3000).size(), 0u);
    EXPECT_EQ(detect_stars(blank(0, 0), 3000).size(), 0u);
    // 61 x 61: only (30, 30) is far enough from every edge; a centred star is found there
    // with no sub-pixel offset (its profile is symmetric).
    const StarList one = detect_stars(noise_free(61, 61, {{30, 30, 1e5}}), 3000);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one.x[0], 30.0);
    EXPECT_EQ(one.y[0], 30.0);
    EXPECT_EQ(one.blob[0], 0);
    EXPECT_EQ(detect_stars(noise_free(61, 61, {{35, 30, 1e5}}), 3000).size(), 0u);  // its maximum lies elsewhere
}

TEST(DetectStars, BrightestFirstAndEqualFluxesInRasterOrder) {
    // Identical stars centred on pixels give bit-identical box fluxes.
    const StarList stars = detect_stars(
        noise_free(400, 300, {{300, 200, 5000}, {100, 80, 5000}, {250, 150, 9000}, {60, 200, 5000}, {200, 80, 2000}}), 3000);
    ASSERT_EQ(stars.size(), 5u);
    const std::vector<std::pair<double, double>> expected = {{250, 150}, {100, 80}, {60, 200}, {300, 200}, {200, 80}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(stars.x[i], expected[i].first, 1e-9) << i;
        EXPECT_NEAR(stars.y[i], expected[i].second, 1e-9) << i;
    }
    // max_stars cuts the faintest.
    const StarList two = detect_stars(noise_free(400, 300, {{300, 200, 5000}, {250, 150, 9000}, {100, 80, 7000}}), 2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two.x[1], 100.0);
    EXPECT_EQ(detect_stars(noise_free(400, 300, {{300, 200, 5000}}), 0).size(), 0u);
    EXPECT_EQ(detect_stars(noise_free(400, 300, {{300, 200, 5000}}), -5).size(), 0u);
}

TEST(DetectStars, BlobsComeFirstLargestFirst) {
    // Two plateaus far above everything: regions of 7 x 7 and 5 x 5 pixels.
    Image image = noise_free(400, 300, {{300, 200, 3000}}, 0.0f);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) set(image, 100 + x, 60 + y, 1e6f);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) set(image, 200 + x, 220 + y, 1e6f);
    const StarList stars = detect_stars(image, 3000);
    ASSERT_GE(stars.size(), 3u);
    EXPECT_EQ(stars.blob[0], 1);
    EXPECT_EQ(stars.x[0], 203.0);
    EXPECT_EQ(stars.y[0], 223.0);
    EXPECT_EQ(stars.blob[1], 1);
    EXPECT_EQ(stars.x[1], 102.0);
    EXPECT_EQ(stars.y[1], 62.0);
    EXPECT_EQ(stars.blob[2], 0);
    EXPECT_NEAR(stars.x[2], 300.0, 1e-9);
    // With max_stars below the number of blobs every blob stays and no point source is added.
    const StarList only_blobs = detect_stars(image, 1);
    ASSERT_EQ(only_blobs.size(), 2u);
    EXPECT_EQ(only_blobs.blob[1], 1);
}

TEST(FindBlobs, RegionsOfFivePixelsOrMoreWithCentroidsInside) {
    // Two single-pixel beacons on the sample grid set the threshold: with 67 x 67 samples the
    // 99.999th percentile lies between the two largest samples, both 1000, so it is 500.
    Image r = blank(200, 200);
    set(r, 150, 150, 1000.0f);
    set(r, 180, 150, 1000.0f);
    const double threshold = 500.0;
    const float above = 501.0f;
    for (int x = 0; x < 4; ++x) set(r, 50 + x, 50, above);                      // 4 pixels: no blob
    for (int x = 0; x < 5; ++x) set(r, 50 + x, 100, above);                     // 5 pixels
    for (int y = 0; y < 3; ++y) set(r, 100, 120 + y, above), set(r, 101, 121, above);  // 4 more
    for (int y = 0; y < 6; ++y) set(r, 20 + (y % 2), 100 + y, above);           // centroid x = 20.5: outside
    for (int x = 0; x < 3; ++x) set(r, 197 + x, 60, above), set(r, x, 61, above);  // no wrap across rows
    set(r, 100, 160, static_cast<float>(threshold));                            // at the threshold counts
    for (int x = 1; x < 5; ++x) set(r, 100 + x, 160, above);
    const std::vector<Blob> blobs = find_blobs(r);
    ASSERT_EQ(blobs.size(), 2u);
    EXPECT_EQ(blobs[0].count, 5);  // equal counts keep the order of their first pixels
    EXPECT_EQ(blobs[0].x, 52.0);
    EXPECT_EQ(blobs[0].y, 100.0);
    EXPECT_EQ(blobs[0].first_pixel, 100 * 200 + 50);
    EXPECT_EQ(blobs[1].count, 5);
    EXPECT_EQ(blobs[1].x, 102.0);
    EXPECT_EQ(blobs[1].first_pixel, 160 * 200 + 100);

    set(r, 100, 123, above);
    set(r, 100, 124, above);  // the 4-pixel region grows to 6 and now leads
    const std::vector<Blob> grown = find_blobs(r);
    ASSERT_EQ(grown.size(), 3u);
    EXPECT_EQ(grown[0].count, 6);
    EXPECT_NEAR(grown[0].x, (100 * 5 + 101) / 6.0, 1e-12);
    EXPECT_TRUE(find_blobs(blank(0, 0)).empty());
}

TEST(FindBlobs, NanSamplesCountInThePercentileButAreNeverIt) {
    // 91 x 91 pixels give 31 x 31 = 961 samples: the 99.999th percentile sits between the
    // 960th and 961st smallest (index 959.99). NaN samples order last, so one NaN leaves no
    // 961st number (no threshold, no blob); without it the two beacons make the threshold 500.
    for (const int nan_samples : {0, 1, 2}) {
        Image r = blank(91, 91);
        set(r, 3, 3, 1000.0f);
        set(r, 87, 87, 1000.0f);
        for (int i = 0; i < nan_samples; ++i) set(r, 3 * i, 0, std::numeric_limits<float>::quiet_NaN());
        for (int x = 0; x < 5; ++x) set(r, 45 + x, 45, 600.0f);
        const std::vector<Blob> blobs = find_blobs(r);
        if (nan_samples == 0) {
            ASSERT_EQ(blobs.size(), 1u);
            EXPECT_EQ(blobs[0].count, 5);
        } else {
            EXPECT_TRUE(blobs.empty()) << nan_samples << " NaN samples";
        }
    }
}

TEST(DropNearBlobs, ExclusionRadiusIsTheBlobDiameterPlus15) {
    const Blob blob{100.0, 100.0, 314, 0};
    const double reach = 2.0 * std::sqrt(314 / std::numbers::pi) + 15.0;
    ASSERT_NEAR(reach, 34.995, 0.001);
    std::vector<Candidate> candidates = {{135, 100, 0}, {134, 100, 1}, {121, 128, 2}, {124, 124, 3}, {100, 66, 4}, {70, 70, 5}};
    drop_near_blobs(candidates, {blob});
    // Kept: 35 px away (135,100) and (121,128); 33.9 px (124,124) and 34 px (100,66) dropped;
    // (70, 70) is 42.4 px away.
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0].index, 0);
    EXPECT_EQ(candidates[1].index, 2);
    EXPECT_EQ(candidates[2].index, 5);
}

TEST(DropWideBright, TwiceTheMedianAreaOfBrightStars) {
    // Stars drawn as a peak of 100 with (area - 1) pixels at 60 beside it, on a zero residual.
    const std::vector<int> areas = {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 25, 21};
    const auto build = [](const std::vector<int>& star_areas, std::vector<Candidate>& candidates) {
        Image r = blank(600, 100);
        for (std::size_t i = 0; i < star_areas.size(); ++i) {
            const int cx = 30 + static_cast<int>(i) * 20;
            set(r, cx, 50, 100.0f);
            for (int k = 1; k < star_areas[i]; ++k) set(r, cx - 5 + (k - 1) % 11, 45 + (k - 1) / 11 + ((k - 1) / 11 >= 5 ? 1 : 0), 60.0f);
            candidates.push_back({cx, 50, static_cast<std::int64_t>(i)});
        }
        return r;
    };
    std::vector<Candidate> candidates;
    Image r = build(areas, candidates);
    // A faint wide candidate (peak 15 < 20 sigma) and a bright one of area 1 are never dropped.
    set(r, 280, 50, 15.0f);
    for (int k = 0; k < 40; ++k) set(r, 274 + k % 13, 44 + k / 13, 10.0f);
    candidates.push_back({280, 50, 100});
    set(r, 300, 50, 500.0f);
    candidates.push_back({300, 50, 101});
    drop_wide_bright(r, candidates, 1.0f);
    std::vector<std::int64_t> kept;
    for (const Candidate& c : candidates) kept.push_back(c.index);
    EXPECT_EQ(kept, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 100, 101}));

    // Nine bright stars with area 3 or more: too few to judge, nothing is dropped.
    std::vector<Candidate> nine;
    const Image r9 = build({10, 10, 10, 10, 10, 10, 10, 25, 21}, nine);
    drop_wide_bright(r9, nine, 1.0f);
    EXPECT_EQ(nine.size(), 9u);
}

TEST(SubPixelVertex, LogParabolaThroughThreeSamples) {
    EXPECT_EQ(log_parabola_offset(1.0f, 2.0f, 1.0f, 1e-6f), 0.0f);  // symmetric
    const float d = log_parabola_offset(1.0f, 2.0f, 1.9f, 1e-6f);
    EXPECT_GT(d, 0.0f);
    EXPECT_LT(d, 0.5f);
    const float l = std::log(1.0f), c = std::log(2.0f), r = std::log(1.9f);
    EXPECT_EQ(d, 0.5f * (l - r) / (l - 2.0f * c + r));
    EXPECT_EQ(log_parabola_offset(1.0f, 2.0f, 3.9f, 1e-6f), 1.0f);   // clamped
    EXPECT_EQ(log_parabola_offset(3.9f, 2.0f, 1.0f, 1e-6f), -1.0f);
    EXPECT_EQ(log_parabola_offset(1.0f, 1.0f, 1.0f, 1e-6f), 0.0f);   // flat: no vertex
    EXPECT_EQ(log_parabola_offset(4.0f, 1.0f, 4.0f, 1e-6f), 0.0f);   // opens upwards
    EXPECT_EQ(log_parabola_offset(-3.0f, 2.0f, 1.0f, 1.0f), log_parabola_offset(1.0f, 2.0f, 1.0f, 1.0f));  // floor
    // A floor of 0 with a zero sample gives infinite logarithms: no offset rather than NaN.
    EXPECT_EQ(log_parabola_offset(0.0f, 1.0f, 0.5f, 0.0f), 0.0f);
}

TEST(DetectStars, SubPixelPositionOfAnOffCentreStar) {
    const StarList stars = detect_stars(noise_free(200, 200, {{100.3, 99.8, 5e4}}), 3000);
    ASSERT_EQ(stars.size(), 1u);
    EXPECT_NEAR(stars.x[0], 100.3, 0.01);
    EXPECT_NEAR(stars.y[0], 99.8, 0.01);
}

TEST(ScanSmoothed, BandsGiveWhatTheWholeSmoothedImageGives) {
    // Against a plain scan of gaussian_smooth's whole plane: a noisy field with flat-topped
    // peaks (ties), stars near the 30-pixel margins and heights that are not multiples of 32.
    std::size_t total = 0;
    for (auto [w, h] : {std::pair{300, 200}, std::pair{150, 61}, std::pair{97, 129}}) {
        test::StarField field;
        field.width = w;
        field.height = h;
        field.stars = test::random_stars(40, w, h, 0.0, 500.0, 50000.0, static_cast<std::uint64_t>(w), 3.0);
        field.bitpix = -32;
        field.bzero = 0.0;
        Image r = test::to_image(field, test::render_star_field(field));
        for (float& v : r.pixels) v = std::round(v / 50.0f) * 50.0f - 1000.0f;  // coarse steps make ties
        const Image s = gaussian_smooth(r, 2.0);
        const SmoothedRows rows(r, 2.0);
        const float threshold = 5.0f * robust_sigma(sample_grid(s, 7));
        EXPECT_EQ(smoothed_threshold(rows), threshold) << w << "x" << h;

        std::vector<std::pair<int, int>> expected;
        for (int y = 30; y <= h - 31; ++y)
            for (int x = 30; x <= w - 31; ++x) {
                bool peak = s.at(x, y) > threshold;
                for (int dy = -5; dy <= 5 && peak; ++dy)
                    for (int dx = -5; dx <= 5; ++dx) peak = peak && !(s.at(x + dx, y + dy) > s.at(x, y));
                if (peak) expected.push_back({x, y});
            }
        const SmoothedScan scan = scan_smoothed(rows, threshold);
        std::vector<std::pair<int, int>> got;
        for (const Candidate& c : scan.candidates) got.push_back({c.x, c.y});
        EXPECT_EQ(got, expected) << w << "x" << h;
        total += got.size();
        ASSERT_EQ(scan.around.size(), scan.candidates.size());
        for (std::size_t i = 0; i < scan.candidates.size(); ++i) {
            const Candidate& c = scan.candidates[i];
            EXPECT_EQ(c.index, static_cast<std::int64_t>(i));
            EXPECT_EQ(scan.around[i].left, s.at(c.x - 1, c.y));
            EXPECT_EQ(scan.around[i].right, s.at(c.x + 1, c.y));
            EXPECT_EQ(scan.around[i].up, s.at(c.x, c.y - 1));
            EXPECT_EQ(scan.around[i].down, s.at(c.x, c.y + 1));
            EXPECT_EQ(scan.around[i].centre, s.at(c.x, c.y));
        }
        EXPECT_EQ(scan.max, max_pixel(s));
    }
    EXPECT_GT(total, 10u);
}

TEST(DetectStars, HostileValuesGiveAListNotACrash) {
    // Values near the float limit overflow the residual to infinity, and NaN/inf pixels mix in.
    Image image = noise_free(300, 200, {{150, 100, 1e5}});
    const float big = std::numeric_limits<float>::max();
    for (int x = 0; x < 300; x += 2) set(image, x, 10, big), set(image, x + 1, 10, -big);
    set(image, 50, 50, std::numeric_limits<float>::quiet_NaN());
    set(image, 60, 50, std::numeric_limits<float>::infinity());
    const StarList stars = detect_stars(image, 3000);
    for (std::size_t i = 0; i < stars.size(); ++i) {
        EXPECT_TRUE(std::isfinite(stars.x[i]));
        EXPECT_TRUE(std::isfinite(stars.y[i]));
    }
    const StarList flat = detect_stars(blank(300, 200, 7.0f), 3000);  // one region covering everything
    ASSERT_EQ(flat.size(), 1u);
    EXPECT_EQ(flat.blob[0], 1);
    EXPECT_EQ(flat.x[0], 149.5);
    EXPECT_EQ(flat.y[0], 99.5);
}

}  // namespace
}  // namespace vesquin
