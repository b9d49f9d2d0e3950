/*
 * Tests bin_image, which turns a FITS image into a float Image by summing each factor × factor
 * block of pixels. Each source is written as a -32 FITS file with render::write_fits and read back
 * with read_fits_image, so binning sees the same FitsImage a real file would give. Both sizes are
 * floored by the factor. A factor of 1 or less copies the image along with its header cards, and a
 * larger factor drops the cards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "detect/binning.h"
#include "fits/fits_image.h"
#include "tools/render/fits_writer.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

// A -32 image whose pixel (x, y) holds value(x, y), opened through the reader.
template <typename F>
FitsImage float_image(const test::TempDir& dir, int w, int h, F value, std::vector<std::string> extra = {}) {
    render::FitsLayout layout;
    layout.bitpix = -32;
    layout.axes = {w, h};
    layout.extra_cards = std::move(extra);
    // Values are laid out row by row, row y starting at y × w, matching axes given as width then
    // height.
    std::vector<double> raw(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) raw[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] = value(x, y);
    const std::string path = dir.file("image.fits");
    EXPECT_TRUE(render::write_fits(path, layout, raw));
    return read_fits_image(path);
}

TEST(BinImage, OutputSizeDropsTheIncompleteBlocks) {
    test::TempDir dir;
    struct Case {
        int w, h, factor, out_w, out_h;
    };
    // Remainders are dropped on each axis on its own: 9 × 30 with factor 10 gives width 0 yet
    // height 3, and factors 1, 0 and -3 all leave the size unchanged.
    for (const Case& c : {Case{1001, 700, 2, 500, 350}, Case{1000, 701, 2, 500, 350}, Case{5, 4, 7, 0, 0},
                          Case{9, 30, 10, 0, 3}, Case{7, 5, 1, 7, 5}, Case{7, 5, 0, 7, 5}, Case{7, 5, -3, 7, 5}}) {
        const FitsImage source = float_image(dir, c.w, c.h, [](int x, int y) { return x + 1000.0 * y; });
        const Image image = bin_image(source, c.factor);
        EXPECT_EQ(image.width, c.out_w) << c.w << "x" << c.h << " B=" << c.factor;
        EXPECT_EQ(image.height, c.out_h) << c.w << "x" << c.h << " B=" << c.factor;
        EXPECT_EQ(image.pixels.size(), static_cast<std::size_t>(c.out_w) * static_cast<std::size_t>(c.out_h));
    }
}

TEST(BinImage, SumsBlocksWithoutDividingAndIgnoresTheRemainder) {
    test::TempDir dir;
    const FitsImage ones = float_image(dir, 10, 8, [](int, int) { return 1.0; });
    // The block sum is not divided, so nine ones give 9; the 10 × 8 source yields 3 × 2 blocks,
    // and its last column and last two rows are unused.
    for (float v : bin_image(ones, 3).pixels) EXPECT_EQ(v, 9.0f);

    // Column 1000 and row 700 never count: they hold a huge value that would show.
    const FitsImage ramp = float_image(dir, 1001, 701, [](int x, int y) { return x == 1000 || y == 700 ? 1e9 : x + 3.0 * y; });
    const Image binned = bin_image(ramp, 2);
    ASSERT_EQ(binned.width, 500);
    ASSERT_EQ(binned.height, 350);
    for (int r : {0, 17, 349})
        for (int c : {0, 250, 499}) {
            // The block at column c covers x = 2c and 2c + 1, whose values sum to 4 × (2c + 0.5);
            // for c = 250 and r = 17 that gives 2002 + 12 × 34.5 = 2416.
            const float expected = 4.0f * static_cast<float>(2 * c + 0.5) + 4.0f * 3.0f * static_cast<float>(2 * r + 0.5);
            EXPECT_EQ(binned.at(c, r), expected) << c << "," << r;
        }
    // Binning by 2 carries no header cards into the result.
    EXPECT_TRUE(binned.cards.empty());
}

TEST(BinImage, SumsInSinglePrecisionRowByRow) {
    // 1e8 + 5 + 5 + 5 in float rounds at every step (spacing 8): 100000008, 100000016,
    // 100000024; a sum in double would give 100000015, that is 100000016 in float.
    test::TempDir dir;
    const FitsImage source = float_image(dir, 2, 2, [](int x, int y) { return x == 0 && y == 0 ? 1e8 : 5.0; });
    EXPECT_EQ(bin_image(source, 2).pixels.at(0), 100000024.0f);
}

TEST(BinImage, FactorOneConvertsAndKeepsTheCards) {
    test::TempDir dir;
    const FitsImage source = float_image(dir, 6, 3, [](int x, int y) { return x == 2 && y == 1 ? std::nan("") : x - 2.5 * y; },
                                         {render::card("OBJECT", "'M 42'")});
    const Image image = bin_image(source, 1);
    ASSERT_EQ(image.width, 6);
    ASSERT_EQ(image.height, 3);
    // Pixel (5, 2) holds 5 − 2.5 × 2 = 0, and pixel (1, 1) holds 1 − 2.5 = −1.5.
    EXPECT_EQ(image.at(5, 2), 0.0f);
    EXPECT_EQ(image.at(1, 1), -1.5f);
    EXPECT_TRUE(std::isnan(image.at(2, 1)));  // passed on; background estimation deals with it
    EXPECT_EQ(image.cards, source.cards);
    EXPECT_TRUE(std::isnan(bin_image(source, 2).at(1, 0)));  // a block holding NaN sums to NaN
}

}  // namespace
}  // namespace vesquin
