// Field sizes from half a degree to sixty: the real program on star lists rendered from
// regions of Debian's Tycho-2 catalogue, each solved in the quad-size class that fits it, with a
// scale hint 10 % off and blind, in both parities; and a field narrower than every class
// that must fail cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "catalogue/catalogue.h"
#include "tests/support/catalogue_fixture.h"
#include "tools/render/fits_writer.h"
#include "tests/support/programs.h"
#include "tests/support/report_values.h"
#include "tests/support/run_program.h"
#include "tests/support/sky_distance.h"
#include "tools/render/sky_simulator.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

// A square field of `field_deg` on a side around (ra, dec), from a region of Tycho-2.
struct Field {
    const char* name;
    double ra_deg, dec_deg, field_deg;
    const char* classes;  // the classes the region catalogue holds
    double radial_k;      // barrel distortion at the wide end
};

constexpr int kSide = 800;       // pixels
constexpr int kImageStars = 150;  // the brightest stars a detection would find

class FieldSizes : public ::testing::TestWithParam<Field> {
protected:
    void SetUp() override {
        if (test::kCatalogueBuilder == nullptr) GTEST_SKIP() << "the catalogue builder is not built";
        if (test::tycho2_file() == nullptr) GTEST_SKIP() << test::kTycho2Missing;
        const Field& f = GetParam();
        folder = dir.file("cat");
        // The region covers the field's corners with a margin for the quads at its edge.
        char ra[32], dec[32], radius[32];
        std::snprintf(ra, sizeof ra, "%.6f", f.ra_deg);
        std::snprintf(dec, sizeof dec, "%.6f", f.dec_deg);
        std::snprintf(radius, sizeof radius, "%.6f", f.field_deg * 0.75 + 0.2);
        std::string errors;
        ASSERT_EQ(test::run_catalogue_builder(test::kCatalogueBuilder, {"--input", test::tycho2_file(),
                                                         "--out", folder, "--region", ra, dec, radius, "--classes",
                                                         f.classes},
                                              &errors),
                  0)
            << errors;
        // The sky to render: the catalogue's own stars at epoch 2000, so that the truth is exact.
        const Catalogue c = open_catalogue(folder, 2000.0);
        for (std::uint32_t k : c.cone_query(f.ra_deg, f.dec_deg, (f.field_deg * 0.75 + 0.2) * 3600)) {
            const SkyPosition p = c.star_position(k);
            sky.push_back({p.ra_deg, p.dec_deg, 0.0, 0.0, c.mag(k) / 1000.0 - 5.0});
        }
    }
    render::Pointing pointing(int parity, double rotation) const {
        const Field& f = GetParam();
        render::Pointing p;
        p.ra_deg = f.ra_deg;
        p.dec_deg = f.dec_deg;
        p.scale_arcsec_px = f.field_deg * 3600 / kSide;
        p.rotation_deg = rotation;
        p.parity = parity;
        p.width = kSide;
        p.height = kSide;
        p.epoch = 2000.0;
        p.radial_k = f.radial_k;
        return p;
    }
    test::ProgramResult solve(const render::Pointing& p, double scale_hint) {
        std::vector<render::ImageStar> stars = render::project_stars(sky, p);
        if (stars.size() > kImageStars) stars.resize(kImageStars);
        const std::string list = dir.file("stars.txt");
        EXPECT_TRUE(render::write_star_list(list, stars));
        std::vector<std::string> args = {"-d", folder, "--epoch", "2000", "--stars", list, "--size",
                                         std::to_string(kSide), std::to_string(kSide)};
        if (scale_hint > 0) args.insert(args.end(), {"--scale", std::to_string(scale_hint)});
        return test::run_program(VESQUIN_EXE, args);
    }
    test::TempDir dir;
    std::string folder;
    std::vector<render::SkyStar> sky;
};

