// End to end: the real program on images rendered from a random sky whose catalogue the
// builder tool made; every report is checked against the pointing the image was made at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/legacy_summary.h"
#include "tools/render/fits_writer.h"
#include "tests/support/programs.h"
#include "tests/support/report_values.h"
#include "tests/support/run_program.h"
#include "tools/render/sky_simulator.h"
#include "tests/support/temp_dir.h"
#include "tests/support/catalogue_cache.h"
#include "tests/support/sky_distance.h"

namespace vesquin {
namespace {

using render::Pointing;
using test::separation_arcsec;

// Per-run error figures: the centre offset in arcseconds, the relative scale error, and the
// rotation error in degrees folded into [0, 180].
struct Errors {
    double centre_arcsec;
    double scale_rel;
    double rot_deg;
};

// The solved pointing against the truth: within 1 arcsec, 0.1 % and 0.05 degrees.
Errors expect_solved(const test::ProgramResult& run, const Pointing& p, const std::string& what) {
    // Reads the report printed on standard output.
    const test::Report r = test::parse_report(run.out);
    EXPECT_EQ(run.exit_code, 0) << what << "\n" << run.out << run.err;
    // When the report has no "ok" key the comparison is against an empty string, so the check
    // fails without the throw that at() would raise.
    EXPECT_EQ(r.count("ok") ? r.at("ok") : "", "1") << what;
    // The rotation term folds the difference into [0, 180]: a report of 10 against a truth of 350
    // gives 10 - 350 + 540 = 200, fmod 360 = 200, minus 180 = 20; 359.9 against -0.1 gives 900,
    // fmod 360 = 180, minus 180 = 0. The scale term is relative: 8.008 against 8 gives 0.001.
    const Errors e{separation_arcsec(test::report_number(r, "ra"), test::report_number(r, "dec"), p.ra_deg, p.dec_deg),
                   std::fabs(test::report_number(r, "scale") / p.scale_arcsec_px - 1),
                   std::fabs(std::fmod(test::report_number(r, "rot") - p.rotation_deg + 540.0, 360.0) - 180.0)};
    // Keys that may be missing print as "-", so this diagnostic line never throws on an incomplete
    // report.
    std::printf("%-28s centre %.4f\", scale %.2e, rotation %.5f deg, matched %s, rms %s\", t_total %s s\n",
                what.c_str(), e.centre_arcsec, e.scale_rel, e.rot_deg, r.count("matched") ? r.at("matched").c_str() : "-",
                r.count("rms") ? r.at("rms").c_str() : "-", r.count("t_total") ? r.at("t_total").c_str() : "-");
    EXPECT_LT(e.centre_arcsec, 1.0) << what;
    EXPECT_LT(e.scale_rel, 1e-3) << what;
    EXPECT_LT(e.rot_deg, 0.05) << what;
    // A mirrored truth (parity -1) must be reported as parity -1 too.
    EXPECT_EQ(test::report_number(r, "parity"), p.parity) << what;
    return e;
}

// Each test gets the shared test sky, a catalogue folder built from it, and a fresh temporary
// directory for images and star lists.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // With no builder there is no catalogue to solve against, so the whole fixture skips.
        if (test::kCatalogueBuilder == nullptr) GTEST_SKIP() << "the catalogue builder is not built";
        sky = render::test_sky();
        catalogue = test::cached_catalogue(test::kCatalogueBuilder, sky);
    }
    // Defaults to 8 arcsec per pixel on 1024 x 768 pixels, a field of about 2.28 by 1.71 degrees.
    static Pointing pointing(double ra, double dec, double rot, int parity, double scale = 8.0) {
        Pointing p;
        p.ra_deg = ra;
        p.dec_deg = dec;
        p.scale_arcsec_px = scale;
        p.rotation_deg = rot;
        p.parity = parity;
        p.width = 1024;
        p.height = 768;
        return p;
    }
    // Renders the pointing from the test sky (or the given stars) and returns the path.
    std::string image(const Pointing& p, const std::string& name, const std::vector<render::SkyStar>* stars = nullptr) {
        const std::string path = dir.file(name);
        // EXPECT rather than ASSERT, so the path is still returned and the solve that follows
        // reports its own failure.
        EXPECT_TRUE(render::render_fits(path, render::project_stars(stars ? *stars : sky, p), p));
        return path;
    }
    test::ProgramResult solve(const std::vector<std::string>& extra) {
        // The catalogue folder and the epoch 2026 go first in every run; tests add only the input
        // and hints.
        std::vector<std::string> args = {"-d", catalogue, "--epoch", "2026"};
        args.insert(args.end(), extra.begin(), extra.end());
        return test::run_program(VESQUIN_EXE, args);
    }
    std::vector<render::SkyStar> sky;
    std::string catalogue;
    test::TempDir dir;
};

TEST_F(EndToEnd, HintedSolvesOfBothParitiesAcrossRaZeroAndNearThePole) {
    struct Case {
        const char* name;
        Pointing p;
    };
    const Case cases[] = {
        {"hinted, not mirrored", pointing(150.3, 30.2, 30, 1)},
        {"hinted, mirrored", pointing(149.6, 29.5, -120, -1)},
        {"hinted, across ra 0", pointing(0.1, 10.4, 75, 1)},
        {"hinted, 1.2 deg from pole", pointing(200, 88.8, 10, -1)},
    };
    for (const Case& c : cases) {
        // substr(8, 6) skips "hinted, " and keeps six characters, giving the distinct names "not
        // mi", "mirror", "across" and "1.2 de".
        const std::string path = image(c.p, std::string(c.name).substr(8, 6) + ".fits");
        // The scale hint of 8.3 is 3.75 % above the true 8 arcsec per pixel.
        expect_solved(solve({"--fits", path, "--scale", "8.3"}), c.p, c.name);
    }
}

TEST_F(EndToEnd, BlindSolveThroughTheScaleSweep) {
    // 9 arcsec per pixel, with no hint, so the program must find the scale itself.
    const Pointing p = pointing(150.8, 29.0, 200, 1, 9.0);
    const test::ProgramResult run = solve({"--fits", image(p, "blind.fits")});
    expect_solved(run, p, "blind");
    const test::Report r = test::parse_report(run.out);
    EXPECT_GT(test::report_number(r, "guesses"), 0);
    // The accepted guess lies within 11 % of the truth; for example a guess of 8.2 gives 9 / 8.2 -
    // 1 = 0.098. The extra 1e-6 allows for the guess being printed rounded.
    EXPECT_LE(std::fabs(9.0 / test::report_number(r, "guess") - 1), 0.11 + 1e-6);
}

TEST_F(EndToEnd, ScaleHintFortyPercentOffIsRecoveredBySweep) {
    const Pointing p = pointing(0.4, 9.6, -35, -1);
    // A hint of 4.8 against the true 8: 8 / 4.8 is about 1.67, so the hint sits 40 % below the
    // truth.
    const test::ProgramResult run = solve({"--fits", image(p, "off.fits"), "--scale", "4.8"});
    expect_solved(run, p, "hint 40 % off");
    const test::Report r = test::parse_report(run.out);
    EXPECT_GT(test::report_number(r, "guess"), 0.0);
    EXPECT_LE(std::fabs(8.0 / test::report_number(r, "guess") - 1), 0.11 + 1e-6);
}

TEST_F(EndToEnd, BinnedSolveWithFullResolutionRefitAndDistortion) {
    Pointing p = pointing(150.1, 30.6, 95, 1);
    p.radial_k = 0.002;  // about 2 px at the corners
    const test::ProgramResult run = solve({"--fits", image(p, "bin2.fits"), "--scale", "8", "--bin", "2"});
    expect_solved(run, p, "bin 2, refit, distortion");
    const test::Report r = test::parse_report(run.out);
    // at() throws if the key is absent, which gtest reports as a failure of this test.
    EXPECT_EQ(r.at("bin"), "2");
    EXPECT_GT(test::report_number(r, "t_refit"), 0.0);
    EXPECT_LT(test::report_number(r, "rms"), 0.5);  // arcsec: the cubic takes up the distortion
}

TEST_F(EndToEnd, StarListInput) {
    const Pointing p = pointing(149.2, 30.9, 140, -1);
    const std::string list = dir.file("stars.txt");
    // ASSERT, because without the list file the run below has nothing to read.
    ASSERT_TRUE(render::write_star_list(list, render::project_stars(sky, p)));
    // A star list carries no image dimensions, so --size supplies them.
    const test::ProgramResult run = solve({"--stars", list, "--size", "1024", "768", "--scale", "7.5"});
    expect_solved(run, p, "star list");
    // No detection runs on a star list, so its time must print as zero to four decimals.
    EXPECT_EQ(test::parse_report(run.out).at("t_detect"), "0.0000");
}

