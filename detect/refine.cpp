// Re-measurement of point sources on the full-resolution source image.
#include <cmath>

#include "detect/background.h"
#include "base/parallel.h"
#include "detect/point_sources.h"
#include "detect/stars.h"

namespace vesquin {

namespace {

constexpr int half_box = 8;  // a 17 x 17 box
constexpr int box = 2 * half_box + 1;
constexpr int reach = 3;     // the peak is searched within 3 pixels of the rounded position

// Re-measures one star around the rounded position (cx, cy), which lies at least half_box
// pixels inside the image. Returns false (position unchanged) when the box holds a
// non-finite pixel.
bool refine_one(const FitsImage& source, std::int64_t cx, std::int64_t cy, double& x, double& y) {
    Image patch;
    patch.width = box;
    patch.height = box;
    patch.pixels.resize(box * box);
    const std::int64_t w = source.width;
    for (int r = 0; r < box; ++r)
        for (int c = 0; c < box; ++c) {
            const float v = source.pixels.pixel_value((cy - half_box + r) * w + (cx - half_box + c));
            if (!std::isfinite(v)) return false;
            patch.pixels[static_cast<std::size_t>(r * box + c)] = v;
        }
    std::vector<float> values = patch.pixels;
    const float level = median(values);
    for (float& v : patch.pixels) v -= level;
    const Image smoothed = gaussian_smooth(patch, 2.0);

    // First maximum in row-major order of the central square; only a strictly greater
    // value moves it.
    int col = half_box - reach, row = half_box - reach;
    for (int r = half_box - reach; r <= half_box + reach; ++r)
        for (int c = half_box - reach; c <= half_box + reach; ++c)
            if (smoothed.at(c, r) > smoothed.at(col, row)) col = c, row = r;

    const float floor = 1e-6f * max_pixel(smoothed);
    const float dx = log_parabola_offset(smoothed.at(col - 1, row), smoothed.at(col, row), smoothed.at(col + 1, row), floor);
    const float dy = log_parabola_offset(smoothed.at(col, row - 1), smoothed.at(col, row), smoothed.at(col, row + 1), floor);
    x = static_cast<double>(cx - half_box + col) + static_cast<double>(dx);
    y = static_cast<double>(cy - half_box + row) + static_cast<double>(dy);
    return true;
}

}  // namespace

void refine_positions(const FitsImage& source, StarList& stars) {
    const double w = source.width;
    const double h = source.height;
    parallel_for(stars.size(), 64, [&](std::uint64_t begin, std::uint64_t end) {
        for (std::uint64_t i = begin; i < end; ++i) {
            if (stars.blob[i] == 1) continue;
            // Halves round to even; the range test runs on the rounded double, so a NaN or
            // huge position is skipped before any conversion to an integer.
            const double rx = std::nearbyint(stars.x[i]);
            const double ry = std::nearbyint(stars.y[i]);
            if (!(rx >= half_box && rx < w - half_box && ry >= half_box && ry < h - half_box)) continue;
            double x = 0.0, y = 0.0;
            if (refine_one(source, static_cast<std::int64_t>(rx), static_cast<std::int64_t>(ry), x, y)) {
                stars.x[i] = x;
                stars.y[i] = y;
            }
        }
    });
}

}  // namespace vesquin
