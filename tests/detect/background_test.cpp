#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <random>

#include "detect/background.h"
#include "detect/smoothed_rows.h"

namespace vesquin {
namespace {

const float nan_f = std::numeric_limits<float>::quiet_NaN();

Image filled(int width, int height, float value) {
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), value);
    return image;
}

TEST(Median, SelectsTheMiddleOrTheMeanOfTheTwoMiddles) {
    struct Case {
        std::vector<float> values;
        float expected;
    };
    const std::vector<Case> cases = {
        {{3, 1, 2}, 2.0f},
        {{4, 1, 3, 2}, 2.5f},
        {{7}, 7.0f},
        {{5, 5, 1, 9}, 5.0f},
        {{-1, -3, -2, -8, 100, 0}, -1.5f},
        // The two middles are averaged in single precision: 16777216 + 16777218 rounds in float.
        {{16777216.0f, 16777218.0f}, 16777216.0f},
    };
    for (const Case& c : cases) {
        std::vector<float> copy = c.values;
        EXPECT_EQ(median(copy), c.expected);
    }
    std::vector<double> doubles = {16777216.0, 16777218.0, 1.0, 1e20};
    EXPECT_EQ(median(doubles), 16777217.0);
}

TEST(Median, NaNsOrderLastInsteadOfBreakingTheSelection) {
    std::vector<float> few_nans = {nan_f, 3, 1, 2, 9, nan_f, 0};  // numbers 0 1 2 3 9, then NaN NaN
    EXPECT_EQ(median(few_nans), 3.0f);
    std::vector<float> mostly_nans = {nan_f, nan_f, 1, nan_f};
    EXPECT_TRUE(std::isnan(median(mostly_nans)));
    std::vector<double> empty;
    EXPECT_TRUE(std::isnan(median(empty)));
}

// The median by definition: a full sort with NaNs last.
template <typename T>
T sorted_median(std::vector<T> v) {
    std::sort(v.begin(), v.end(), [](T a, T b) { return !std::isnan(a) && (std::isnan(b) || a < b); });
    const std::size_t k = v.size() / 2;
    return v.size() % 2 ? v[k] : (v[k] + v[k - 1]) * T(0.5);
}

TEST(Median, LongListsAgreeWithAFullSort) {
    // Long lists take a faster path (a sampled bracket); it must give the same bits, also when
    // the sample is misleading and the full selection has to take over.
    std::uint64_t state = 12345;
    const auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) * 0x1.0p-53;
    };
    std::vector<std::pair<const char*, std::vector<float>>> lists;
    for (std::size_t n : {8192u, 16384u, 16385u, 100001u}) {
        std::vector<float> uniform(n), skewed(n), ties(n), sorted(n), decoy(n);
        for (std::size_t i = 0; i < n; ++i) {
            uniform[i] = static_cast<float>(1000.0 + 30.0 * next());
            skewed[i] = static_cast<float>(-std::log(1.0 - next()) * 50.0);
            ties[i] = static_cast<float>(static_cast<int>(next() * 4));
            sorted[i] = static_cast<float>(i % 977);
            decoy[i] = i % (n / 512) == 0 ? 1e9f : static_cast<float>(next());  // the sample sees only 1e9
        }
        std::sort(sorted.begin(), sorted.end());
        lists.push_back({"uniform", uniform});
        lists.push_back({"skewed", skewed});
        lists.push_back({"ties", ties});
        lists.push_back({"sorted", sorted});
        lists.push_back({"decoy", decoy});
        std::vector<float> with_nans = uniform;
        for (std::size_t i = 0; i < n; i += 3) with_nans[i] = nan_f;
        lists.push_back({"with NaNs", with_nans});
    }
    for (auto& [name, values] : lists) {
        const float expected = sorted_median(values);
        std::vector<float> copy = values;
        const float got = median(copy);
        EXPECT_TRUE(got == expected || (std::isnan(got) && std::isnan(expected)))
            << name << " n=" << values.size() << " got " << got << " expected " << expected;
        std::vector<double> as_double(values.begin(), values.end());
        const double expected_d = sorted_median(as_double);
        EXPECT_EQ(median(as_double), expected_d) << name << " n=" << values.size();
    }
}