// The solved centre within 0.5 px, the scale within 0.1 %, the rotation within 0.05 degrees;
// 0.3 degrees in a distorted field, whose rotation is taken where the plate model's
// tangent point lies rather than at the image centre.
void expect_solved(const test::ProgramResult& run, const render::Pointing& p, const std::string& what) {
    const test::Report r = test::parse_report(run.out);
    ASSERT_EQ(run.exit_code, 0) << what << "\n" << run.out << run.err;
    double true_ra = 0, true_dec = 0;
    render::pixel_to_sky(p, p.width / 2.0, p.height / 2.0, true_ra, true_dec);
    const double centre_px =
        test::separation_deg(test::report_number(r, "ra"), test::report_number(r, "dec"), true_ra, true_dec) * 3600 / p.scale_arcsec_px;
    const double scale_rel = std::fabs(test::report_number(r, "scale") / p.scale_arcsec_px - 1);
    const double rot = std::fabs(std::fmod(test::report_number(r, "rot") - p.rotation_deg + 540.0, 360.0) - 180.0);
    std::printf("%-34s centre %.3f px, scale %.1e, rotation %.4f deg, guesses %s, t_total %s s\n", what.c_str(),
                centre_px, scale_rel, rot, r.count("guesses") ? r.at("guesses").c_str() : "-",
                r.count("t_total") ? r.at("t_total").c_str() : "-");
    EXPECT_LT(centre_px, 0.5) << what;
    EXPECT_LT(scale_rel, 1e-3) << what;
    EXPECT_LT(rot, p.radial_k > 0 ? 0.3 : 0.05) << what;
    EXPECT_EQ(test::report_number(r, "parity"), p.parity) << what;
}

TEST_P(FieldSizes, SolvesHintedTenPercentOffAndBlindInBothParities) {
    const Field& f = GetParam();
    struct Case {
        const char* name;
        int parity;
        double rotation, hint_factor;  // hint_factor 0: blind
    };
    const Case cases[] = {
        {"hinted +10 %", 1, 25, 1.1},
        {"hinted -10 %, mirrored", -1, -130, 0.9},
        {"blind", 1, 200, 0},
        {"blind, mirrored", -1, 70, 0},
    };
    for (const Case& c : cases) {
        const render::Pointing p = pointing(c.parity, c.rotation);
        expect_solved(solve(p, c.hint_factor * p.scale_arcsec_px), p, std::string(f.name) + ", " + c.name);
    }
}

// A field of 0.1 degrees is narrower than every class: no solution, hinted or blind.
TEST(FieldSizesOutsideEveryClass, NarrowFieldFailsCleanly) {
    if (test::kCatalogueBuilder == nullptr) GTEST_SKIP() << "the catalogue builder is not built";
    if (test::tycho2_file() == nullptr) GTEST_SKIP() << test::kTycho2Missing;
    test::TempDir dir;
    const std::string folder = dir.file("cat");
    ASSERT_EQ(test::run_catalogue_builder(test::kCatalogueBuilder, {"--input", test::tycho2_file(),
                                                     "--out", folder, "--region", "268.25", "-34.75", "0.7",
                                                     "--classes", "500_1000,1000_2000"}),
              0);
    const Catalogue c = open_catalogue(folder, 2000.0);
    std::vector<render::SkyStar> sky;
    for (std::uint32_t k : c.cone_query(268.25, -34.75, 0.7 * 3600)) {
        const SkyPosition p = c.star_position(k);
        sky.push_back({p.ra_deg, p.dec_deg, 0.0, 0.0, c.mag(k) / 1000.0 - 5.0});
    }
    render::Pointing p;
    p.ra_deg = 268.25;
    p.dec_deg = -34.75;
    p.scale_arcsec_px = 0.1 * 3600 / kSide;
    p.width = p.height = kSide;
    p.epoch = 2000.0;
    const std::string list = dir.file("stars.txt");
    ASSERT_TRUE(render::write_star_list(list, render::project_stars(sky, p)));
    for (const double hint : {p.scale_arcsec_px, 0.0}) {
        std::vector<std::string> args = {"-d", folder, "--stars", list, "--size", "800", "800"};
        if (hint > 0) args.insert(args.end(), {"--scale", std::to_string(hint)});
        const test::ProgramResult run = test::run_program(VESQUIN_EXE, args);
        // Too few stars for a search (2) or none found (1); never a solution.
        EXPECT_TRUE(run.exit_code == 1 || run.exit_code == 2) << run.exit_code << "\n" << run.out;
        if (run.exit_code == 1) {
            EXPECT_EQ(test::parse_report(run.out).at("ok"), "0");
        }
    }
}

// The narrow field in the dense Milky Way near the galactic centre.
INSTANTIATE_TEST_SUITE_P(
    RealSky, FieldSizes,
    ::testing::Values(Field{"half_degree", 268.25, -34.75, 0.5, "500_1000,1000_2000", 0.0},
                      Field{"two_degrees", 83.8, -5.4, 2.0, "500_1000,1000_2000,2000_4000", 0.0},
                      Field{"ten_degrees", 150.0, 30.0, 10.0, "4000_8000,8000_16000", 0.0},
                      Field{"thirty_degrees", 250.0, -40.0, 30.0, "8000_16000,16000_32000", 0.01},
                      Field{"sixty_degrees", 30.0, 50.0, 60.0, "16000_32000,32000_64000", 0.02}),
    [](const ::testing::TestParamInfo<Field>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesquin
