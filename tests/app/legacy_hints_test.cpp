// Hints of a legacy run: output base, binning factor, scale hint, search area, epoch and
// their messages.
#include "app/legacy_hints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/run_options.h"
#include "tools/render/fits_writer.h"

namespace vesquin {
namespace {

using render::card;

// Only the last extension of the file name is dropped, in any letter case: a.b.fit keeps a.b. A
// name without a dot, or whose only dot leads it (as .hidden), stays whole. The dot of ./ in
// ./x.FTS is not taken for an extension.
TEST(LegacyHints, DefaultOutputBase) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"m31.fits", "m31"},         {"/data/night/m31.fits", "/data/night/m31"},
        {"dir/a.b.fit", "dir/a.b"},  {"noextension", "noextension"},
        {"dir/.hidden", "dir/.hidden"}, {"./x.FTS", "./x"},
    };
    for (const auto& [file, base] : cases) EXPECT_EQ(default_output_base(file), base) << file;
}

// The binning factor steps with the height: 1 up to 3071 rows, 2 from 3072, 3 at 5120, and 4 at
// 9000 and still at 20000.
TEST(LegacyHints, AutomaticBinningFromHeight) {
    const std::vector<std::pair<int, int>> cases = {{1, 1},    {500, 1},  {1024, 1}, {3071, 1},
                                                    {3072, 2}, {5120, 3}, {9000, 4}, {20000, 4}};
    for (const auto& [height, bin] : cases) EXPECT_EQ(automatic_binning(height), bin) << height;
}

// Each case is one call of build_legacy_hints and what it should give. An area of radius 180 is
// the whole sky, and its centre is not compared.
struct HintCase {
    std::string name;
    RunOptions options;
    FitsHeader header;
    int height;
    double scale;          // expected scale hint, arcsec/px (0: none)
    SkyHint area;          // expected area
    double epoch;
    int bin;
};

// Only the image name is set, so every other option keeps its default.
RunOptions legacy_options() {
    RunOptions options;
    options.file = "m31.fits";
    return options;
}

// Takes the options by value and returns a changed copy. In the cases, NaN for ra_hours or spd
// leaves that coordinate unset.
RunOptions with(RunOptions options, double fov, double radius, double ra_hours, double spd) {
    options.fov = fov;
    options.radius = radius;
    options.ra_hours = ra_hours;
    options.spd = spd;
    return options;
}

std::vector<HintCase> hint_cases() {
    // From these optics the scale hint is 3.76 · 206.265 / 530 ≈ 1.4633"/px.
    const FitsHeader optics = {card("XPIXSZ", "3.76"), card("FOCALLEN", "530")};
    const FitsHeader pointing = {card("RA", "10.5"), card("DEC", "-30.25"), card("DATE-OBS", "'2024-07-02'")};
    // A radius of 180 degrees is the whole sky.
    const double whole = 180.0;
    RunOptions scale2 = legacy_options();
    scale2.scale_hint = 2.0;
    RunOptions bad_scale = legacy_options();
    // An infinite --scale gives no scale hint (0), not an infinite one.
    bad_scale.scale_hint = INFINITY;
    RunOptions z3 = legacy_options();
    z3.downsample = 3;
    RunOptions epoch_option = legacy_options();
    epoch_option.epoch = 2000.5;
    const double nan = NAN;
    // 2024-07-02T00:00 is JD 2460493.5; the Julian epoch counts from J2000 (JD 2451545).
    const double date_obs_epoch = 2000.0 + (2460493.5 - 2451545.0) / 365.25;
    // fov 1.2 deg over 3000 rows gives 4320"/3000 = 1.44"/px, and the fov wins over the optics.
    // -ra 5.5 h gives 82.5 deg and -spd 112.3 gives Dec 22.3. RA 25 h wraps to 15 deg and -1 h to
    // 345. With only one of -ra and -spd, the header's RA and DEC are used. A Dec past the pole,
    // an infinite RA or a NaN radius give the whole sky. The epoch comes from DATE-OBS, else
    // 2026.0. -z 3 sets the binning even at 500 rows.
    return {
        {"fov", with(legacy_options(), 1.2, 180, nan, nan), {}, 3000, 1.44, {0, 0, whole}, 2026.0, 1},
        {"fov wins over the header", with(legacy_options(), 1.2, 180, nan, nan), optics, 3000, 1.44, {0, 0, whole},
         2026.0, 1},
        {"XPIXSZ and FOCALLEN", legacy_options(), optics, 3000, 3.76 * 206.265 / 530, {0, 0, whole}, 2026.0, 1},
        {"FOCALLEN 0", legacy_options(), {card("XPIXSZ", "3.76"), card("FOCALLEN", "0")}, 3000, 0, {0, 0, whole},
         2026.0, 1},
        {"XPIXSZ text", scale2, {card("XPIXSZ", "'big'"), card("FOCALLEN", "530")}, 3000, 2.0, {0, 0, whole}, 2026.0,
         1},
        {"--scale stays", scale2, {}, 3000, 2.0, {0, 0, whole}, 2026.0, 1},
        {"--scale infinite", bad_scale, {}, 3000, 0, {0, 0, whole}, 2026.0, 1},
        {"absurd fov falls back to the header", with(legacy_options(), 1e9, 180, nan, nan), optics, 3000,
         3.76 * 206.265 / 530, {0, 0, whole}, 2026.0, 1},
        {"absurd optics", legacy_options(), {card("XPIXSZ", "1E300"), card("FOCALLEN", "1E-300")}, 3000, 0,
         {0, 0, whole}, 2026.0, 1},
        {"position from -ra and -spd", with(legacy_options(), 0, 5, 5.5, 112.3), pointing, 3000, 0,
         {82.5, 112.3 - 90.0, 5}, date_obs_epoch, 1},
        {"only -ra: header position", with(legacy_options(), 0, 5, 5.5, nan), pointing, 3000, 0, {10.5, -30.25, 5},
         date_obs_epoch, 1},
        {"no position at all", with(legacy_options(), 0, 5, nan, nan), {}, 3000, 0, {0, 0, whole}, 2026.0, 1},
        {"radius 180 ignores the position", with(legacy_options(), 0, 180, 5.5, 112.3), pointing, 3000, 0,
         {0, 0, whole}, date_obs_epoch, 1},
        {"RA beyond 24 h", with(legacy_options(), 0, 10, 25, 90), {}, 3000, 0, {15, 0, 10}, 2026.0, 1},
        {"negative RA", with(legacy_options(), 0, 10, -1, 90), {}, 3000, 0, {345, 0, 10}, 2026.0, 1},
        {"Dec beyond the pole", with(legacy_options(), 0, 10, 1, 180.5), pointing, 3000, 0, {0, 0, whole}, date_obs_epoch, 1},
        {"infinite RA", with(legacy_options(), 0, 10, INFINITY, 90), {}, 3000, 0, {0, 0, whole}, 2026.0, 1},
        {"header Dec beyond the pole", with(legacy_options(), 0, 10, nan, nan),
         {card("RA", "10"), card("DEC", "95")}, 3000, 0, {0, 0, whole}, 2026.0, 1},
        {"NaN radius", with(legacy_options(), 0, nan, 5.5, 112.3), {}, 3000, 0, {0, 0, whole}, 2026.0, 1},
        {"--epoch", epoch_option, {}, 3000, 0, {0, 0, whole}, 2000.5, 1},
        {"-z 3", z3, {}, 500, 0, {0, 0, whole}, 2026.0, 3},
        {"automatic binning", legacy_options(), {}, 5120, 0, {0, 0, whole}, 2026.0, 3},
    };
}

