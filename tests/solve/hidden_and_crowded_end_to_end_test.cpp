// End to end on fields that are partly hidden or crowded, one table of cases solved by the
// real program. Each case renders the stars of a sky its catalogue holds at a known
// pointing, which must solve hinted and blind, and fields that must not solve: random
// positions, or another sky's stars, in the same place. Each refused field names the guard
// that refuses it, and the run must show that guard at work: verification scored at least
// one hypothesis, or the search looked image quads up and none led to a hypothesis worth
// scoring (the lookups, the scale and position tests), or, where the case allows it, the
// star count stopped the run before any search.
//
// - occlusion: the open half of a 10-degree field whose other half is foreground.
// - clutter: lit foliage gives a hundred detections in one corner, the open sky about
//   thirty stars. Over the whole image the chance of a match within 10 px is then too high
//   for the open sky's stars to score; counted again within 2 px after the hypothesis's own
//   correction, they solve it.
// - clumps: a crowded field against a catalogue that holds clumps of entries (close pairs,
//   blends, bad cluster entries), from a rendered FITS image; a dozen stars of a sky the
//   catalogue does not hold, pointed among the clumps, do not solve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/catalogue_cache.h"
#include "tests/support/catalogue_clumps.h"
#include "tests/support/programs.h"
#include "tests/support/report_values.h"
#include "tests/support/run_program.h"
#include "tests/support/sky_distance.h"
#include "tests/support/temp_dir.h"
#include "tools/render/sky_simulator.h"

