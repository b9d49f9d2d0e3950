// The sensitive pass on real camera frames, judged against astrometry.net's image2xy: it finds
// the frame's brightest sources, and what it finds beyond them are sources too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "app/bayer_mosaic.h"
#include "detect/binning.h"
#include "detect/sensitive_pass.h"
#include "fits/fits_image.h"
#include "tests/support/real_frames.h"

namespace vesquin {
namespace {

constexpr double kMinRecall = 0.8;     // of image2xy's 50 brightest sources
constexpr double kMaxSpurious = 0.10;  // share of the list with no image2xy source at the same depth

// Frames whose lit foreground gives image2xy bright sources that are no stars (a building's
// lights, foliage): recall there counts only the sources that are catalogue stars.
const std::set<std::string> kLitForeground = {"cedar_roof", "cedar_tree"};
// Lit foliage: its leaves are point-like blobs of light to any detector; image2xy lists some, we
// find others. They are no stars, and the solver's verification tells them apart.
const std::set<std::string> kFoliage = {"cedar_tree"};

TEST(RealDetection, SensitivePassFindsTheBrightSourcesAndLittleElse) {
    namespace fs = std::filesystem;
    const std::string real = VESQUIN_SHARED_REAL;
    const std::string catalogue = std::string(VESQUIN_SHARED_DATA) + "/stars.csv.gz";
    if (!fs::exists(real + "/manifest.csv") || !fs::exists(catalogue)) GTEST_SKIP() << "no real frames or star list";
    if (!test::have_astropy() || !test::have_image2xy()) GTEST_SKIP() << "astropy or image2xy is missing";

    for (const test::RealFrame& frame : test::read_real_manifest(real)) {
        const std::string image = real + "/" + frame.name + ".fits";
        const FitsImage source = read_fits_image(image);
        // As the driver does: a colour mosaic is detected on whole 2 x 2 cells.
        const int factor = detection_factor(is_bayer_mosaic(source.cards), 1);
        StarList stars = detect_faint_stars(bin_image(source, factor), 3000);
        const double half = (factor - 1) / 2.0;
        for (std::size_t i = 0; i < stars.size(); ++i) {
            stars.x[i] = stars.x[i] * factor + half;
            stars.y[i] = stars.y[i] * factor + half;
        }
        auto f = test::judge_detections(image, real + "/" + frame.name + ".wcs", catalogue, stars.x, stars.y);
        ASSERT_FALSE(f.empty()) << frame.name << ": the yardstick did not run";
        std::printf("%-22s %4zu stars: recall %.2f (of catalogue stars %.2f), no source at 8 sigma %.2f, at 5 sigma %.2f\n",
                    frame.name.c_str(), stars.size(), f["recall50"], f["recall50_catalogue"], f["spurious"],
                    f["spurious_same_depth"]);
        const bool lit = kLitForeground.count(frame.name) > 0;
        EXPECT_GE(lit ? f["recall50_catalogue"] : f["recall50"], kMinRecall) << frame.name;
        if (kFoliage.count(frame.name) == 0) {
            EXPECT_LE(f["spurious_same_depth"], kMaxSpurious) << frame.name;
        }
    }
}

}  // namespace
}  // namespace vesquin