// The hints as the command line asks for them.
LegacyHints hints_of(const RunOptions& o, const FitsHeader& header, int width, int height, MessageLog& log) {
    // The file, field of view, position, radius and -z reach build_legacy_hints as one aggregate;
    // the scale hint and epoch go as separate arguments.
    const LegacyHintSources sources{o.file, o.fov, o.ra_hours, o.spd, o.radius, o.downsample};
    return build_legacy_hints(sources, o.scale_hint, o.epoch, header, width, height, log);
}

// The width is 4000 in every case, so the expected fov scales and binning follow from each case's
// height.
TEST(LegacyHints, ScaleAreaEpochAndBinning) {
    for (const auto& c : hint_cases()) {
        MessageLog log;
        const LegacyHints hints = hints_of(c.options, c.header, 4000, c.height, log);
        EXPECT_NEAR(hints.scale_hint, c.scale, 1e-12) << c.name;
        EXPECT_EQ(hints.area.radius_deg, c.area.radius_deg) << c.name;
        // Below 180 degrees the centre matters and is compared; the whole sky has none.
        if (c.area.radius_deg < 180.0) {
            EXPECT_NEAR(hints.area.ra_deg, c.area.ra_deg, 1e-12) << c.name;
            EXPECT_NEAR(hints.area.dec_deg, c.area.dec_deg, 1e-12) << c.name;
        }
        EXPECT_NEAR(hints.epoch, c.epoch, 1e-9) << c.name;
        EXPECT_EQ(hints.bin, c.bin) << c.name;
    }
}

// With height 3000, fov 1.2 gives 1.44"/px, and -spd 112.3 gives Dec 22.3. The log must end with
// the image, scale, area and epoch lines, after the banner.
TEST(LegacyHints, BannerAndHintMessages) {
    MessageLog log;
    hints_of(with(legacy_options(), 1.2, 5, 5.5, 112.3), {}, 4500, 3000, log);
    const std::string expected_tail =
        "Image: m31.fits, 4500x3000\n"
        "Scale hint: 1.440000\"/px\n"
        "Search area: 5.000000 deg around RA 82.500000 Dec 22.300000\n"
        "Epoch: 2026.000\n";
    ASSERT_GE(log.text.size(), expected_tail.size());
    EXPECT_EQ(log.text.substr(log.text.size() - expected_tail.size()), expected_tail);
    EXPECT_NE(log.text.find("Torvane"), std::string::npos) << log.text;  // the banner's first line

    MessageLog blind;
    // With no fov, scale or position, the hints are blind and cover the whole sky.
    hints_of(legacy_options(), {}, 100, 100, blind);
    EXPECT_NE(blind.text.find("Scale hint: none (blind)\nSearch area: whole sky\nEpoch: 2026.000\n"),
              std::string::npos)
        << blind.text;
}

}  // namespace
}  // namespace vesquin
