// Flat images are answered without the passes of detection, with what those passes find.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/parallel.h"
#include "detect/flat_image.h"
#include "detect/stars.h"

namespace vesquin {
namespace {

Image filled(int w, int h, float value) {
    Image image;
    image.width = w;
    image.height = h;
    image.pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), value);
    return image;
}

TEST(FlatImage, OneBlobAtTheCentreWhenItLiesInsideTheBorder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int w, h;
        bool blob;
    };
    // The centre must lie more than 30 pixels inside every edge: 62 is the least size.
    const std::vector<Case> sizes = {{61, 100, false}, {100, 61, false}, {62, 62, true}, {63, 64, true},
                                     {1001, 777, true}, {128, 3000, true}};
    for (const Case& c : sizes) {
        // NaN and both infinities still count as one uniform value here, so they also yield the
        // centre blob.
        for (float value : {0.0f, -5.0f, 65535.0f, 1e30f, nan, inf, -inf}) {
            // Each size and value runs with 1 and with 3 threads, so the answer must not depend on
            // the thread count.
            for (int threads : {1, 3}) {
                set_thread_count(threads);
                StarList stars;
                // A return of true means the image was treated as flat, even for the 61-pixel
                // sizes, where the list is then empty.
                ASSERT_TRUE(flat_image_stars(filled(c.w, c.h, value), stars)) << c.w << "x" << c.h << " " << value;
                ASSERT_EQ(stars.size(), c.blob ? 1u : 0u) << c.w << "x" << c.h << " " << value;
                if (!c.blob) continue;
                // The centre lies halfway between the outer pixels: 62 wide gives 30.5, and 63
                // gives 31.
                EXPECT_EQ(stars.x[0], (c.w - 1) / 2.0);
                EXPECT_EQ(stars.y[0], (c.h - 1) / 2.0);
                EXPECT_EQ(stars.blob[0], 1);
            }
        }
    }
    // Puts the count back to 0 so later tests do not inherit the last count of 3.
    set_thread_count(0);
}

TEST(FlatImage, AnyDifferingPixelOrAnExtremeValueLeavesItToDetection) {
    StarList stars;
    // Checks the first pixel, one inside, and the last pixel (59999).
    for (std::size_t at : {std::size_t{0}, std::size_t{12345}, std::size_t{300 * 200 - 1}}) {
        Image image = filled(300, 200, 7.0f);
        image.pixels[at] = 7.5f;
        EXPECT_FALSE(flat_image_stars(image, stars)) << at;
        image.pixels[at] = std::numeric_limits<float>::quiet_NaN();
        EXPECT_FALSE(flat_image_stars(image, stars)) << at;
    }
    // A uniform 3e38 is refused, and after all these refusals the list is still empty.
    EXPECT_FALSE(flat_image_stars(filled(300, 200, 3e38f), stars));
    EXPECT_EQ(stars.size(), 0u);
}

}  // namespace
}  // namespace vesquin
