/*
 * Measures each source with a fixed circular aperture and a median sky annulus, both centred on
 * its position rounded to the nearest pixel, and returns flux and background in the StarList's
 * order.
 */
#include "app/solve_field/source_photometry.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/median.h"

namespace vesquin {

namespace {

// The disc r² ≤ 9 holds 29 pixels when wholly inside the image; pixels with 9 < r² < 36 count in
// neither the disc nor the annulus.
constexpr int kAperture = 3;  // px: the core of a star of the usual 1-3 px width
constexpr int kAnnulusIn = 6;
constexpr int kAnnulusOut = 9;

}  // namespace

SourceFluxes measure_sources(const FitsImage& image, const StarList& stars) {
    SourceFluxes out;
    // Reused for every source, so its storage is allocated once rather than per star.
    std::vector<float> ring;
    for (std::size_t i = 0; i < stars.size(); ++i) {
        const int cx = static_cast<int>(std::lround(stars.x[i]));
        const int cy = static_cast<int>(std::lround(stars.y[i]));
        double sum = 0.0;
        int count = 0;
        ring.clear();
        for (int dy = -kAnnulusOut; dy <= kAnnulusOut; ++dy) {
            for (int dx = -kAnnulusOut; dx <= kAnnulusOut; ++dx) {
                const int x = cx + dx, y = cy + dy;
                if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
                const int r2 = dx * dx + dy * dy;
                const float v = image.pixels.pixel_value(static_cast<std::int64_t>(y) * image.width + x);
                if (!std::isfinite(v)) continue;
                if (r2 <= kAperture * kAperture) {
                    sum += v;
                    ++count;
                } else if (r2 >= kAnnulusIn * kAnnulusIn && r2 <= kAnnulusOut * kAnnulusOut) {
                    ring.push_back(v);
                }
            }
        }
        // With 29 disc pixels and a ring median of 100, the flux is the disc sum less 2900; a ring
        // with no finite pixel inside the image leaves the sum unchanged.
        const double background = ring.empty() ? 0.0 : median(ring);
        out.background.push_back(background);
        out.flux.push_back(sum - background * count);
    }
    return out;
}

}  // namespace vesquin
