// The sensitive pass against rendered fields that show, one at a time, why the first pass
// misses stars on real frames; and its independence of the number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "base/parallel.h"
#include "detect/sensitive_pass.h"
#include "detect/sharp_peaks.h"
#include "detect/stars.h"
#include "tools/render/star_field.h"

namespace vesquin {
namespace {

constexpr int kSide = 400;

struct ThreadCountGuard {
    explicit ThreadCountGuard(int n) : saved(thread_count) { set_thread_count(n); }
    ~ThreadCountGuard() { thread_count = saved; }
    int saved;
};

double noise_of(const render::StarField& field) {
    const double photons = field.gain > 0.0 ? field.sky / field.gain : 0.0;
    return std::sqrt(photons + field.read_noise * field.read_noise);
}

// Stars of peak SNR lo .. hi (peak over the noise at the sky level), at least 20 px apart.
std::vector<render::RenderedStar> stars_of_snr(const render::StarField& field, double lo, double hi, std::uint64_t seed) {
    const double per_flux = render::peak_of(1.0, field.psf_sigma) / noise_of(field);
    return render::random_stars(60, field.width, field.height, 12.0, lo / per_flux, hi / per_flux, seed, 20.0);
}

render::StarField base_field(std::uint64_t seed) {
    render::StarField field;
    field.width = kSide;
    field.height = kSide;
    field.seed = seed;
    field.psf_sigma = 1.5;
    field.stars = stars_of_snr(field, 10.0, 60.0, seed);
    return field;
}

// Sums 2 x 2 blocks, as binning by 2 does.
Image binned_by_two(const Image& image) {
    Image out;
    out.width = image.width / 2;
    out.height = image.height / 2;
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.pixels[static_cast<std::size_t>(y * out.width + x)] =
                image.at(2 * x, 2 * y) + image.at(2 * x + 1, 2 * y) + image.at(2 * x, 2 * y + 1) + image.at(2 * x + 1, 2 * y + 1);
    return out;
}

struct Case {
    std::string name;
    std::function<void(render::StarField&)> setup;         // before rendering
    std::function<void(Image&)> after;                   // on the rendered image, or nothing
    int factor = 1;                                      // detection on blocks of factor x factor
    double min_recall = 0.95;
    double max_rms = 0.15;                               // px, of the matched stars
    double max_false = 0.05;                             // share of detections on no star
};

// Recall, position error and false detections of the sensitive pass on one case.
struct Score {
    double recall = 0.0, rms = 0.0, false_share = 0.0;
    std::size_t found = 0;
};

Score score(const std::vector<render::RenderedStar>& truth, const StarList& stars) {
    Score s;
    s.found = stars.size();
    std::size_t matched = 0;
    double sum2 = 0.0;
    for (const auto& t : truth) {
        double best = 1e9;
        for (std::size_t i = 0; i < stars.size(); ++i) best = std::min(best, std::hypot(stars.x[i] - t.x, stars.y[i] - t.y));
        if (best < 1.0) ++matched, sum2 += best * best;
    }
    std::size_t spurious = 0;
    for (std::size_t i = 0; i < stars.size(); ++i) {
        double best = 1e9;
        for (const auto& t : truth) best = std::min(best, std::hypot(stars.x[i] - t.x, stars.y[i] - t.y));
        if (best > 1.5) ++spurious;
    }
    s.recall = truth.empty() ? 1.0 : static_cast<double>(matched) / static_cast<double>(truth.size());
    s.rms = matched ? std::sqrt(sum2 / static_cast<double>(matched)) : 0.0;
    s.false_share = stars.size() ? static_cast<double>(spurious) / static_cast<double>(stars.size()) : 0.0;
    return s;
}

std::vector<Case> cases() {
    std::vector<Case> list;
    // Vignetting: the corners get a third of the centre's light, so the noise and the stars
    // there are far below those of the centre that the first pass's one threshold follows.
    list.push_back({"vignetting", [](render::StarField& f) { f.sky = 3000.0; f.stars = stars_of_snr(f, 12.0, 60.0, 21); },
                    [](Image& image) {
                        const double c = (kSide - 1) / 2.0;
                        for (int y = 0; y < image.height; ++y)
                            for (int x = 0; x < image.width; ++x) {
                                const double r2 = ((x - c) * (x - c) + (y - c) * (y - c)) / (2.0 * c * c);
                                image.pixels[static_cast<std::size_t>(y * image.width + x)] *= static_cast<float>(1.0 - 0.66 * r2);
                            }
                    }});
    // 8-bit data with a noise of about one step: the values are a few integers.
    list.push_back({"8-bit quantisation",
                    [](render::StarField& f) {
                        f.bitpix = 8, f.bzero = 0.0, f.sky = 6.0, f.gain = 4.0, f.read_noise = 0.3;
                        f.stars = stars_of_snr(f, 8.0, 40.0, 22);
                    },
                    nullptr});
    // A bright extended region (a nebula or lit foreground) beside and under stars.
    list.push_back({"bright extended region", [](render::StarField& f) { f.stars = stars_of_snr(f, 10.0, 60.0, 23); },
                    [](Image& image) {
                        for (int y = 0; y < image.height; ++y)
                            for (int x = 0; x < image.width; ++x) {
                                const double d2 = (x - 180.0) * (x - 180.0) + (y - 300.0) * (y - 300.0);
                                image.pixels[static_cast<std::size_t>(y * image.width + x)] += static_cast<float>(4000.0 * std::exp(-d2 / (2.0 * 60.0 * 60.0)));
                            }
                    },
                    1, 0.9, 0.15, 0.05});
    // A lit wall: a sharp slanted step of 15 times the noise, which a background over cells
    // cannot follow; its edge must not become a chain of stars.
    list.push_back({"lit edge", [](render::StarField& f) { f.stars = stars_of_snr(f, 10.0, 60.0, 27); },
                    [](Image& image) {
                        for (int y = 0; y < image.height; ++y)
                            for (int x = 0; x < image.width; ++x)
                                if (x > 250 + y / 4) image.pixels[static_cast<std::size_t>(y * image.width + x)] += 500.0f;
                    },
                    1, 0.9, 0.15, 0.05});
    // Stars trailed along y by 9 pixels (a tracking error) beside two thin lit beams of 20
    // times the noise: the trails are elongated as the beams are, but only the beams go on.
    list.push_back({"trailed stars, lit beams", [](render::StarField& f) { f.stars = stars_of_snr(f, 25.0, 120.0, 28); },
                    [](Image& image) {
                        const Image sharp = image;
                        for (int y = 0; y < image.height; ++y)
                            for (int x = 0; x < image.width; ++x) {
                                double sum = 0.0;
                                for (int d = -4; d <= 4; ++d) sum += sharp.at(x, std::clamp(y + d, 0, image.height - 1));
                                const double beam_a = x - 140.0;
                                const double beam_b = x - (260.0 + 0.2 * y);
                                sum += 9.0 * 300.0 * (std::exp(-beam_a * beam_a / 2.0) + std::exp(-beam_b * beam_b / 2.0));
                                image.pixels[static_cast<std::size_t>(y * image.width + x)] = static_cast<float>(sum / 9.0);
                            }
                    },
                    1, 0.85, 0.3, 0.05});
    // 1 % of the pixels hot.
    list.push_back({"1% hot pixels", [](render::StarField& f) { f.hot_pixels = kSide * kSide / 100; f.stars = stars_of_snr(f, 10.0, 60.0, 24); },
                    nullptr, 1, 0.9, 0.15, 0.05});
    // Noise-limited stars of peak SNR 5 to 10.
    list.push_back({"SNR 5-10", [](render::StarField& f) { f.stars = stars_of_snr(f, 5.0, 10.0, 25); }, nullptr, 1, 0.9, 0.2, 0.05});
    // A GRBG colour mosaic: green sites at full response, red at 0.45, blue at 0.3; detected
    // on 2 x 2 super-pixels as the driver does for a BAYERPAT image.
    list.push_back({"Bayer mosaic GRBG", [](render::StarField& f) { f.psf_sigma = 2.0; f.stars = stars_of_snr(f, 15.0, 80.0, 26); },
                    [](Image& image) {
                        for (int y = 0; y < image.height; ++y)
                            for (int x = 0; x < image.width; ++x) {
                                const float gain = (x + y) % 2 == 0 ? 1.0f : (y % 2 == 0 ? 0.45f : 0.3f);
                                image.pixels[static_cast<std::size_t>(y * image.width + x)] *= gain;
                            }
                    },
                    2, 0.95, 0.25, 0.05});
    return list;
}

// One case of the table per test, each on its own rendered field.
class HardCase : public ::testing::TestWithParam<std::size_t> {};

TEST_P(HardCase, SensitivePassFindsTheStars) {
    const Case c = cases()[GetParam()];
    render::StarField field = base_field(20);
    c.setup(field);
    Image image = render::to_image(field, render::render_star_field(field));
    if (c.after) c.after(image);
    const Image working = c.factor == 2 ? binned_by_two(image) : image;
    StarList first = detect_stars(working, 3000);
    StarList stars = detect_faint_stars(Image(working), 3000);
    const double offset = (c.factor - 1) / 2.0;
    for (StarList* list : {&first, &stars})
        for (std::size_t i = 0; i < list->size(); ++i) {
            list->x[i] = c.factor * list->x[i] + offset;
            list->y[i] = c.factor * list->y[i] + offset;
        }
    const Score s = score(field.stars, stars);
    const Score f = score(field.stars, first);
    std::printf("%-24s %zu stars: first pass %zu found, recall %.2f; sensitive %zu found, recall %.2f, rms %.3f px, false %.2f\n",
                c.name.c_str(), field.stars.size(), f.found, f.recall, s.found, s.recall, s.rms, s.false_share);
    EXPECT_GE(field.stars.size(), 40u) << c.name;
    EXPECT_GE(s.recall, c.min_recall) << c.name;
    EXPECT_LT(s.rms, c.max_rms) << c.name;
    EXPECT_LE(s.false_share, c.max_false) << c.name;
}

INSTANTIATE_TEST_SUITE_P(SensitivePass, HardCase, ::testing::Range<std::size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             std::string name = cases()[info.param].name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST(SensitivePass, HotPixelsNeverReachTheList) {
    render::StarField field = base_field(30);
    field.hot_pixels = kSide * kSide / 100;
    field.hot_value = 9000.0;  // bright, yet no brighter than the stars
    const Image image = render::to_image(field, render::render_star_field(field));
    const StarList stars = detect_faint_stars(Image(image), 3000);
    render::StarField clean = field;
    clean.hot_pixels = 0;
    const Image sky = render::to_image(clean, render::render_star_field(clean));
    // A detection at a pixel that the clean rendering does not lift above the sky is a hot pixel.
    std::size_t hot = 0;
    for (std::size_t i = 0; i < stars.size(); ++i) {
        const int x = static_cast<int>(std::lround(stars.x[i])), y = static_cast<int>(std::lround(stars.y[i]));
        if (sky.at(x, y) < field.sky + 5.0 * noise_of(field)) {
            ++hot;
            std::printf("hot pixel taken for a star at %d, %d (rank %zu)\n", x, y, i);
            for (int j = y - 2; j <= y + 2; ++j, std::printf("\n"))
                for (int k = x - 2; k <= x + 2; ++k) std::printf(" %7.0f", image.at(k, j));
        }
    }
    EXPECT_GT(stars.size(), 40u);
    EXPECT_EQ(hot, 0u);
}

TEST(SharpPeaks, OnePixelAndAStarAreToldApart) {
    Image image;
    image.width = 9, image.height = 9;
    image.pixels.assign(81, 0.0f);
    image.pixels[4 * 9 + 4] = 100.0f;
    EXPECT_LT(peak_sharpness(image, 4, 4), 0.01f);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) image.pixels[static_cast<std::size_t>(y * 9 + x)] = static_cast<float>(100.0 * std::exp(-((x - 4.2) * (x - 4.2) + (y - 3.9) * (y - 3.9)) / (2 * 1.2 * 1.2)));
    EXPECT_GT(peak_sharpness(image, 4, 4), 0.4f);
    // Limits: half the bright candidates' median, within 0.08 .. 0.2; 0.1 with too few.
    EXPECT_FLOAT_EQ(sharpness_limit({0.3f, 0.3f, 0.3f, 0.3f, 0.3f}, {1, 1, 1, 1, 1}), 0.15f);
    EXPECT_FLOAT_EQ(sharpness_limit({0.0f, 0.0f, 0.01f, 0.0f, 0.0f}, {1, 1, 1, 1, 1}), 0.08f);
    EXPECT_FLOAT_EQ(sharpness_limit({0.3f, 0.3f}, {1, 1}), 0.1f);
}

bool same_bits(const StarList& a, const StarList& b) {
    return a.size() == b.size() && a.blob == b.blob &&
           std::memcmp(a.x.data(), b.x.data(), a.x.size() * sizeof(double)) == 0 &&
           std::memcmp(a.y.data(), b.y.data(), a.y.size() * sizeof(double)) == 0;
}

TEST(SensitivePass, IdenticalBitsForOneTwoAndSevenThreads) {
    render::StarField field = base_field(40);
    field.width = 700, field.height = 600;  // bands and cells that do not divide the image
    field.hot_pixels = 2000;
    field.gradient_x = 0.5;
    field.stars = stars_of_snr(field, 5.0, 80.0, 40);
    const Image image = render::to_image(field, render::render_star_field(field));
    StarList one;
    {
        ThreadCountGuard guard(1);
        one = detect_faint_stars(Image(image), 3000);
    }
    EXPECT_GT(one.size(), 40u);
    for (int threads : {2, 7}) {
        ThreadCountGuard guard(threads);
        EXPECT_TRUE(same_bits(detect_faint_stars(Image(image), 3000), one)) << threads << " threads";
    }
}

TEST(SensitivePass, SmallOrHostileImagesGiveAListNeverACrash) {
    Image tiny;
    tiny.width = 60, tiny.height = 200;
    tiny.pixels.assign(60 * 200, 1.0f);
    EXPECT_EQ(detect_faint_stars(std::move(tiny), 3000).size(), 0u);
    // Images without contrast, small and large (the large one is answered without passes).
    for (const float value : {7.0f, 0.0f, 65535.0f, NAN, INFINITY, -INFINITY})
        for (const int side : {200, 3000}) {
            Image flat;
            flat.width = side, flat.height = side;
            flat.pixels.assign(static_cast<std::size_t>(side) * side, value);
            EXPECT_EQ(detect_faint_stars(std::move(flat), 3000).size(), 0u) << value << " " << side;
        }
    Image hostile;
    hostile.width = 100, hostile.height = 100;
    hostile.pixels.assign(100 * 100, 0.0f);
    for (std::size_t i = 0; i < hostile.pixels.size(); i += 7) hostile.pixels[i] = NAN;
    for (std::size_t i = 3; i < hostile.pixels.size(); i += 11) hostile.pixels[i] = INFINITY;
    for (std::size_t i = 5; i < hostile.pixels.size(); i += 13) hostile.pixels[i] = 3e38f;
    const StarList stars = detect_faint_stars(std::move(hostile), 3000);
    for (std::size_t i = 0; i < stars.size(); ++i) EXPECT_TRUE(std::isfinite(stars.x[i]) && std::isfinite(stars.y[i]));
}

}  // namespace
}  // namespace vesquin

namespace vesquin {
namespace {

// On bright stars both passes place stars alike: the sensitive pass is no less precise.
TEST(SensitivePass, PositionsAsPreciseAsTheFirstPass) {
    render::StarField field = base_field(50);
    field.stars = stars_of_snr(field, 40.0, 400.0, 50);
    const Image image = render::to_image(field, render::render_star_field(field));
    const Score first = score(field.stars, detect_stars(image, 3000));
    const Score faint = score(field.stars, detect_faint_stars(Image(image), 3000));
    std::printf("peak SNR 40-400: first pass recall %.2f rms %.4f px; sensitive recall %.2f rms %.4f px\n", first.recall,
                first.rms, faint.recall, faint.rms);
    EXPECT_EQ(faint.recall, 1.0);
    EXPECT_LT(faint.rms, 0.05);
    EXPECT_LT(faint.rms, 1.5 * first.rms + 0.005);
}

}  // namespace
}  // namespace vesquin
