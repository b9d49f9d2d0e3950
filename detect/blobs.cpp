// Blobs: connected regions of the brightest pixels, located by the mean of their pixels.
#include <algorithm>
#include <cmath>
#include <limits>

#include "detect/background.h"
#include "base/parallel.h"
#include "detect/stars.h"

namespace vesquin {

namespace {

// Half of the 99.999th percentile (linear interpolation) of every third pixel of every third
// row; NaN when there is no sample, which makes no pixel a seed.
double blob_threshold(const Image& residual) {
    std::vector<float> v = sample_grid(residual, 3);
    // NaNs order last, as in the median; selection must not see them.
    const auto numbers_end = std::partition(v.begin(), v.end(), [](float x) { return !std::isnan(x); });
    const std::size_t n = v.size();
    if (n == 0) return std::numeric_limits<double>::quiet_NaN();
    const double d = static_cast<double>(n - 1) * 0.99999;
    const std::size_t e = static_cast<std::size_t>(std::floor(d));
    if (e >= static_cast<std::size_t>(numbers_end - v.begin())) return std::numeric_limits<double>::quiet_NaN();
    const auto at_e = v.begin() + static_cast<std::ptrdiff_t>(e);
    std::nth_element(v.begin(), at_e, numbers_end);
    const double a = *at_e;
    double b = a;
    if (e + 1 < n) {
        if (at_e + 1 == numbers_end) return std::numeric_limits<double>::quiet_NaN();
        b = *std::min_element(at_e + 1, numbers_end);
    }
    const double q = a + (d - static_cast<double>(e)) * (b - a);
    return 0.5 * q;
}

// Linear indices of the pixels at or above the threshold, ascending.
std::vector<std::int64_t> find_seeds(const Image& residual, double threshold) {
    const std::size_t w = static_cast<std::size_t>(residual.width);
    return parallel_collect<std::int64_t>(
        0, static_cast<std::uint64_t>(residual.height), 32,
        [&](std::uint64_t begin, std::uint64_t end, std::vector<std::int64_t>& out) {
            for (std::size_t i = begin * w; i < end * w; ++i)
                if (static_cast<double>(residual.pixels[i]) >= threshold) out.push_back(static_cast<std::int64_t>(i));
        });
}

// Grows the 4-connected region of pixels at or above the threshold from the seed, marking
// each pixel when it is added. Rows do not wrap: the last column has no right neighbour.
Blob grow_region(const Image& residual, double threshold, std::int64_t seed, std::vector<bool>& visited,
                 std::vector<std::int64_t>& stack) {
    const std::int64_t w = residual.width;
    const std::int64_t h = residual.height;
    const auto try_add = [&](std::int64_t p) {
        if (!visited[static_cast<std::size_t>(p)] && static_cast<double>(residual.pixels[static_cast<std::size_t>(p)]) >= threshold) {
            visited[static_cast<std::size_t>(p)] = true;
            stack.push_back(p);
        }
    };
    Blob blob;
    blob.first_pixel = seed;
    double sum_x = 0.0, sum_y = 0.0;  // exact integers up to 2^53
    visited[static_cast<std::size_t>(seed)] = true;
    stack.assign(1, seed);
    while (!stack.empty()) {
        const std::int64_t p = stack.back();
        stack.pop_back();
        const std::int64_t x = p % w;
        const std::int64_t y = p / w;
        ++blob.count;
        sum_x += static_cast<double>(x);
        sum_y += static_cast<double>(y);
        if (x + 1 < w) try_add(p + 1);
        if (x > 0) try_add(p - 1);
        if (y + 1 < h) try_add(p + w);
        if (y > 0) try_add(p - w);
    }
    blob.x = sum_x / static_cast<double>(blob.count);
    blob.y = sum_y / static_cast<double>(blob.count);
    return blob;
}

}  // namespace

std::vector<Blob> find_blobs(const Image& residual) {
    const double threshold = blob_threshold(residual);
    const std::vector<std::int64_t> seeds = find_seeds(residual, threshold);
    std::vector<Blob> blobs;
    if (seeds.empty()) return blobs;
    const double w = residual.width;
    const double h = residual.height;
    std::vector<bool> visited(residual.pixels.size(), false);
    std::vector<std::int64_t> stack;
    for (std::int64_t seed : seeds) {
        if (visited[static_cast<std::size_t>(seed)]) continue;
        const Blob blob = grow_region(residual, threshold, seed, visited, stack);
        if (blob.count >= 5 && blob.x > 30.0 && blob.x < w - 30.0 && blob.y > 30.0 && blob.y < h - 30.0)
            blobs.push_back(blob);
    }
    std::stable_sort(blobs.begin(), blobs.end(), [](const Blob& a, const Blob& b) { return a.count > b.count; });
    return blobs;
}

}  // namespace vesquin