TEST_F(EndToEnd, NoFalseSolutionForNoiseOrAnUncoveredSky) {
    const Pointing p = pointing(250, -40, 0, 1);
    // The image is rendered from these stars instead of the test sky the catalogue was built from.
    const std::vector<render::SkyStar> elsewhere = render::random_sky(999, 250, -40, 3, 25);
    // An empty star list, so the rendered image holds no stars.
    const std::vector<render::SkyStar> none;
    struct Case {
        const char* name;
        std::string path;
        std::vector<std::string> hint;
        bool by_verification;  // else refused before verification
    };
    const Case cases[] = {
        {"uncovered sky, hinted", image(p, "uncovered.fits", &elsewhere), {"--scale", "8"}, true},
        {"uncovered sky, blind", image(p, "uncovered.fits", &elsewhere), {}, true},
        {"noise only", image(p, "noise.fits", &none), {"--scale", "8"}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--fits", c.path};
        args.insert(args.end(), c.hint.begin(), c.hint.end());
        const test::ProgramResult run = solve(args);
        const test::Report r = test::parse_report(run.out);
        // Noise may leave fewer than 10 stars (code 2: no report, and no usage error on
        // standard error); never a solution. The uncovered sky is refused by verification,
        // which scored hypotheses; noise before it, though its image quads were looked up.
        EXPECT_TRUE(run.exit_code == 1 || run.exit_code == 2) << c.name << ": " << run.exit_code << "\n" << run.out;
        if (run.exit_code == 1) {
            EXPECT_EQ(r.at("ok"), "0") << c.name;
            // The counter that must be nonzero depends on where the case is expected to be
            // refused: verified hypotheses, or quads looked up.
            EXPECT_GE(test::report_number(r, c.by_verification ? "verified" : "quads_tried"), 1.0)
                << c.name << "\n" << run.out;
        } else {
            EXPECT_EQ(run.out, "") << c.name;
            EXPECT_EQ(run.err, "") << c.name;
        }
        // Missing keys read as "-" so the summary line below never throws.
        auto get = [&](const char* key) { return r.count(key) ? r.at(key) : std::string("-"); };
        std::printf("%-28s exit %d, stars %s, quads %s, hits %s, verified %s, best rejected %s, guesses %s\n", c.name,
                    run.exit_code, get("stars").c_str(), get("quads_tried").c_str(), get("hits").c_str(),
                    get("verified").c_str(), get("best_rejected").c_str(), get("guesses").c_str());
    }
}

// A legacy run's summary line against the truth at the centre pixel ((W-1)/2, (H-1)/2).
void expect_legacy_solved(const test::ProgramResult& run, const Pointing& p, const std::string& what) {
    EXPECT_EQ(run.exit_code, 0) << what << "\n" << run.out << run.err;
    // Pulls the solution out of the legacy summary text; found is false when no summary line was
    // printed.
    const test::LegacySolution solved = test::legacy_solution(run.out);
    ASSERT_TRUE(solved.found) << what << "\n" << run.out;
    const double ra = solved.ra, dec = solved.dec, scale = solved.scale, rot = solved.rot;
    double true_ra = 0;
    double true_dec = 0;
    // The truth is taken at the centre pixel, (1023 / 2, 767 / 2) = (511.5, 383.5) for this image
    // size.
    render::pixel_to_sky(p, (p.width - 1) / 2.0, (p.height - 1) / 2.0, true_ra, true_dec);
    const double centre = separation_arcsec(ra, dec, true_ra, true_dec);
    // Same folding as in expect_solved: the smallest angle between reported and true rotation.
    const double rot_error = std::fabs(std::fmod(rot - p.rotation_deg + 540.0, 360.0) - 180.0);
    std::printf("%-28s centre %.4f\", scale %.2e, rotation %.3f deg (printed to 4 and 2 decimals)\n", what.c_str(),
                centre, std::fabs(scale / p.scale_arcsec_px - 1), rot_error);
    EXPECT_LT(centre, 1.0) << what;
    EXPECT_LT(std::fabs(scale / p.scale_arcsec_px - 1), 1e-3) << what;
    EXPECT_LT(rot_error, 0.05) << what;
    // The legacy output gives a mirrored flag instead of a parity, so parity -1 must match
    // mirrored.
    EXPECT_EQ(solved.mirrored, p.parity < 0) << what;
}

TEST_F(EndToEnd, LegacyRunsWithAPositionBuildTheLocalIndex) {
    // A second catalogue from the same sky, built with the --no-quads option.
    const std::string no_quads = test::cached_catalogue(test::kCatalogueBuilder, sky, {"--no-quads"});
    const Pointing p = pointing(0.2, 10.3, 250, -1);
    const std::string path = image(p, "legacy.fits");
    char ra_hours[32];
    char spd[32];
    // 359 degrees as hours is 23.933333; the truth is at RA 0.2, so the hint lies on the other
    // side of RA 0.
    std::snprintf(ra_hours, sizeof ra_hours, "%.6f", 359.0 / 15);  // 1.3 degrees away, across ra 0
    // The hint goes in as a south polar distance, dec + 90: 100 for dec 10, while the truth is
    // 10.3.
    std::snprintf(spd, sizeof spd, "%.6f", 10.0 + 90);
    struct Case {
        const char* name;
        std::string folder;
        std::vector<std::string> extra;
    };
    const Case cases[] = {
        {"legacy, --local", catalogue, {"--local"}},
        {"legacy, no quad file", no_quads, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-f", path, "-ra", ra_hours, "-spd", spd, "-r", "5", "-fov", "1.75",
                                         "-d", c.folder};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const test::ProgramResult run = test::run_program(VESQUIN_EXE, args);
        expect_legacy_solved(run, p, c.name);
        // Both cases must report building quads locally around the hint: one asks for it with
        // --local, the other's folder has no quad file.
        EXPECT_NE(run.out.find("Quads built from stars.bin within 3 deg of the hint"), std::string::npos) << run.out;
    }
}

}  // namespace
}  // namespace vesquin
