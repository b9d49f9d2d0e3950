// The native command line's hints on real photographs: the header's hints solve without
// options, a wrong position still gives the right answer, --timeout stops a blind search,
// and image2xy's centroid table solves in place of the image.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/render/fits_writer.h"
#include "tests/support/programs.h"
#include "tests/support/real_frames.h"
#include "tests/support/report_values.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

constexpr double kMaxOffsetPx = 1.0;

// The whole-sky catalogue to V 10.5, or "" after skipping the test.
std::string whole_sky_catalogue() {
    namespace fs = std::filesystem;
    const std::string list = std::string(VESQUIN_SHARED_DATA) + "/stars.csv.gz";
    if (test::kSanitizedBuild || test::kCatalogueBuilder == nullptr || !test::have_astropy() ||
        !fs::exists(std::string(VESQUIN_SHARED_REAL) + "/manifest.csv") || !fs::exists(list))
        return "";
    return test::cached_star_list_catalogue(test::kCatalogueBuilder, list);
}

std::string frame_path(const std::string& name, const char* extension) {
    return std::string(VESQUIN_SHARED_REAL) + "/" + name + extension;
}

std::string value_of(const std::string& report, const std::string& key) { return test::parse_report(report)[key]; }

TEST(RealHints, TheHeaderHintsSolveWithoutOptions) {
    namespace fs = std::filesystem;
    const std::string deep = std::string(VESQUIN_SHARED_DATA) + "/stars_deep.csv.gz";
    if (whole_sky_catalogue().empty() || !fs::exists(deep)) GTEST_SKIP() << "no real frames, builder or astropy";
    const std::string catalogue =
        test::cached_star_list_catalogue(test::kCatalogueBuilder, deep, {"--region", "315.4", "68.1", "15"});
    const std::string name = "seestar_ngc7023_10s";  // RA, DEC, XPIXSZ, FOCALLEN, a WCS and DATE-OBS
    const test::ProgramResult run = test::run_program(VESQUIN_EXE, {"--fits", frame_path(name, ".fits"), "-d", catalogue});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(value_of(run.out, "hint_position"), "header");
    EXPECT_EQ(value_of(run.out, "hint_scale"), "header");
    EXPECT_EQ(value_of(run.out, "hint_epoch"), "header");
    EXPECT_EQ(value_of(run.out, "fallback"), "0");
    EXPECT_LT(test::offset_from_reference_px(run.out, frame_path(name, ".wcs"), 1080, 1920), kMaxOffsetPx);
    // Switched off: the report is the plain one, without the hint keys.
    const test::ProgramResult plain =
        test::run_program(VESQUIN_EXE, {"--fits", frame_path(name, ".fits"), "-d", catalogue, "--no-header-hints"});
    EXPECT_EQ(plain.exit_code, 0);
    EXPECT_EQ(plain.out.find("hint_"), std::string::npos) << plain.out;
}

TEST(RealHints, AWrongPositionCostsTimeNotTheAnswer) {
    const std::string catalogue = whole_sky_catalogue();
    if (catalogue.empty()) GTEST_SKIP() << "no real frames, builder or astropy";
    const std::string name = "tetra3_alt40_azi45";  // at RA 355.2, Dec +58.2
    const std::vector<std::string> wrong = {"--fits", frame_path(name, ".fits"), "-d", catalogue,
                                            "--ra",   "100",                     "--dec", "-30", "--radius", "5"};
    const test::ProgramResult run = test::run_program(VESQUIN_EXE, wrong);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(value_of(run.out, "hint_position"), "option");
    EXPECT_EQ(value_of(run.out, "fallback"), "1");
    EXPECT_LT(test::offset_from_reference_px(run.out, frame_path(name, ".wcs"), 1024, 768), kMaxOffsetPx);
    // Told not to fall back, the hinted search ran (quads tried) and found nothing.
    std::vector<std::string> strict = wrong;
    strict.push_back("--no-fallback");
    const test::ProgramResult none = test::run_program(VESQUIN_EXE, strict);
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(value_of(none.out, "ok"), "0");
    EXPECT_GT(std::stoi(value_of(none.out, "quads_tried")), 0);
    EXPECT_EQ(value_of(none.out, "fallback"), "0");
    // The right position in sexagesimal hours, with the scale: solved without the fallback.
    const test::ProgramResult right = test::run_program(
        VESQUIN_EXE, {"--fits", frame_path(name, ".fits"), "-d", catalogue, "--ra", "23:40:49", "--dec", "+58:09:09",
                      "--radius", "5", "--scale-low", "35", "--scale-high", "45"});
    EXPECT_EQ(right.exit_code, 0);
    EXPECT_EQ(value_of(right.out, "fallback"), "0");
    EXPECT_LT(test::offset_from_reference_px(right.out, frame_path(name, ".wcs"), 1024, 768), kMaxOffsetPx);
}

TEST(RealHints, TimeoutStopsABlindSearchCleanly) {
    const std::string catalogue = whole_sky_catalogue();
    if (catalogue.empty()) GTEST_SKIP() << "no real frames, builder or astropy";
    // The wrong parity never solves, so the whole blind search would run (seconds).
    test::TempDir dir;
    const double timeout = 0.3;
    const auto start = std::chrono::steady_clock::now();
    const test::ProgramResult run = test::run_program(
        VESQUIN_EXE, {"--fits", frame_path("tetra3_alt40_azi45", ".fits"), "-d", catalogue, "--parity", "mirrored",
                      "--timeout", std::to_string(timeout), "--stars-out", dir.file("stars.csv"), "--json",
                      dir.file("r.json")});
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("--timeout %.1f: the run took %.2f s (overshoot %.2f s, process start included)\n", timeout, elapsed,
                elapsed - timeout);
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("Timed out after ", 0), 0u) << run.err;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 0);  // nothing half-done
    // Generous: the deadline is checked every 64 quads and between trial scales.
    EXPECT_LT(elapsed, timeout + 5.0);
}

TEST(RealHints, Image2xyTableSolvesInPlaceOfTheImage) {
    const std::string catalogue = whole_sky_catalogue();
    if (catalogue.empty()) GTEST_SKIP() << "no real frames, builder or astropy";
    const std::string image2xy = "/usr/bin/image2xy";  // Debian's astrometry.net
    if (!std::filesystem::exists(image2xy)) GTEST_SKIP() << "image2xy (astrometry.net) is not installed";
    test::TempDir dir;
    const std::string name = "tetra3_alt40_azi45";
    const test::ProgramResult xy =
        test::run_program(image2xy, {"-O", "-o", dir.file("frame.xy"), frame_path(name, ".fits")});
    ASSERT_EQ(xy.exit_code, 0) << xy.err;
    // No --size: IMAGEW and IMAGEH of the table give it.
    const test::ProgramResult run = test::run_program(VESQUIN_EXE, {"--stars", dir.file("frame.xy"), "-d", catalogue});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(value_of(run.out, "nx"), "1024");
    EXPECT_EQ(value_of(run.out, "ny"), "768");
    EXPECT_LT(test::offset_from_reference_px(run.out, frame_path(name, ".wcs"), 1024, 768), kMaxOffsetPx);
}

}  // namespace
}  // namespace vesquin