namespace vesquin {
namespace {

using render::ImageStar;
using render::Pointing;
using render::SkyStar;

// An input of the program: a star list of the square image, or a rendered FITS image.
struct Input {
    std::string name;
    std::vector<ImageStar> stars;
    bool fits = false;
};

// What refuses a field: verification's binomial score, or the steps before it (no code
// lookup answers, or the scale and position tests turn every hit away).
enum class Guard { verification, before_verification };

// A field that must not solve, the scale hints it is tried with (0: blind), the guard that
// refuses it, and whether fewer than 10 detected stars may end the run before the search
// (code 2).
struct Refused {
    Input input;
    std::vector<double> hints;
    Guard guard = Guard::verification;
    bool may_stop_at_star_count = false;
};

struct Case {
    const char* name = "";
    Pointing pointing;
    std::vector<SkyStar> catalogue_sky;  // what the catalogue holds
    Input truth;                         // must solve, hinted and blind
    double hint = 0.0;                   // the scale hint of the hinted runs
    double centre_limit_arcsec = 0.0;    // the solved centre's largest error
    double rotation_limit_deg = 180.0;
    std::vector<Refused> refused;
};

Pointing square(double ra, double dec, double scale, double rotation, int parity, int side) {
    Pointing p;
    p.ra_deg = ra;
    p.dec_deg = dec;
    p.scale_arcsec_px = scale;
    p.rotation_deg = rotation;
    p.parity = parity;
    p.width = side;
    p.height = side;
    return p;
}

// Random positions where `allowed` holds, `count` of them, from a fixed seed.
std::vector<ImageStar> random_positions(std::uint32_t seed, double x_max, int side, std::size_t count,
                                        const std::function<bool(double, double)>& allowed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> ux(1.0, x_max);
    std::uniform_real_distribution<double> uy(1.0, side - 1.0);
    std::vector<ImageStar> stars;
    while (stars.size() < count) {
        const double x = ux(rng), y = uy(rng);
        if (allowed(x, y)) stars.push_back({x, y, 8.0});
    }
    return stars;
}

// The occlusion case: the brightest stars left of the image's middle; the right half is
// foreground. 36 is what detection finds beside a lit roof at 72"/px.
Case occlusion() {
    constexpr int kSide = 507;
    constexpr std::size_t kListed = 36;
    Case c;
    c.name = "occlusion";
    c.pointing = square(60.1, 60.5, 72.5, 93.0, -1, kSide);
    const Pointing& p = c.pointing;
    auto open_half = [&](const std::vector<ImageStar>& stars) {
        std::vector<ImageStar> kept;
        for (const ImageStar& s : stars)
            if (s.x < kSide / 2.0 && kept.size() < kListed) kept.push_back(s);
        return kept;
    };
    c.catalogue_sky = render::random_sky(808, p.ra_deg, p.dec_deg, 9, 16);
    const std::vector<ImageStar> all = render::project_stars(c.catalogue_sky, p);
    EXPECT_GT(all.size(), 1000u);
    c.truth = {"open half", open_half(all)};
    c.hint = 75.0;
    c.centre_limit_arcsec = p.scale_arcsec_px;
    const std::vector<ImageStar> noise =
        random_positions(5, kSide / 2.0, kSide, kListed, [](double, double) { return true; });
    const std::vector<SkyStar> other = render::random_sky(909, p.ra_deg, p.dec_deg, 9, 16);
    c.refused = {{{"noise over the open half", noise}, {75.0, 0.0}, Guard::before_verification},
                 {{"foreign sky's open half", open_half(render::project_stars(other, p))}, {75.0, 0.0},
                  Guard::verification}};
    return c;
}

// The clutter case: the open sky's brightest stars, each measured to 0.3 px, with foliage
// detections interleaved through the list (three for each star, as bright as they come).
Case clutter() {
    constexpr int kSide = 512;
    constexpr std::size_t kOpenStars = 30;
    constexpr std::size_t kClutter = 95;
    Case c;
    c.name = "clutter";
    c.pointing = square(268.4, -8.3, 71.5, -71.0, -1, kSide);
    const Pointing& p = c.pointing;
    auto in_foliage = [](double x, double y) { return x > 0.55 * kSide && y > 0.45 * kSide; };
    auto with_clutter = [](const std::vector<ImageStar>& open, std::uint32_t seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> fx(0.55 * kSide, kSide - 1.0);
        std::uniform_real_distribution<double> fy(0.45 * kSide, kSide - 1.0);
        std::normal_distribution<double> error(0.0, 0.3);
        std::vector<ImageStar> list;
        std::size_t clutter = 0;
        for (const ImageStar& s : open) {
            for (int i = 0; i < 3 && clutter < kClutter; ++i, ++clutter) list.push_back({fx(rng), fy(rng), 8.0});
            list.push_back({s.x + error(rng), s.y + error(rng), s.mag});
        }
        for (; clutter < kClutter; ++clutter) list.push_back({fx(rng), fy(rng), 8.0});
        return list;
    };
    auto open_sky = [&](const std::vector<ImageStar>& stars) {
        std::vector<ImageStar> kept;
        for (const ImageStar& s : stars)
            if (!in_foliage(s.x, s.y) && kept.size() < kOpenStars) kept.push_back(s);
        return kept;
    };
    c.catalogue_sky = render::random_sky(818, p.ra_deg, p.dec_deg, 9, 16);
    c.truth = {"open sky", with_clutter(open_sky(render::project_stars(c.catalogue_sky, p)), 3)};
    c.hint = 70.0;
    c.centre_limit_arcsec = p.scale_arcsec_px;
    const std::vector<ImageStar> noise =
        random_positions(11, kSide - 1.0, kSide, kOpenStars, [&](double x, double y) { return !in_foliage(x, y); });
    const std::vector<SkyStar> other = render::random_sky(919, p.ra_deg, p.dec_deg, 9, 16);
    c.refused = {{{"noise beside the foliage", with_clutter(noise, 3)}, {70.0, 0.0}, Guard::before_verification},
                 {{"foreign sky beside the foliage", with_clutter(open_sky(render::project_stars(other, p)), 3)},
                  {70.0, 0.0},
                  Guard::before_verification}};
    return c;
}

// The clumps case: 40 clumps of 50 entries within 6" of a star, in a 300-per-square-degree sky.
Case clumps() {
    Case c;
    c.name = "clumps";
    c.pointing = square(150.1, 30.1, 8.0, -25.0, -1, 0);
    c.pointing.width = 1024;
    c.pointing.height = 768;
    const Pointing& p = c.pointing;
    const std::vector<SkyStar> sky = render::random_sky(106, 150, 30, 3, 300);
    c.catalogue_sky = sky;
    test::add_catalogue_clumps(c.catalogue_sky, 40, 50, 6.0, 8);
    const std::vector<ImageStar> stars = render::project_stars(sky, p);
    EXPECT_GT(stars.size(), 1000u);
    c.truth = {"crowded", stars, true};
    c.hint = 8.4;
    c.centre_limit_arcsec = 1.0;
    c.rotation_limit_deg = 0.05;
    const std::vector<SkyStar> foreign = render::random_sky(997, 150.1, 30.1, 3, 3);
    c.refused = {{{"sparse foreign field", render::project_stars(foreign, p), true}, {0.0}, Guard::before_verification,
                  true}};
    return c;
}

// Runs the program on the input with the hint (0: blind).
test::ProgramResult solve(const Input& input, const Pointing& p, const std::string& catalogue, double hint,
                          const test::TempDir& dir) {
    std::vector<std::string> args;
    if (input.fits) {
        const std::string path = dir.file(input.name + ".fits");
        EXPECT_TRUE(render::render_fits(path, input.stars, p)) << path;
        args = {"--fits", path};
    } else {
        const std::string path = dir.file(input.name + ".txt");
        EXPECT_TRUE(render::write_star_list(path, input.stars)) << path;
        args = {"--stars", path, "--size", std::to_string(p.width), std::to_string(p.height)};
    }
    args.insert(args.end(), {"-d", catalogue, "--epoch", "2026"});
    if (hint > 0) args.insert(args.end(), {"--scale", std::to_string(hint)});
    return test::run_program(VESQUIN_EXE, args);
}

std::string value(const test::Report& r, const char* key) { return r.count(key) ? r.at(key) : "-"; }

TEST(HiddenAndCrowdedEndToEnd, TrueFieldsSolveAndNoiseOrAForeignSkyInTheirPlaceDoNot) {
    if (test::kCatalogueBuilder == nullptr) GTEST_SKIP() << "the catalogue builder is not built";
    for (const Case& c : {occlusion(), clutter(), clumps()}) {
        SCOPED_TRACE(c.name);
        const Pointing& p = c.pointing;
        const std::string catalogue = test::cached_catalogue(test::kCatalogueBuilder, c.catalogue_sky);
        test::TempDir dir;

        for (const double hint : {c.hint, 0.0}) {
            const std::string what = c.truth.name + (hint > 0 ? ", hinted" : ", blind");
            const test::ProgramResult run = solve(c.truth, p, catalogue, hint, dir);
            const test::Report r = test::parse_report(run.out);
            const double centre = test::separation_arcsec(test::report_number(r, "ra"), test::report_number(r, "dec"),
                                                          p.ra_deg, p.dec_deg);
            const double rotation =
                std::fabs(std::fmod(test::report_number(r, "rot") - p.rotation_deg + 540.0, 360.0) - 180.0);
            std::printf("%s, %s: exit %d, stars %s, centre %.3f\", rotation %.5f deg, kmatch %s of %s, log10p %s\n",
                        c.name, what.c_str(), run.exit_code, value(r, "stars").c_str(), centre, rotation,
                        value(r, "kmatch").c_str(), value(r, "nverify").c_str(), value(r, "log10p").c_str());
            EXPECT_EQ(run.exit_code, 0) << what << "\n" << run.out << run.err;
            EXPECT_LT(centre, c.centre_limit_arcsec) << what;
            EXPECT_LT(rotation, c.rotation_limit_deg) << what;
            EXPECT_EQ(test::report_number(r, "parity"), p.parity) << what;
        }

        for (const Refused& refused : c.refused) {
            for (const double hint : refused.hints) {
                const std::string what = refused.input.name + (hint > 0 ? ", hinted" : ", blind");
                const test::ProgramResult run = solve(refused.input, p, catalogue, hint, dir);
                const test::Report r = test::parse_report(run.out);
                std::printf("%s, %s: exit %d, stars %s, hits %s, verified %s, best rejected %s\n", c.name,
                            what.c_str(), run.exit_code, value(r, "stars").c_str(), value(r, "hits").c_str(),
                            value(r, "verified").c_str(), value(r, "best_rejected").c_str());
                if (refused.may_stop_at_star_count && run.exit_code == 2) {
                    // The star count ended the run before any search: no report, and no usage
                    // error (the other code 2) on standard error.
                    EXPECT_EQ(run.out, "") << what;
                    EXPECT_EQ(run.err, "") << what;
                    continue;
                }
                EXPECT_EQ(run.exit_code, 1) << what << "\n" << run.out << run.err;
                EXPECT_EQ(test::report_number(r, "ok"), 0.0) << what;
                if (refused.guard == Guard::verification) {
                    // Verification scored hypotheses and refused them all.
                    EXPECT_GE(test::report_number(r, "verified"), 1.0) << what << "\n" << run.out;
                } else {
                    // The search ran: image quads were looked up.
                    EXPECT_GE(test::report_number(r, "quads_tried"), 1.0) << what << "\n" << run.out;
                }
            }
        }
    }
}

}  // namespace
}  // namespace vesquin
