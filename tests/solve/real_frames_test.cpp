// End to end on real photographs: the program solves each frame of the table with a scale
// hint 10 % low, 10 % high and blind, against a catalogue built from a shared star list,
// and every solution lies within 1 px of the frame's reference solution over a
// grid of pixels (compared on the sky through astropy).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/real_frames.h"
#include "tests/support/run_program.h"

namespace vesquin {
namespace {

// The frames that must solve every way, with the catalogue each is solved against: the
// whole-sky list to V 10.5 for the wide fields; a sub-degree telescope field holds too few
// of its stars, so it takes the deep list (V 12.5), built for a 15-degree cap about the
// field to keep the test short. The rest of the set solves too, but lies beyond 1 px of
// references whose second-order distortion does not describe a lens's barrel term in the
// corners, or which reach into parts that foreground hides (a roof, foliage).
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

#ifdef VESQUIN_CATALOGUE_EXE
const char* const kBuilder = VESQUIN_CATALOGUE_EXE;
#else
const char* const kBuilder = nullptr;
#endif

#if defined(VESQUIN_SANITIZED_BUILD) || defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr double kMaxOffsetPx = 1.0;

TEST(RealFrames, SolveHintedAndBlindWithinOnePixelOfTheReference) {
    namespace fs = std::filesystem;
    const std::string real = VESQUIN_SHARED_REAL;
    const std::string data = VESQUIN_SHARED_DATA;
    if (kSanitized) GTEST_SKIP() << "a whole-sky catalogue build is too slow under the sanitizers";
    if (kBuilder == nullptr) GTEST_SKIP() << "the catalogue builder is not built";
    if (!fs::exists(real + "/manifest.csv")) GTEST_SKIP() << real << " holds no real frames";
    for (const MustSolve& m : kMustSolve) {
        if (!fs::exists(data + "/" + m.star_list)) GTEST_SKIP() << data << "/" << m.star_list << " is missing";
    }
    if (!test::have_astropy()) GTEST_SKIP() << "/usr/bin/python3 has no astropy to read the reference solutions";

    const std::vector<test::RealFrame> frames = test::read_real_manifest(real);
    for (const MustSolve& must : kMustSolve) {
        const char* name = must.name;
        const std::string catalogue =
            test::cached_star_list_catalogue(kBuilder, data + "/" + must.star_list, must.build_args);
        const test::RealFrame* frame = nullptr;
        for (const test::RealFrame& f : frames) {
            if (f.name == name) frame = &f;
        }
        ASSERT_NE(frame, nullptr) << name << " is not in the manifest";
        const std::string image = real + "/" + name + ".fits";
        const std::string epoch = test::image_epoch(image);
        struct Mode {
            const char* what;
            double scale_factor;  // 0: blind
        };
        for (const Mode mode : {Mode{"hint -10 %", 0.9}, Mode{"hint +10 %", 1.1}, Mode{"blind", 0.0}}) {
            std::vector<std::string> args = {"--fits", image, "-d", catalogue};
            if (!epoch.empty()) args.insert(args.end(), {"--epoch", epoch});
            if (mode.scale_factor > 0) {
                args.insert(args.end(), {"--scale", std::to_string(frame->scale_arcsec_px * mode.scale_factor)});
            }
            const test::ProgramResult run = test::run_program(VESQUIN_EXE, args);
            const double offset = test::offset_from_reference_px(run.out, real + "/" + name + ".wcs", frame->width,
                                                                 frame->height);
            std::printf("%-22s %-11s exit %d, %.3f px from the reference\n", name, mode.what, run.exit_code, offset);
            EXPECT_EQ(run.exit_code, 0) << name << " " << mode.what << "\n" << run.err;
            EXPECT_LT(offset, kMaxOffsetPx) << name << " " << mode.what << "\n" << run.out;
        }
    }
}

}  // namespace
}  // namespace vesquin
