// End to end on real photographs: the program solves each frame of the set with a scale
// hint 10 % low, 10 % high and blind, against a catalogue built from a shared star list.
// Where the reference solution holds over the whole frame, every solution lies within 1 px of
// it over a grid of pixels (compared on the sky through astropy); elsewhere an independent
// look at the sky judges both alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/real_frames.h"
#include "tests/support/run_program.h"

namespace vesquin {
namespace {

// The frames that must solve every way, with the catalogue each is solved against: the
// whole-sky list to V 10.5 for the wide fields; a sub-degree telescope field holds too few
// of its stars, so it takes the deep list (V 12.5), built for a 15-degree cap about the
// field to keep the test short.
struct MustSolve {
    const char* name;
    const char* star_list;                // in VESQUIN_SHARED_DATA
    std::vector<std::string> build_args;  // of the catalogue builder, beyond input and output
};
const MustSolve kMustSolve[] = {
    {"tetra3_alt40_azi135", "stars.csv.gz", {}},
    {"tetra3_alt40_azi45", "stars.csv.gz", {}},
    {"cedar_test_5mp_e50ms", "stars.csv.gz", {}},
    {"mlnoga_m42", "stars.csv.gz", {}},
    {"seestar_ngc7023_10s", "stars_deep.csv.gz", {"--region", "315.4", "68.1", "15"}},
};

constexpr double kMaxOffsetPx = 1.0;

// Skips the test without the real frames, the given star lists (in VESQUIN_SHARED_DATA), the
// builder or astropy, and under the sanitizers.
void skip_without_real_frames(const std::vector<std::string>& star_lists) {
    namespace fs = std::filesystem;
    if (test::kSanitizedBuild) GTEST_SKIP() << "a whole-sky catalogue build is too slow under the sanitizers";
    if (test::kCatalogueBuilder == nullptr) GTEST_SKIP() << "the catalogue builder is not built";
    if (!fs::exists(std::string(VESQUIN_SHARED_REAL) + "/manifest.csv")) GTEST_SKIP() << "no real frames";
    for (const std::string& list : star_lists) {
        if (!fs::exists(std::string(VESQUIN_SHARED_DATA) + "/" + list)) GTEST_SKIP() << list << " is missing";
    }
    if (!test::have_astropy()) GTEST_SKIP() << "/usr/bin/python3 has no astropy to read the reference solutions";
}

struct Mode {
    const char* what;
    double scale_factor;  // 0: blind
};
const Mode kModes[] = {{"hint -10 %", 0.9}, {"hint +10 %", 1.1}, {"blind", 0.0}};

test::ProgramResult solve_frame(const std::string& image, const std::string& catalogue, const std::string& epoch,
                                const test::RealFrame& frame, const Mode& mode) {
    // Without the header's hints, so that "blind" stays blind on a frame whose header has them.
    std::vector<std::string> args = {"--fits", image, "-d", catalogue, "--no-header-hints"};
    if (!epoch.empty()) args.insert(args.end(), {"--epoch", epoch});
    if (mode.scale_factor > 0) args.insert(args.end(), {"--scale", std::to_string(frame.scale_arcsec_px * mode.scale_factor)});
    return test::run_program(VESQUIN_EXE, args);
}

const test::RealFrame& find_frame(const std::vector<test::RealFrame>& frames, const std::string& name) {
    for (const test::RealFrame& f : frames) {
        if (f.name == name) return f;
    }
    throw std::runtime_error(name + " is not in the manifest");
}

TEST(RealFrames, SolveHintedAndBlindWithinOnePixelOfTheReference) {
    const std::string real = VESQUIN_SHARED_REAL;
    const std::string data = VESQUIN_SHARED_DATA;
    std::vector<std::string> star_lists;
    for (const MustSolve& m : kMustSolve) star_lists.push_back(m.star_list);
    skip_without_real_frames(star_lists);
    if (IsSkipped()) return;

    const std::vector<test::RealFrame> frames = test::read_real_manifest(real);
    for (const MustSolve& must : kMustSolve) {
        const char* name = must.name;
        const std::string catalogue =
            test::cached_star_list_catalogue(test::kCatalogueBuilder, data + "/" + must.star_list, must.build_args);
        const test::RealFrame& frame = find_frame(frames, name);
        const std::string image = real + "/" + name + ".fits";
        const std::string epoch = test::image_epoch(image);
        for (const Mode& mode : kModes) {
            const test::ProgramResult run = solve_frame(image, catalogue, epoch, frame, mode);
            const double offset = test::offset_from_reference_px(run.out, real + "/" + name + ".wcs", frame.width,
                                                                 frame.height);
            std::printf("%-22s %-11s exit %d, %.3f px from the reference\n", name, mode.what, run.exit_code, offset);
            EXPECT_EQ(run.exit_code, 0) << name << " " << mode.what << "\n" << run.err;
            EXPECT_LT(offset, kMaxOffsetPx) << name << " " << mode.what << "\n" << run.out;
        }
    }
}

// The rest of the set. Their references are second-order fits that reach where the frame shows
// no star: lens corners whose barrel term they cannot hold, and the parts a lit roof or foliage
// hides; there they differ from our solutions by 1-8 px. So both are judged alike instead, on
// the sky: image2xy's sources placed through each, counted within 1 px of a star of the deep
// list (V 12.5, deeper than the catalogue solved against). Every solution must place at least
// 90 % as many as the reference does.
const char* const kAlsoSolve[] = {"tetra3_alt40_azi-45", "tetra3_alt60_azi-135", "tetra3_alt60_azi-45",
                                  "tetra3_alt60_azi135", "cedar_crappy",         "cedar_roof",
                                  "cedar_tree",          "cedar_test2_e50ms"};
constexpr double kShareOfReference = 0.9;
// The frames without DATE-OBS were taken in 2019-2023; at 30"/px and coarser, a few years of
// proper motion move hardly any star by a tenth of a pixel.
constexpr double kEpochWithoutDate = 2020.0;

TEST(RealFrames, RestOfTheSetSolvesAndPlacesStarsAsWellAsTheReference) {
    const std::string real = VESQUIN_SHARED_REAL;
    const std::string data = VESQUIN_SHARED_DATA;
    skip_without_real_frames({"stars.csv.gz", "stars_deep.csv.gz"});
    if (IsSkipped()) return;
    if (!test::have_image2xy()) GTEST_SKIP() << "image2xy (astrometry.net) is not installed";

    const std::vector<test::RealFrame> frames = test::read_real_manifest(real);
    const std::string catalogue = test::cached_star_list_catalogue(test::kCatalogueBuilder, data + "/stars.csv.gz");
    for (const char* name : kAlsoSolve) {
        const test::RealFrame& frame = find_frame(frames, name);
        const std::string image = real + "/" + name + ".fits";
        const std::string epoch = test::image_epoch(image);
        std::vector<std::string> reports;
        for (const Mode& mode : kModes) {
            const test::ProgramResult run = solve_frame(image, catalogue, epoch, frame, mode);
            EXPECT_EQ(run.exit_code, 0) << name << " " << mode.what << "\n" << run.err;
            reports.push_back(run.out);
        }
        const test::SkyCounts counts =
            test::sources_on_stars(image, real + "/" + name + ".wcs", data + "/stars_deep.csv.gz",
                                   epoch.empty() ? kEpochWithoutDate : std::stod(epoch), reports);
        ASSERT_EQ(counts.reports.size(), reports.size()) << name << ": the sky check did not run";
        ASSERT_GE(counts.reference, 20) << name << ": too few sources on stars to judge by";
        for (std::size_t i = 0; i < reports.size(); ++i) {
            std::printf("%-22s %-11s %d image2xy sources on stars (reference %d)\n", name, kModes[i].what,
                        counts.reports[i], counts.reference);
            EXPECT_GE(counts.reports[i], kShareOfReference * counts.reference) << name << " " << kModes[i].what
                                                                              << "\n" << reports[i];
        }
    }
}

}  // namespace
}  // namespace vesquin
