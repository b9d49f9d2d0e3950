// Colour mosaics: the BAYERPAT card, the factor detection uses, and a raw mosaic run end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "app/bayer_mosaic.h"
#include "tests/app/run_fixture.h"
#include "tools/render/star_field.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

// Builds a header of two cards, SIMPLE and then BAYERPAT with the raw card value given, so
// header.back() is the BAYERPAT card that the loop below prints when a case fails.
FitsHeader header_with(const std::string& value) { return {render::card("SIMPLE", "T"), render::card("BAYERPAT", value)}; }

// The four orders of one red, two green and one blue site are recognised, padded or not and in
// either letter case; a three-letter or other four-letter value, an empty string, a non-string
// value and a missing card are not.
TEST(BayerMosaic, PatternCardsAreRecognised) {
    const struct {
        FitsHeader header;
        bool mosaic;
    } cases[] = {
        {header_with("'GRBG    '"), true}, {header_with("'RGGB'"), true},  {header_with("'bggr'"), true},
        {header_with("'GBRG    '"), true}, {header_with("'RGB'"), false},  {header_with("'CMYG'"), false},
        {header_with("''"), false},         {header_with("4"), false},      {{render::card("SIMPLE", "T")}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_bayer_mosaic(c.header), c.mosaic) << c.header.back();
}

// Each row is {factor, without mosaic, with mosaic}: an odd factor (1 becomes 2, 3 becomes 6)
// doubles under a mosaic, an even one stays, and without a mosaic every factor is returned
// unchanged.
TEST(BayerMosaic, OddFactorsDoubleForAMosaicOnly) {
    const int table[][3] = {{1, 1, 2}, {2, 2, 2}, {3, 3, 6}, {4, 4, 4}};
    for (const auto& row : table) {
        EXPECT_EQ(detection_factor(false, row[0]), row[1]);
        EXPECT_EQ(detection_factor(true, row[0]), row[2]);
    }
}

// A GRBG mosaic rendered from a known field: the stars come back in full-resolution pixels,
// and no colour site is taken for a star.
TEST(BayerMosaic, RawMosaicGivesTheFieldsStarsAtFullResolution) {
    test::TempDir dir;
    test::write_empty_catalogue(dir.path);
    render::StarField field;
    field.width = 600;
    field.height = 500;
    field.seed = 3;
    field.psf_sigma = 2.0;
    field.stars = render::random_stars(50, field.width, field.height, 40.0, 20000.0, 120000.0, 3, 30.0);
    std::vector<double> raw = render::render_star_field(field);
    // Red sites answer at 0.45, blue at 0.3 of green: a plain detection sees a checkerboard.
    for (int y = 0; y < field.height; ++y)
        for (int x = 0; x < field.width; ++x) {
            // Sites with x + y even are green; the rest are red on even rows and blue on odd rows,
            // which is the GRBG layout (row 0: G R G R, row 1: B G B G).
            const double gain = (x + y) % 2 == 0 ? 1.0 : (y % 2 == 0 ? 0.45 : 0.3);
            double& v = raw[static_cast<std::size_t>(y * field.width + x)];
            // The gain is applied to the physical value (stored plus bzero), and the result is
            // shifted back and rounded so that the file keeps integer samples.
            v = std::round((v + field.bzero) * gain - field.bzero);
        }
    render::FitsLayout layout = render::fits_layout(field);
    layout.extra_cards = {render::card("BAYERPAT", "'GRBG    '"), render::card("XBAYROFF", "0"), render::card("YBAYROFF", "0")};
    ASSERT_TRUE(render::write_fits(dir.file("mosaic.fits"), layout, raw));

    const test::ProgramResult r = test::vesquin({"--fits", dir.file("mosaic.fits"), "-d", dir.path, "--stars-out", dir.file("stars.txt")});
    // With an empty catalogue the run cannot solve, so only the exit code and the star list it
    // writes are checked.
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    std::istringstream in(test::read_file(dir.file("stars.txt")));
    std::vector<std::pair<double, double>> stars;
    for (std::string line; std::getline(in, line);) {
        double x = 0, y = 0;
        // Each line of the star list is "x,y" in full-resolution pixels.
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf", &x, &y), 2) << line;
        stars.emplace_back(x, y);
    }
    std::size_t found = 0, spurious = 0;
    for (const auto& t : field.stars) {
        double best = 1e9;
        for (const auto& [x, y] : stars) best = std::min(best, std::hypot(x - t.x, y - t.y));
        // A rendered star counts as found when some detection lies within 1 px of it.
        if (best < 1.0) ++found;
    }
    for (const auto& [x, y] : stars) {
        double best = 1e9;
        for (const auto& t : field.stars) best = std::min(best, std::hypot(x - t.x, y - t.y));
        // A detection more than 1.5 px from every rendered star counts as spurious, such as a
        // single colour site taken for a star.
        if (best > 1.5) ++spurious;
    }
    // With 50 rendered stars at least 45 must be found.
    EXPECT_GE(found, field.stars.size() * 9 / 10) << stars.size() << " stars";
    EXPECT_LE(spurious * 20, stars.size()) << stars.size() << " stars";  // at most 5 %
}

}  // namespace
}  // namespace vesquin
