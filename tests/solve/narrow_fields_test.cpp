// Telescope fields of 0.05 to 0.5 degrees: images rendered from a deep synthetic sky (6000
// catalogue stars per square degree, and fainter stars the catalogue does not hold) at the
// epoch 2026 of a catalogue of epoch 2000, solved by the real program with a scale hint,
// blind, and in a legacy run with a position from a catalogue of stars.bin alone, so that
// the local index builds the class the field needs at the images' epoch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tools/render/fits_writer.h"
#include "tests/support/catalogue_cache.h"
#include "tests/support/legacy_summary.h"
#include "tests/support/programs.h"
#include "tests/support/report_values.h"
#include "tests/support/run_program.h"
#include "tests/support/sky_distance.h"
#include "tools/render/sky_simulator.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

constexpr double kRa = 150.0, kDec = 30.0;

// The catalogue's sky, and the fainter stars the images show beside it.
const std::vector<render::SkyStar>& deep_sky() {
    static const std::vector<render::SkyStar> sky = render::random_sky(61, kRa, kDec, 1.2, 6000);
    return sky;
}
std::vector<render::SkyStar> image_sky() {
    std::vector<render::SkyStar> stars = deep_sky();
    const std::vector<render::SkyStar> faint = render::random_sky(62, kRa, kDec, 1.2, 3000, 10.5, 11.5);
    stars.insert(stars.end(), faint.begin(), faint.end());
    return stars;
}

enum class Mode { hinted, blind, positioned };

struct Case {
    const char* name;
    double field_deg;    // square image
    double scale;        // arcsec/px
    int parity;
    double rotation_deg;
    double ra_offset_deg, dec_offset_deg;  // of the pointing from the sky's centre
};

// Fields from 3 to 30 arcminutes at 0.25 to 2"/px, in both parities.
constexpr Case kCases[] = {
    {"0.05 deg at 0.25\"/px", 0.05, 0.25, 1, 30, 0.2, 0.1},
    {"0.1 deg at 0.5\"/px, mirrored", 0.1, 0.5, -1, 200, -0.3, 0.25},
    {"0.25 deg at 1\"/px", 0.25, 1.0, 1, -75, 0.1, -0.4},
    {"0.5 deg at 2\"/px, mirrored", 0.5, 2.0, -1, 120, -0.2, -0.1},
};

class NarrowFields : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (test::kCatalogueBuilder == nullptr) GTEST_SKIP() << "the catalogue builder is not built";
        const Case& c = GetParam();
        pointing.ra_deg = kRa + c.ra_offset_deg / std::cos(kDec * M_PI / 180);
        pointing.dec_deg = kDec + c.dec_offset_deg;
        pointing.scale_arcsec_px = c.scale;
        pointing.rotation_deg = c.rotation_deg;
        pointing.parity = c.parity;
        pointing.width = pointing.height = static_cast<int>(std::lround(c.field_deg * 3600 / c.scale));
        image = dir.file("field.fits");
        render::RenderOptions render;
        render.seed = 17;
        ASSERT_TRUE(render::render_fits(image, render::project_stars(image_sky(), pointing), pointing, render));
    }

    test::ProgramResult solve(Mode mode) const {
        const Case& c = GetParam();
        if (mode != Mode::positioned) {
            // Quads at the images' epoch: decades of the sky's proper motions (up to 30 mas/yr)
            // would move a 62.5" quad's stars by a hundredth of its size.
            const std::string catalogue =
                test::cached_catalogue(test::kCatalogueBuilder, deep_sky(), {"--quad-epoch", "2026"});
            std::vector<std::string> args = {"--fits", image, "-d", catalogue};
            if (mode == Mode::hinted) args.insert(args.end(), {"--scale", std::to_string(c.scale * 1.1)});
            return test::run_program(VESQUIN_EXE, args);
        }
        // A position 0.3 degrees off within a radius of 1, the field height from -fov 5 % off.
        char ra_hours[32], spd[32], fov[32];
        std::snprintf(ra_hours, sizeof ra_hours, "%.6f", (pointing.ra_deg + 0.3) / 15);
        std::snprintf(spd, sizeof spd, "%.6f", pointing.dec_deg + 90);
        std::snprintf(fov, sizeof fov, "%.6f", c.field_deg * 0.95);
        return test::run_program(VESQUIN_EXE, {"-f", image, "-ra", ra_hours, "-spd", spd, "-r", "1", "-fov", fov, "-d",
                                               test::cached_catalogue(test::kCatalogueBuilder, deep_sky(), {"--no-quads"})});
    }

    render::Pointing pointing;
    test::TempDir dir;
    std::string image;
};

// The centre within half a pixel, the scale within 0.1 %, the rotation within 0.05 degrees.
void expect_truth(double ra, double dec, double scale, double rot, double x, double y, const render::Pointing& p,
                  const std::string& what) {
    double true_ra = 0, true_dec = 0;
    render::pixel_to_sky(p, x, y, true_ra, true_dec);
    const double centre_px = test::separation_deg(ra, dec, true_ra, true_dec) * 3600 / p.scale_arcsec_px;
    const double scale_rel = std::fabs(scale / p.scale_arcsec_px - 1);
    const double rot_error = std::fabs(std::fmod(rot - p.rotation_deg + 540.0, 360.0) - 180.0);
    std::printf("%-44s centre %.3f px, scale %.1e, rotation %.4f deg\n", what.c_str(), centre_px, scale_rel, rot_error);
    EXPECT_LT(centre_px, 0.5) << what;
    EXPECT_LT(scale_rel, 1e-3) << what;
    EXPECT_LT(rot_error, 0.05) << what;
}

TEST_P(NarrowFields, SolveHintedBlindAndWithAPosition) {
    const Case& c = GetParam();
    for (const Mode mode : {Mode::hinted, Mode::blind}) {
        const std::string what = std::string(c.name) + (mode == Mode::hinted ? ", hinted" : ", blind");
        const test::ProgramResult run = solve(mode);
        ASSERT_EQ(run.exit_code, 0) << what << "\n" << run.out << run.err;
        const test::Report r = test::parse_report(run.out);
        expect_truth(test::report_number(r, "ra"), test::report_number(r, "dec"), test::report_number(r, "scale"),
                     test::report_number(r, "rot"), pointing.width / 2.0, pointing.height / 2.0, pointing, what);
        EXPECT_EQ(test::report_number(r, "parity"), c.parity) << what;
    }
    const std::string what = std::string(c.name) + ", with a position";
    const test::ProgramResult run = solve(Mode::positioned);
    ASSERT_EQ(run.exit_code, 0) << what << "\n" << run.out << run.err;
    // The first index built is the one of the field's class, no other.
    EXPECT_NE(run.out.find("Quads built from stars.bin within 1 deg of the hint"), std::string::npos) << run.out;
    const test::LegacySolution s = test::legacy_solution(run.out);
    ASSERT_TRUE(s.found) << run.out;
    // Printed to 6, 4 and 2 decimals.
    expect_truth(s.ra, s.dec, s.scale, s.rot, (pointing.width - 1) / 2.0, (pointing.height - 1) / 2.0, pointing, what);
    EXPECT_EQ(s.mirrored, c.parity < 0) << what;
}

INSTANTIATE_TEST_SUITE_P(DeepSky, NarrowFields, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return "field_" + std::to_string(info.index) + "_" +
                                    std::to_string(static_cast<int>(std::lround(info.param.field_deg * 3600 / 60))) +
                                    "_arcmin";
                         });

}  // namespace
}  // namespace vesquin
