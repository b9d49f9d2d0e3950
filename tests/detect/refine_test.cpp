#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "detect/binning.h"
#include "detect/stars.h"
#include "fits/fits_image.h"
#include "tools/render/star_field.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

// Noise-free stars on a flat sky, written as a -32 FITS file and opened through the reader.
FitsImage open_field(const test::TempDir& dir, int w, int h, std::vector<render::RenderedStar> stars,
                     const std::vector<std::pair<int, int>>& nan_pixels = {}) {
    render::StarField field;
    field.width = w;
    field.height = h;
    field.stars = std::move(stars);
    field.sky = 100.0;
    field.gain = 0.0;
    field.read_noise = 0.0;
    field.bitpix = -32;
    field.bzero = 0.0;
    std::vector<double> raw = render::render_star_field(field);
    for (auto [x, y] : nan_pixels) raw[static_cast<std::size_t>(y * w + x)] = std::numeric_limits<double>::quiet_NaN();
    const std::string path = dir.file("field.fits");
    EXPECT_TRUE(render::write_fits(path, render::fits_layout(field), raw));
    return read_fits_image(path);
}

StarList one_star(double x, double y, std::uint8_t blob = 0) {
    StarList stars;
    stars.add(x, y, blob);
    return stars;
}

TEST(RefinePositions, RoundsHalvesToEvenAndSkipsStarsNearTheBorder) {
    // 40 x 40: a rounded position X is refined when 8 <= X < 32; the star sits 0.3 px to the
    // right of X, so a refined star moves there and a skipped one keeps its position exactly.
    struct Case {
        double x, y;
        bool refined;
    };
    test::TempDir dir;
    for (const Case& c : {Case{7.4, 20, false}, Case{7.6, 20, true}, Case{7.5, 20, true}, Case{6.5, 20, false},
                          Case{8.5, 20, true}, Case{30.5, 20, true}, Case{31.4, 20, true}, Case{31.5, 20, false},
                          Case{20, 7.4, false}, Case{20, 31.5, false}, Case{20, 30.5, true}}) {
        const double rx = std::nearbyint(c.x), ry = std::nearbyint(c.y);
        const FitsImage source = open_field(dir, 40, 40, {{rx + 0.3, ry, 20000}});
        StarList stars = one_star(c.x, c.y);
        refine_positions(source, stars);
        if (c.refined) {
            EXPECT_NEAR(stars.x[0], rx + 0.3, 0.1) << c.x << "," << c.y;
            EXPECT_NEAR(stars.y[0], ry, 0.1) << c.x << "," << c.y;
        } else {
            EXPECT_EQ(stars.x[0], c.x);
            EXPECT_EQ(stars.y[0], c.y);
        }
    }
}

TEST(RefinePositions, SearchWindowFollowsTheEvenRounding) {
    // Two equal stars 7 px apart; the window of 7 columns around the rounded position holds the
    // peak of only one of them, and which one tells how the position was rounded:
    // 8.5 -> 8 (window 5..11, the star at 5) and 9.5 -> 10 (window 7..13, the star at 13).
    test::TempDir dir;
    {
        const FitsImage source = open_field(dir, 40, 40, {{5.0, 20.0, 20000}, {12.0, 20.0, 20000}});
        StarList stars = one_star(8.5, 20.0);
        refine_positions(source, stars);
        EXPECT_NEAR(stars.x[0], 5.0, 0.3);
    }
    {
        const FitsImage source = open_field(dir, 40, 40, {{6.0, 20.0, 20000}, {13.0, 20.0, 20000}});
        StarList stars = one_star(9.5, 20.0);
        refine_positions(source, stars);
        EXPECT_NEAR(stars.x[0], 13.0, 0.3);
    }
}

TEST(RefinePositions, MovesAtMostThreePixelsPlusTheSubPixelOffset) {
    test::TempDir dir;
    const FitsImage source = open_field(dir, 60, 60, {{34.0, 30.0, 20000}});
    StarList stars = one_star(30.0, 30.0);
    refine_positions(source, stars);
    EXPECT_GT(stars.x[0], 33.0);
    EXPECT_LE(stars.x[0], 34.0);
    EXPECT_NEAR(stars.y[0], 30.0, 1e-6);
}

TEST(RefinePositions, BlobsBadBoxesAndAbsurdPositionsKeepTheirPlace) {
    test::TempDir dir;
    const FitsImage source = open_field(dir, 100, 60, {{30.4, 30.0, 20000}, {70.2, 30.0, 20000}}, {{75, 35}});
    StarList stars;
    stars.add(30.0, 30.0, 1);   // a blob well inside: untouched
    stars.add(70.0, 30.0, 0);   // its box holds a NaN pixel: untouched
    stars.add(30.0, 30.0, 0);   // refined
    stars.add(std::numeric_limits<double>::quiet_NaN(), 30.0, 0);
    stars.add(1e300, -1e300, 0);
    refine_positions(source, stars);
    EXPECT_EQ(stars.x[0], 30.0);
    EXPECT_EQ(stars.x[1], 70.0);
    EXPECT_NEAR(stars.x[2], 30.4, 0.05);
    EXPECT_TRUE(std::isnan(stars.x[3]));
    EXPECT_EQ(stars.x[4], 1e300);
    EXPECT_EQ(stars.blob, (std::vector<std::uint8_t>{1, 0, 0, 0, 0}));
}

TEST(RefinePositions, RecoversFullResolutionPrecisionAfterBinning) {
    // Detection at bin 2, the driver's mapping x*2 + 0.5, then refinement on the source.
    render::StarField field;
    field.width = 600;
    field.height = 500;
    field.seed = 3;
    field.stars = render::random_stars(40, 600, 500, 70.0, 30000.0, 200000.0, 3, 40.0);
    field.stars.push_back({10, 10, 1e7});  // a hot corner keeps the bright stars point sources
    test::TempDir dir;
    ASSERT_TRUE(render::write_fits(dir.file("f.fits"), render::fits_layout(field), render::render_star_field(field)));
    const FitsImage source = read_fits_image(dir.file("f.fits"));
    StarList stars = detect_stars(bin_image(source, 2), 3000);
    for (std::size_t i = 0; i < stars.size(); ++i) stars.x[i] = stars.x[i] * 2 + 0.5, stars.y[i] = stars.y[i] * 2 + 0.5;
    refine_positions(source, stars);
    double worst = 0.0;
    for (std::size_t s = 0; s + 1 < field.stars.size(); ++s) {
        double best = 1e9;
        for (std::size_t i = 0; i < stars.size(); ++i)
            best = std::min(best, std::hypot(stars.x[i] - field.stars[s].x, stars.y[i] - field.stars[s].y));
        ASSERT_LT(best, 1.0) << "star " << s << " not found";
        worst = std::max(worst, best);
    }
    std::printf("refined after bin 2: worst of %zu stars %.4f px\n", field.stars.size() - 1, worst);
    EXPECT_LT(worst, 0.1) << "px";
}

}  // namespace
}  // namespace vesquin