TEST(RobustSigma, ScalesTheMedianAbsoluteDeviation) {
    EXPECT_EQ(robust_sigma({1, 2, 3, 4, 100}), 1.4826f);
    EXPECT_EQ(robust_sigma({5, 5, 5}), 0.0f);
    const std::vector<float> input = {9, 1, 4};
    EXPECT_EQ(robust_sigma(input), static_cast<float>(3.0 * 1.4826));  // deviations 5 3 0
    EXPECT_EQ(input, (std::vector<float>{9, 1, 4}));                    // the input is not reordered
}

TEST(SampleGrid, TakesEveryStepthRowAndColumnFromTheOrigin) {
    Image image = filled(61, 61, 0.0f);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<float>(i);
    const std::vector<float> values = sample_grid(image, 7);
    ASSERT_EQ(values.size(), 81u);  // columns and rows 0, 7, ..., 56
    EXPECT_EQ(values[0], 0.0f);
    EXPECT_EQ(values[1], 7.0f);
    EXPECT_EQ(values[9], 7.0f * 61.0f);
    EXPECT_EQ(values[80], 56.0f * 61.0f + 56.0f);
    EXPECT_EQ(sample_grid(filled(62, 57, 1.0f), 7).size(), 9u * 9u);  // 61 is sampled, 56 is the last row
    EXPECT_TRUE(sample_grid(filled(0, 0, 1.0f), 7).empty());
}

TEST(SubtractBackground, GridIsStretchedFromFirstToLastPixel) {
    // 200 x 100: cell 100, two cells side by side; the background runs linearly from the left
    // cell's median at column 0 to the right one's at column 199, constant down each column.
    Image image = filled(200, 100, 0.0f);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            image.pixels[static_cast<std::size_t>(y * 200 + x)] = x < 100 ? 10.0f : 30.0f;
    const Image residual = subtract_background(image, 128);
    ASSERT_EQ(residual.width, 200);
    ASSERT_EQ(residual.height, 100);
    for (int y : {0, 57, 99}) {
        for (int x : {0, 1, 99, 100, 150, 199}) {
            const double b = 10.0 * (1.0 - x / 199.0) + 30.0 * (x / 199.0);
            EXPECT_EQ(residual.at(x, y), image.at(x, y) - static_cast<float>(b)) << x << "," << y;
        }
    }
    EXPECT_EQ(residual.at(0, 50), 0.0f);
    EXPECT_EQ(residual.at(199, 50), 0.0f);
}

TEST(SubtractBackground, NonFinitePixelsBecomeZeroAndEmptyCellsAreRepaired) {
    // Left half NaN and infinite: the left cell takes the right cell's median, the bad pixels 0.
    Image image = filled(200, 100, 5.0f);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            image.pixels[static_cast<std::size_t>(y * 200 + x)] = (x + y) % 2 ? nan_f : std::numeric_limits<float>::infinity();
    image.pixels[150] = 7.0f;
    const Image residual = subtract_background(image, 128);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            const float expected = (y == 0 && x == 150) ? 2.0f : 0.0f;
            ASSERT_EQ(residual.at(x, y), expected) << x << "," << y;
        }
    // Nothing finite at all: the background is 0 and every pixel is 0.
    const Image all_bad = subtract_background(filled(130, 140, nan_f), 128);
    for (float v : all_bad.pixels) ASSERT_EQ(v, 0.0f);
}

TEST(SubtractBackground, SmallAndOddSizesHaveOneCell) {
    // 61 x 1000: one cell of 61 along x, 16 along y; columns 61.. are outside every cell.
    Image image = filled(61, 1000, 3.0f);
    const Image residual = subtract_background(image, 128);
    for (float v : residual.pixels) ASSERT_EQ(v, 0.0f);
    EXPECT_TRUE(subtract_background(filled(0, 5, 1.0f), 128).pixels.empty());
    const Image one = subtract_background(filled(1, 1, 4.0f), 128);
    ASSERT_EQ(one.pixels.size(), 1u);
    EXPECT_EQ(one.pixels[0], 0.0f);
}

