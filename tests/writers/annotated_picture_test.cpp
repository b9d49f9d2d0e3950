// The annotated picture read back: the title band, the compass against the solution's
// directions, names with their dark halo, a stretch that keeps a dark sky dark at any data
// depth, whole colour cells for a Bayer mosaic, and the picture of an unsolved frame.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tools/render/fits_writer.h"
#include "tests/support/temp_dir.h"
#include "writers/annotated_png.h"
#include "writers/named_objects.h"

namespace vesquin {
namespace {

struct Picture {
    explicit Picture(const std::string& path) : surface(cairo_image_surface_create_from_png(path.c_str())) {}
    ~Picture() { cairo_surface_destroy(surface); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    bool ok() const { return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(surface); }
    int height() const { return cairo_image_surface_get_height(surface); }
    std::uint32_t at(int x, int y) const {
        const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
    }
    cairo_surface_t* surface;
};

std::uint32_t rgb(const unsigned char (&c)[3]) {
    return (std::uint32_t{c[0]} << 16) | (std::uint32_t{c[1]} << 8) | c[2];
}

// A solution of a W x H image at (150, 30), 8"/px: pixel offsets (dx, dy) map to
// (xi, eta) = 8 (cos r dx - p sin r dy, sin r dx + p cos r dy) arcsec, r the rotation.
Solution synthetic_solution(int width, int height, double rotation_deg, int parity) {
    Solution s;
    s.ok = true;
    s.ra = s.ra0 = 150.0;
    s.dec = s.dec0 = 30.0;
    s.scale = 8.0;
    s.rot = rotation_deg;
    s.parity = parity;
    s.norm = std::max(width, height) / 2.0;
    const double r = rotation_deg * M_PI / 180.0, k = 8.0 * s.norm;
    s.cx[2] = k * std::cos(r);            // d xi / d u
    s.cx[1] = -k * parity * std::sin(r);  // d xi / d v
    s.cy[2] = k * std::sin(r);
    s.cy[1] = k * parity * std::cos(r);
    return s;
}

// Names in astronomical-almanac's formats: a star and a Messier object near (150, 30).
std::string objects_folder(const test::TempDir& dir) {
    std::ofstream(dir.file("star.cat"))
        << "2000 10 00 12.000  30 05 00.00   0.000    0.00   0.0 0.0000   2.00 alTst(Testar)     1\n"
           "------\n";
    std::ofstream(dir.file("messier.cat")) << "2000   09 59.7  0  29 55   0 0 0    0    0 8.0 M99_NGC4254\n"
                                              "2000    0  0    0   0  0   0 0 0    0    0 0    There_is_no_M102\n";
    return dir.path;
}

// The direction (unit vector) of an arrow drawn in one colour: the line's axis, pointing to
// the end where the head puts more of the pixels.
bool arrow_direction(const Picture& p, std::uint32_t colour, double& ux, double& uy) {
    std::vector<double> xs, ys;
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            if (p.at(x, y) == colour) xs.push_back(x), ys.push_back(y);
    if (xs.size() < 20) return false;
    const double n = static_cast<double>(xs.size());
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) mx += xs[i] / n, my += ys[i] / n;
    double sxx = 0, syy = 0, sxy = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        sxx += (xs[i] - mx) * (xs[i] - mx), syy += (ys[i] - my) * (ys[i] - my), sxy += (xs[i] - mx) * (ys[i] - my);
    }
    const double angle = 0.5 * std::atan2(2 * sxy, sxx - syy);
    ux = std::cos(angle), uy = std::sin(angle);
    double lo = 1e9, hi = -1e9;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double t = (xs[i] - mx) * ux + (ys[i] - my) * uy;
        lo = std::min(lo, t), hi = std::max(hi, t);
    }
    if ((lo + hi) / 2.0 > 0.0) ux = -ux, uy = -uy;  // the centroid lies toward the head
    return true;
}

TEST(AnnotatedPicture, TitleCompassAndNamesWithAHalo) {
    const test::TempDir dir;
    PictureOptions options;
    options.objects_folder = objects_folder(dir);
    struct Case {
        double rotation_deg;
        int parity;
    };
    for (const Case c : {Case{0.0, 1}, Case{120.0, 1}, Case{-35.0, -1}}) {
        // A bright patch around the names, where pure black can only be their halo, on a sky
        // of a few ADU of regular noise.
        std::vector<float> values(800u * 600u);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                values[static_cast<std::size_t>(y) * 800 + x] =
                    (x >= 200 && x < 600 && y >= 150 && y < 450) ? 3000.0f : 100.0f + static_cast<float>((x * 7 + y * 13) % 11);
        const FitsImage image = decoded_image(800, 600, std::move(values));
        const Solution s = synthetic_solution(800, 600, c.rotation_deg, c.parity);
        const std::string path = dir.file("a.png");
        ASSERT_TRUE(write_annotated_png(path, image, {400.0}, {300.0}, {}, s, options));
        const Picture p(path);
        ASSERT_TRUE(p.ok());
        ASSERT_EQ(p.width(), 800);

        // The title band: white text on a band darker than the sky below it.
        int title_text = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 800; ++x) title_text += p.at(x, y) == rgb(AnnotationColours::text);
        EXPECT_GT(title_text, 100);
        EXPECT_LT(p.at(790, 2) & 0xFF, 40u);
        EXPECT_EQ(p.at(400, 200) & 0xFF, 255u);

        // North is +eta and east +xi: their pixel directions invert the linear model.
        const double det = s.cx[2] * s.cy[1] - s.cx[1] * s.cy[2];
        const double north_x = -s.cx[1] / det, north_y = s.cx[2] / det;  // (d u, d v) for d eta = 1
        const double east_x = s.cy[1] / det, east_y = -s.cy[2] / det;
        for (auto [colour, want_x, want_y] : {std::tuple{rgb(AnnotationColours::north), north_x, north_y},
                                              std::tuple{rgb(AnnotationColours::east), east_x, east_y}}) {
            double ux = 0, uy = 0;
            ASSERT_TRUE(arrow_direction(p, colour, ux, uy));
            const double cosine = (ux * want_x + uy * want_y) / std::hypot(want_x, want_y);
            EXPECT_GT(cosine, std::cos(6.0 * M_PI / 180.0)) << "rotation " << c.rotation_deg << " parity " << c.parity;
        }

        // Both names drawn, each glyph outlined by the halo.
        int name_pixels = 0, haloed = 0;
        for (int y = 1; y < 599; ++y) {
            for (int x = 1; x < 799; ++x) {
                if (p.at(x, y) != rgb(AnnotationColours::names)) continue;
                ++name_pixels;
                for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                    if (p.at(x + dx, y + dy) == 0) {
                        ++haloed;
                        break;
                    }
            }
        }
        EXPECT_GT(name_pixels, 150);
        EXPECT_GT(haloed, name_pixels / 5);
    }
}

