// Real photographs as a user shares them: stretched for display into 8 bits and saved as JPEG at
// quality 75. The program reads the picture, finds the stars through the compression and
// solves blind within a pixel of the frame's reference solution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fits/fits_image.h"
#include "tests/formats/picture_writers.h"
#include "tools/render/fits_writer.h"
#include "tests/support/programs.h"
#include "tests/support/real_frames.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

// The display stretch of an image editor: black at the 5th percentile, white at the 99.95th,
// an inverse hyperbolic sine between (faint light lifted, bright light compressed); 0-255.
test::Plane display_stretch(const FitsImage& image) {
    test::Plane plane;
    plane.width = image.width;
    plane.height = image.height;
    for (std::int64_t i = 0; i < image.pixels.plane_pixels; ++i) plane.values.push_back(image.pixels.pixel_value(i));
    std::vector<float> sorted = plane.values;
    std::sort(sorted.begin(), sorted.end());
    const double black = sorted[sorted.size() / 20];
    const double white = sorted[static_cast<std::size_t>(0.9995 * static_cast<double>(sorted.size() - 1))];
    for (float& v : plane.values) {
        const double t = std::clamp((v - black) / (white - black), 0.0, 1.0);
        v = static_cast<float>(255.0 * std::asinh(10.0 * t) / std::asinh(10.0));
    }
    return plane;
}

unsigned char as_level(float v) { return static_cast<unsigned char>(std::clamp(std::lround(v), 0L, 255L)); }

TEST(RealJpeg, StretchedAndCompressedFramesSolveBlindWithinAPixel) {
    namespace fs = std::filesystem;
    const std::string real = VESQUIN_SHARED_REAL;
    const std::string star_list = std::string(VESQUIN_SHARED_DATA) + "/stars.csv.gz";
    if (test::kSanitizedBuild) GTEST_SKIP() << "a whole-sky catalogue build is too slow under the sanitizers";
    if (test::kCatalogueBuilder == nullptr) GTEST_SKIP() << "the catalogue builder is not built";
    if (!fs::exists(real + "/manifest.csv") || !fs::exists(star_list)) GTEST_SKIP() << "no real frames or star list";
    if (!test::have_astropy()) GTEST_SKIP() << "/usr/bin/python3 has no astropy to read the reference solutions";

    const std::string catalogue = test::cached_star_list_catalogue(test::kCatalogueBuilder, star_list);
    test::TempDir dir;
    // A 16-bit star-tracker frame, an 8-bit camera frame, a colour stack over a nebula.
    for (const char* name : {"tetra3_alt40_azi135", "cedar_test_5mp_e50ms", "mlnoga_m42"}) {
        const FitsImage image = read_fits_image(real + "/" + name + ".fits");
        // Rows in the FITS order, so that the picture's pixels are the frame's (seen mirrored).
        const std::string picture = dir.file(std::string(name) + ".jpg");
        ASSERT_TRUE(test::write_jpeg(picture, display_stretch(image), false, 75, as_level)) << name;
        const test::ProgramResult run = test::run_program(VESQUIN_EXE, {"--fits", picture, "-d", catalogue});
        const double offset =
            test::offset_from_reference_px(run.out, real + "/" + name + ".wcs", image.width, image.height);
        std::printf("%-22s exit %d, %.3f px from the reference\n", name, run.exit_code, offset);
        EXPECT_EQ(run.exit_code, 0) << name << "\n" << run.err;
        EXPECT_LT(offset, 1.0) << name << "\n" << run.out;
    }
}

}  // namespace
}  // namespace vesquin
