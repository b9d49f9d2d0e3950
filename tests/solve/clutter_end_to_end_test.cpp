// End to end on a field whose detections crowd one corner: lit foliage gives a hundred
// detections there, the open sky about thirty stars. Over the whole image the chance of
// a match within 10 px is then too high for the open sky's stars to score; counted again
// within 2 px after the hypothesis's own correction, they solve it, hinted and blind. The
// same clutter beside random positions, or beside another sky's stars, does not.
#include <gtest/gtest.h>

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

constexpr int kSide = 512;
constexpr std::size_t kOpenStars = 30;
constexpr std::size_t kClutter = 95;

test::Pointing tree_pointing() {
    test::Pointing p;
    p.ra_deg = 268.4;
    p.dec_deg = -8.3;
    p.scale_arcsec_px = 71.5;
    p.rotation_deg = -71.0;
    p.parity = -1;
    p.width = kSide;
    p.height = kSide;
    return p;
}

bool in_foliage(double x, double y) { return x > 0.55 * kSide && y > 0.45 * kSide; }

// The open sky's brightest stars, each measured to 0.3 px, with foliage detections
// interleaved through the list (three for each star, as bright as they come).
std::vector<test::ImageStar> with_clutter(const std::vector<test::ImageStar>& open, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> fx(0.55 * kSide, kSide - 1.0);
    std::uniform_real_distribution<double> fy(0.45 * kSide, kSide - 1.0);
    std::normal_distribution<double> error(0.0, 0.3);
    std::vector<test::ImageStar> list;
    std::size_t clutter = 0;
    for (const test::ImageStar& s : open) {
        for (int i = 0; i < 3 && clutter < kClutter; ++i, ++clutter) list.push_back({fx(rng), fy(rng), 8.0});
        list.push_back({s.x + error(rng), s.y + error(rng), s.mag});
    }
    for (; clutter < kClutter; ++clutter) list.push_back({fx(rng), fy(rng), 8.0});
    return list;
}

std::vector<test::ImageStar> open_sky(const std::vector<test::ImageStar>& stars) {
    std::vector<test::ImageStar> kept;
    for (const test::ImageStar& s : stars)
        if (!in_foliage(s.x, s.y) && kept.size() < kOpenStars) kept.push_back(s);
    return kept;
}

TEST(ClutterEndToEnd, OpenSkyBesideDenseForegroundSolvesAndNoiseOrAForeignSkyDoesNot) {
    if (test::kCatalogueBuilder == nullptr) GTEST_SKIP() << "the catalogue builder is not built";
    const test::Pointing p = tree_pointing();
    const std::vector<test::SkyStar> sky = test::random_sky(818, p.ra_deg, p.dec_deg, 9, 16);
    const std::string catalogue = test::cached_catalogue(test::kCatalogueBuilder, sky);
    test::TempDir dir;

    const std::string tree = dir.file("tree.txt");
    ASSERT_TRUE(test::write_star_list(tree, with_clutter(open_sky(test::project_stars(sky, p)), 3)));
    for (const bool hinted : {true, false}) {
        const test::ProgramResult run = test::solve_star_list(tree, catalogue, kSide, hinted ? 70.0 : 0.0);
        test::expect_solved_at(run, p, std::string("open sky, ") + (hinted ? "hinted" : "blind"));
    }

    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(1.0, kSide - 1.0);
    std::vector<test::ImageStar> random;
    while (random.size() < kOpenStars) {
        const double x = u(rng), y = u(rng);
        if (!in_foliage(x, y)) random.push_back({x, y, 8.0});
    }
    const std::vector<test::SkyStar> other = test::random_sky(919, p.ra_deg, p.dec_deg, 9, 16);
    const std::vector<test::ImageStar> foreign = open_sky(test::project_stars(other, p));
    for (const auto& [name, open] : {std::pair{"noise", random}, std::pair{"foreign sky", foreign}}) {
        const std::string list = dir.file(std::string(name) == "noise" ? "noise.txt" : "foreign.txt");
        ASSERT_TRUE(test::write_star_list(list, with_clutter(open, 3)));
        for (const bool hinted : {true, false}) {
            const test::ProgramResult run = test::solve_star_list(list, catalogue, kSide, hinted ? 70.0 : 0.0);
            test::expect_unsolved(run, std::string(name) + (hinted ? ", hinted" : ", blind"));
        }
    }
}

}  // namespace
}  // namespace vesquin
