// End to end against a catalogue that holds clumps of entries (close pairs, blends, bad
// cluster entries): the real program solves a rendered crowded field hinted and blind, and
// finds no solution for a sparse field of another sky claimed to lie among the clumps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/catalogue_clumps.h"
#include "tests/support/fits_writer.h"
#include "tests/support/programs.h"
#include "tests/support/report_values.h"
#include "tests/support/run_program.h"
#include "tests/support/sky_distance.h"
#include "tests/support/sky_simulator.h"

namespace vesquin {
namespace {

TEST(ClumpEndToEnd, CrowdedFieldSolvesAndASparseForeignFieldDoesNot) {
    if (test::kCatalogueBuilder == nullptr) GTEST_SKIP() << "the catalogue builder is not built";
    const std::vector<test::SkyStar> sky = test::random_sky(106, 150, 30, 3, 300);
    std::vector<test::SkyStar> listed = sky;
    test::add_catalogue_clumps(listed, 40, 50, 6.0, 8);
    const std::string catalogue = test::cached_catalogue(test::kCatalogueBuilder, listed);
    test::TempDir dir;

    test::Pointing p;
    p.ra_deg = 150.1;
    p.dec_deg = 30.1;
    p.scale_arcsec_px = 8.0;
    p.rotation_deg = -25.0;
    p.parity = -1;
    const std::string crowded = dir.file("crowded.fits");
    const std::vector<test::ImageStar> stars = test::project_stars(sky, p);
    ASSERT_GT(stars.size(), 1000u);
    ASSERT_TRUE(test::render_fits(crowded, stars, p));
    for (const std::vector<std::string>& hint : {std::vector<std::string>{"--scale", "8.4"}, std::vector<std::string>{}}) {
        std::vector<std::string> args = {"--fits", crowded, "-d", catalogue, "--epoch", "2026"};
        args.insert(args.end(), hint.begin(), hint.end());
        const test::ProgramResult run = test::run_program(VESQUIN_EXE, args);
        const auto r = test::parse_report(run.out);
        const double centre = test::separation_deg(test::report_number(r, "ra"), test::report_number(r, "dec"), p.ra_deg, p.dec_deg) * 3600;
        const double rot = std::fabs(std::fmod(test::report_number(r, "rot") - p.rotation_deg + 540.0, 360.0) - 180.0);
        const char* what = hint.empty() ? "crowded, blind" : "crowded, hinted";
        std::printf("%s: exit %d, stars %s, centre %.3f\", rotation %.5f deg, kmatch %s of %s\n", what, run.exit_code,
                    r.count("stars") ? r.at("stars").c_str() : "-", centre, rot,
                    r.count("kmatch") ? r.at("kmatch").c_str() : "-", r.count("nverify") ? r.at("nverify").c_str() : "-");
        EXPECT_EQ(run.exit_code, 0) << what << "\n" << run.out << run.err;
        EXPECT_LT(centre, 1.0) << what;
        EXPECT_LT(rot, 0.05) << what;
        EXPECT_EQ(test::report_number(r, "parity"), p.parity) << what;
    }

    // A dozen stars of a sky the catalogue does not hold, pointed among the clumps.
    const std::vector<test::SkyStar> foreign = test::random_sky(997, 150.1, 30.1, 3, 3);
    const std::string sparse = dir.file("sparse.fits");
    ASSERT_TRUE(test::render_fits(sparse, test::project_stars(foreign, p), p));
    const test::ProgramResult run = test::run_program(VESQUIN_EXE, {"--fits", sparse, "-d", catalogue, "--epoch", "2026"});
    // Fewer than 10 detected stars end with code 2; never a solution.
    EXPECT_TRUE(run.exit_code == 1 || run.exit_code == 2) << run.exit_code << "\n" << run.out;
    const auto r = test::parse_report(run.out);
    std::printf("sparse foreign field, blind: exit %d, stars %s, verified %s, best rejected %s\n", run.exit_code,
                r.count("stars") ? r.at("stars").c_str() : "-", r.count("verified") ? r.at("verified").c_str() : "-",
                r.count("best_rejected") ? r.at("best_rejected").c_str() : "-");
}

}  // namespace
}  // namespace vesquin
