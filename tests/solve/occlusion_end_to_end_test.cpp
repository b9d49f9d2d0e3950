// End to end on a sky half hidden by foreground: the brightest stars of the open half of
// a rendered 10-degree field solve, hinted and blind; random positions over the same half,
// and the open half of a sky the catalogue does not hold, do not.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "tests/support/fits_writer.h"
#include "tests/support/programs.h"
#include "tests/support/report_values.h"
#include "tests/support/run_program.h"
#include "tests/support/sky_distance.h"
#include "tests/support/sky_simulator.h"
#include "tests/support/star_list_checks.h"

namespace vesquin {
namespace {

constexpr int kSide = 507;
constexpr std::size_t kListed = 36;  // what detection finds beside a lit roof at 72"/px

test::Pointing roof_pointing() {
    test::Pointing p;
    p.ra_deg = 60.1;
    p.dec_deg = 60.5;
    p.scale_arcsec_px = 72.5;
    p.rotation_deg = 93.0;
    p.parity = -1;
    p.width = kSide;
    p.height = kSide;
    return p;
}

// The brightest stars left of the image's middle: the right half is foreground.
std::vector<test::ImageStar> open_half(const std::vector<test::ImageStar>& stars) {
    std::vector<test::ImageStar> kept;
    for (const test::ImageStar& s : stars)
        if (s.x < kSide / 2.0 && kept.size() < kListed) kept.push_back(s);
    return kept;
}

TEST(OcclusionEndToEnd, OpenHalfSolvesAndNoiseOrAForeignSkyOverTheSameHalfDoesNot) {
    if (test::kCatalogueBuilder == nullptr) GTEST_SKIP() << "the catalogue builder is not built";
    const test::Pointing p = roof_pointing();
    const std::vector<test::SkyStar> sky = test::random_sky(808, p.ra_deg, p.dec_deg, 9, 16);
    const std::string catalogue = test::cached_catalogue(test::kCatalogueBuilder, sky);
    test::TempDir dir;

    const std::vector<test::ImageStar> all = test::project_stars(sky, p);
    ASSERT_GT(all.size(), 1000u);
    const std::string roof = dir.file("roof.txt");
    ASSERT_TRUE(test::write_star_list(roof, open_half(all)));
    for (const bool hinted : {true, false}) {
        const test::ProgramResult run = test::solve_star_list(roof, catalogue, kSide, hinted ? 75.0 : 0.0);
        test::expect_solved_at(run, p, std::string("open half, ") + (hinted ? "hinted" : "blind"));
    }

    // Random positions over the open half, and the open half of another sky.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> ux(1.0, kSide / 2.0);
    std::uniform_real_distribution<double> uy(1.0, kSide - 1.0);
    std::vector<test::ImageStar> noise;
    for (std::size_t i = 0; i < kListed; ++i) noise.push_back({ux(rng), uy(rng), 8.0});
    const std::vector<test::SkyStar> other = test::random_sky(909, p.ra_deg, p.dec_deg, 9, 16);
    const std::vector<test::ImageStar> foreign = open_half(test::project_stars(other, p));
    for (const auto& [name, stars] : {std::pair{"noise", noise}, std::pair{"foreign sky", foreign}}) {
        const std::string list = dir.file(std::string(name) == "noise" ? "noise.txt" : "foreign.txt");
        ASSERT_TRUE(test::write_star_list(list, stars));
        for (const bool hinted : {true, false}) {
            const test::ProgramResult run = test::solve_star_list(list, catalogue, kSide, hinted ? 75.0 : 0.0);
            test::expect_unsolved(run, std::string(name) + (hinted ? ", hinted" : ", blind"));
        }
    }
}

}  // namespace
}  // namespace vesquin