TEST(GaussianSmooth, ConstantStaysConstantEdgesIncluded) {
    for (auto [w, h] : {std::pair{40, 30}, std::pair{1, 1}, std::pair{3, 2}, std::pair{17, 17}}) {
        const Image out = gaussian_smooth(filled(w, h, 250.0f), 2.0);
        ASSERT_EQ(out.pixels.size(), static_cast<std::size_t>(w * h));
        float worst = 0.0f;
        for (float v : out.pixels) worst = std::max(worst, std::fabs(v - 250.0f));
        EXPECT_LE(worst, 250.0f * 1e-6f) << w << "x" << h << " worst deviation " << worst;
    }
    EXPECT_TRUE(gaussian_smooth(filled(0, 0, 1.0f), 2.0).pixels.empty());
}

TEST(GaussianSmooth, MirrorsAboutThePixelEdge) {
    // An impulse in the corner: offsets -1 and 0 both read pixel 0, so the corner output is
    // (w0 + w1)^2 and its mirror image column/row -1 is equal to row/column 0.
    Image image = filled(20, 20, 0.0f);
    image.pixels[0] = 1.0f;
    const Image out = gaussian_smooth(image, 2.0);
    double weights[9], sum = 0.0;
    for (int k = 0; k <= 8; ++k) sum += (weights[k] = std::exp(-0.5 * k * k / 4.0)) * (k == 0 ? 1 : 2);
    const double edge = (weights[0] + weights[1]) / sum;
    EXPECT_NEAR(out.at(0, 0), edge * edge, 1e-7);
    EXPECT_NEAR(out.at(1, 0), edge * (weights[1] + weights[2]) / sum, 1e-7);
    EXPECT_NEAR(out.at(8, 0), edge * weights[8] / sum, 1e-9);  // the kernel's last weight
    EXPECT_EQ(out.at(9, 0), 0.0f);                             // beyond the radius of 8
}

// The smoothed value of pixel (x, y) from the definition: the vertical sums of the column
// mirrored about the pixel edges, stored as float, then the horizontal sum of those.
float smoothed_by_definition(const Image& image, const std::vector<double>& w, int r, int x, int y) {
    const auto mirror = [](int e, int n) {
        while (e < 0 || e >= n) e = e < 0 ? -e - 1 : 2 * n - e - 1;
        return e;
    };
    double sum = 0.0;
    for (int i = -r; i <= r; ++i) {
        double column = 0.0;
        for (int k = -r; k <= r; ++k) column += w[k + r] * image.at(mirror(x + i, image.width), mirror(y + k, image.height));
        sum += w[i + r] * static_cast<double>(static_cast<float>(column));
    }
    return static_cast<float>(sum);
}

TEST(SmoothedRows, EveryKernelGivesTheDefinitionsBits) {
    // Widths around the 8-column blocks and below them, heights below the kernel's reach; the
    // four-column kernel (when the processor has it) and the plain one must agree bit for bit.
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(100.0f, 30.0f);
    for (const double sigma : {2.0, 1.2}) {
        for (auto [w, h] : {std::pair{37, 23}, std::pair{8, 9}, std::pair{5, 3}, std::pair{64, 2}, std::pair{1, 17}}) {
            Image image = filled(w, h, 0.0f);
            for (float& v : image.pixels) v = noise(rng);
            SmoothedRows rows(image, sigma);
            const bool has_wide = rows.wide;
            for (const bool wide : {false, true}) {
                if (wide && !has_wide) continue;  // no AVX2 here: the plain kernel is all there is
                rows.wide = wide;
                SmoothedRows::Scratch scratch;
                std::vector<float> out(static_cast<std::size_t>(w));
                for (int y = 0; y < h; ++y) {
                    rows.row(y, out.data(), scratch);
                    for (int x = 0; x < w; ++x)
                        ASSERT_EQ(out[static_cast<std::size_t>(x)], smoothed_by_definition(image, rows.weights, rows.radius, x, y))
                            << "sigma " << sigma << ", " << w << "x" << h << ", pixel " << x << "," << y
                            << (wide ? ", four-column kernel" : ", plain kernel");
                }
            }
        }
    }
}

}  // namespace
}  // namespace vesquin
