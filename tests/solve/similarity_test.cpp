/*
 * Tests fit_similarity against apply_similarity in three cases: recovering a known similarity with
 * and without a mirror, a least-squares fit over noisy points, and the non-finite result left by
 * sky points that all coincide.
 */
#include "solve/similarity.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vesquin {
namespace {

TEST(FitSimilarity, RecoversAKnownSimilarityForBothParities) {
    const Point2 sky[5] = {{0, 0}, {1500, 20}, {700, -300}, {400, 250}, {-800, 900}};
    // Scale 0.4 at a rotation of 0.7 radian, with a translation that has fractional parts.
    const Similarity truth{{0.4 * std::cos(0.7), 0.4 * std::sin(0.7)}, {2000.5, -1300.25}};
    for (const bool mirrored : {false, true}) {
        Point2 image[5];
        for (int k = 0; k < 5; ++k) {
            const Point2 w = apply_similarity(truth, sky[k]);
            // The mirrored case negates y after applying the truth, so the fit, told the parity,
            // must give back the same truth.
            image[k] = {w.x, mirrored ? -w.y : w.y};
        }
        const Similarity fit = fit_similarity(sky, image, 5, mirrored);
        // Relative 1e-12 on a (|a| = 0.4), 1e-9 px on t.
        EXPECT_NEAR(fit.a.x, truth.a.x, 1e-12) << "mirrored " << mirrored;
        EXPECT_NEAR(fit.a.y, truth.a.y, 1e-12) << "mirrored " << mirrored;
        EXPECT_NEAR(fit.t.x, truth.t.x, 1e-9) << "mirrored " << mirrored;
        EXPECT_NEAR(fit.t.y, truth.t.y, 1e-9) << "mirrored " << mirrored;
    }
}

TEST(FitSimilarity, LeastSquaresOverNoisyPoints) {
    // Symmetric noise on four points of a square: the fit is the noise-free one.
    const Point2 sky[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    // The x errors are -0.1, +0.1, -0.1, +0.1 against sky x of -1, 1, 1, -1, so their products sum
    // to zero and leave a = (2, 0).
    const Point2 image[4] = {{-2.1, -2}, {2.1, -2}, {1.9, 2}, {-1.9, 2}};
    const Similarity fit = fit_similarity(sky, image, 4, false);
    EXPECT_NEAR(fit.a.x, 2.0, 1e-12);
    EXPECT_NEAR(fit.a.y, 0.0, 1e-12);
    EXPECT_NEAR(fit.t.x, 0.0, 1e-12);
    EXPECT_NEAR(fit.t.y, 0.0, 1e-12);
}

TEST(FitSimilarity, CoincidentSkyPointsGiveNonFiniteResult) {
    // Points with no spread cannot fix a scale or rotation, so the test only requires that a is
    // not finite.
    const Point2 sky[4] = {{3, 3}, {3, 3}, {3, 3}, {3, 3}};
    const Point2 image[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    const Similarity fit = fit_similarity(sky, image, 4, false);
    EXPECT_FALSE(std::isfinite(fit.a.x) && std::isfinite(fit.a.y));
}

}  // namespace
}  // namespace vesquin