// Rendered skies of both depths: a 16-bit one and an 8-bit one whose noise is a couple of
// ADU, where a stretch to the brightest pixels makes the noise glare.
TEST(AnnotatedPicture, DarkSkyStaysDark) {
    const test::TempDir dir;
    struct Case {
        const char* name;
        double sky, noise;
        bool eight_bit;
    };
    for (const Case c : {Case{"16-bit", 1000.0, 12.0, false}, Case{"8-bit", 18.0, 1.6, true}}) {
        std::mt19937 random(7);
        std::normal_distribution<double> gauss(0.0, c.noise);
        std::vector<float> values(640u * 480u);
        for (float& v : values) {
            const double x = c.sky + gauss(random);
            v = static_cast<float>(c.eight_bit ? std::clamp(std::round(x), 0.0, 255.0) : x);
        }
        for (int k = 0; k < 60; ++k)  // a few stars
            values[static_cast<std::size_t>((37 * k + 20) % 460 + 10) * 640 + (97 * k) % 620 + 10] =
                static_cast<float>(c.eight_bit ? 250.0 : 30000.0);
        const FitsImage image = decoded_image(640, 480, std::move(values));
        const std::string path = dir.file("d.png");
        ASSERT_TRUE(write_detections_png(path, image, {}, {}));
        const Picture p(path);
        ASSERT_TRUE(p.ok());
        std::vector<int> greys;
        int bright = 0;
        for (int y = 40; y < 380; ++y) {
            for (int x = 0; x < 640; ++x) {
                const int g = static_cast<int>(p.at(x, y) & 0xFF);
                greys.push_back(g);
                bright += g > 128;
            }
        }
        std::nth_element(greys.begin(), greys.begin() + greys.size() / 2, greys.end());
        EXPECT_LT(greys[greys.size() / 2], 50) << c.name;
        EXPECT_GT(greys[greys.size() / 2], 0) << c.name;  // black point below the sky
        EXPECT_LT(bright, static_cast<int>(greys.size() / 1000)) << c.name;
    }
}

// A mosaic whose colour sites differ: whole 2 x 2 cells give a flat picture of half the size;
// without the flag the crosshatch shows.
TEST(AnnotatedPicture, BayerMosaicAsSuperPixels) {
    const test::TempDir dir;
    std::vector<float> values(400u * 300u);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            values[static_cast<std::size_t>(y) * 400 + x] = (x % 2 == 0 && y % 2 == 0) ? 300.0f : (x + y) % 2 ? 100.0f : 50.0f;
    const FitsImage image = decoded_image(400, 300, std::move(values));
    for (const bool mosaic : {true, false}) {
        PictureOptions options;
        options.bayer_mosaic = mosaic;
        const std::string path = dir.file("b.png");
        ASSERT_TRUE(write_detections_png(path, image, {}, {}, options));
        const Picture p(path);
        ASSERT_TRUE(p.ok());
        EXPECT_EQ(p.width(), mosaic ? 200 : 400);
        int levels_differ = 0;
        for (int y = 40; y < p.height() - 100; ++y)
            for (int x = 1; x < p.width(); ++x) levels_differ += p.at(x, y) != p.at(x - 1, y);
        if (mosaic) EXPECT_EQ(levels_differ, 0);
        else EXPECT_GT(levels_differ, 1000);
    }
}

TEST(NamedObjects, AstronomicalAlmanacFormatsAndPrecession) {
    const test::TempDir dir;
    const std::vector<NamedObject> objects = read_named_objects(objects_folder(dir));
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].name, "Testar");
    EXPECT_TRUE(objects[0].star);
    EXPECT_NEAR(objects[0].ra_deg, 150.05, 1e-9);
    EXPECT_NEAR(objects[0].dec_deg, 30.0 + 5.0 / 60.0, 1e-9);
    EXPECT_EQ(objects[1].name, "M99 NGC 4254");
    EXPECT_FALSE(objects[1].star);
    EXPECT_TRUE(read_named_objects(dir.file("absent")).empty());
    // NGC 581 (M103) at equinox 1986.5, against astropy's FK5 precession to J2000.
    double ra = (1 + 32.3 / 60) * 15, dec = 60 + 38.0 / 60;
    precess_to_j2000(1986.5, ra, dec);
    EXPECT_NEAR(ra, 23.30061675, 2e-5);
    EXPECT_NEAR(dec, 60.70242087, 2e-5);
}

}  // namespace
}  // namespace vesquin
