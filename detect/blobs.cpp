// Blobs: connected regions of the brightest pixels, located by the mean of their pixels.
#include <algorithm>
#include <functional>
#include <cmath>
#include <limits>

#include "detect/background.h"
#include "base/parallel.h"
#include "detect/stars.h"

namespace vesquin {

namespace {

// The largest values of every third pixel of every third row, at most `keep` of them, in
// descending order, and the count of sampled values that are numbers (not NaN). Rows are
// split among threads, each keeping its own largest; the largest of those are the same
// values for any split.
struct Largest {
    std::vector<float> values;
    std::uint64_t numbers = 0;
};

void keep_largest(std::vector<float>& kept, float v, std::size_t keep) {
    if (kept.size() == keep && !(v > kept.back())) return;
    if (kept.size() == keep) kept.pop_back();
    kept.insert(std::upper_bound(kept.begin(), kept.end(), v, std::greater<float>()), v);
}

Largest largest_samples(const Image& residual, std::size_t keep) {
    const std::int64_t w = residual.width;
    const std::int64_t rows = (residual.height + 2) / 3;
    struct Part {
        std::vector<float> kept;
        std::uint64_t numbers = 0;
    };
    const std::vector<Part> parts = parallel_collect<Part>(
        0, static_cast<std::uint64_t>(rows), 64, [&](std::uint64_t begin, std::uint64_t end, std::vector<Part>& out) {
            Part part;
            for (std::uint64_t r = begin; r < end; ++r) {
                const float* row = residual.pixels.data() + static_cast<std::size_t>(3 * r) * static_cast<std::size_t>(w);
                for (std::int64_t x = 0; x < w; x += 3) {
                    const float v = row[x];
                    if (std::isnan(v)) continue;
                    ++part.numbers;
                    keep_largest(part.kept, v, keep);
                }
            }
            out.push_back(std::move(part));
        });
    Largest largest;
    for (const Part& part : parts) {
        largest.numbers += part.numbers;
        for (const float v : part.kept) keep_largest(largest.values, v, keep);
    }
    return largest;
}

// Half of the 99.999th percentile (linear interpolation) of every third pixel of every third
// row; NaN when there is no sample, which makes no pixel a seed. NaN samples order after every
// number and so take part in the count n but are never the percentile. Only the few largest
// samples can be the percentile, so only they are kept.
double blob_threshold(const Image& residual) {
    if (residual.width <= 0 || residual.height <= 0) return std::numeric_limits<double>::quiet_NaN();
    const std::uint64_t n = static_cast<std::uint64_t>((residual.width + 2) / 3) *
                            static_cast<std::uint64_t>((residual.height + 2) / 3);
    const double d = static_cast<double>(n - 1) * 0.99999;
    const std::uint64_t e = static_cast<std::uint64_t>(std::floor(d));
    // The e-th and (e+1)-th smallest of m <= n numbers are the (m-1-e)-th and (m-2-e)-th
    // largest (from 0), both among the n - e largest.
    const Largest largest = largest_samples(residual, static_cast<std::size_t>(n - e));
    const std::uint64_t m = largest.numbers;
    if (e >= m) return std::numeric_limits<double>::quiet_NaN();
    const double a = largest.values[static_cast<std::size_t>(m - 1 - e)];
    double b = a;
    if (e + 1 < n) {
        if (e + 1 == m) return std::numeric_limits<double>::quiet_NaN();
        b = largest.values[static_cast<std::size_t>(m - 2 - e)];
    }
    const double q = a + (d - static_cast<double>(e)) * (b - a);
    return 0.5 * q;
}

// True when one of the n values is at or above the threshold (compared in double). Blocks of
// values are tested with one branch: most rows hold none.
bool any_at_or_above(const float* values, std::size_t n, double threshold) {
    constexpr std::size_t block = 16;
    std::size_t x = 0;
    for (; x + block <= n; x += block) {
        bool any = false;
        for (std::size_t j = 0; j < block; ++j) any |= static_cast<double>(values[x + j]) >= threshold;
        if (any) return true;
    }
    for (; x < n; ++x)
        if (static_cast<double>(values[x]) >= threshold) return true;
    return false;
}

// The rows that hold a pixel at or above the threshold, ascending. Rows, not pixels: on a
// flat image every pixel qualifies, and a list of them would cost 8 bytes per pixel.
std::vector<std::int64_t> find_seed_rows(const Image& residual, double threshold) {
    const std::size_t w = static_cast<std::size_t>(residual.width);
    return parallel_collect<std::int64_t>(
        0, static_cast<std::uint64_t>(residual.height), 32,
        [&](std::uint64_t begin, std::uint64_t end, std::vector<std::int64_t>& out) {
            for (std::uint64_t y = begin; y < end; ++y)
                if (any_at_or_above(residual.pixels.data() + y * w, w, threshold)) out.push_back(static_cast<std::int64_t>(y));
        });
}

// A run of one row still to be scanned for region pixels: columns first .. last.
struct PendingSpan {
    std::int64_t y = 0;
    std::int64_t first = 0;
    std::int64_t last = 0;
};

// Grows the 4-connected region of pixels at or above the threshold from the seed, marking
// each pixel when it is added. Rows do not wrap: the last column has no right neighbour.
// Filled a row span at a time, so the pending list holds spans, not pixels: a flat image
// is one region the size of the image. Count and sums are exact integers, so the order of
// filling does not change the blob.
Blob grow_region(const Image& residual, double threshold, std::int64_t seed, std::vector<bool>& visited,
                 std::vector<PendingSpan>& pending) {
    const std::int64_t w = residual.width;
    const std::int64_t h = residual.height;
    const auto joins = [&](std::int64_t x, std::int64_t y) {
        const std::size_t p = static_cast<std::size_t>(y * w + x);
        return !visited[p] && static_cast<double>(residual.pixels[p]) >= threshold;
    };
    Blob blob;
    blob.first_pixel = seed;
    double sum_x = 0.0, sum_y = 0.0;  // exact integers up to 2^53
    pending.assign(1, PendingSpan{seed / w, seed % w, seed % w});
    while (!pending.empty()) {
        const PendingSpan span = pending.back();
        pending.pop_back();
        for (std::int64_t x = span.first; x <= span.last; ++x) {
            if (!joins(x, span.y)) continue;
            std::int64_t left = x;
            while (left > 0 && joins(left - 1, span.y)) --left;
            std::int64_t right = x;
            while (right + 1 < w && joins(right + 1, span.y)) ++right;
            const std::int64_t row = span.y * w;
            for (std::int64_t c = left; c <= right; ++c) visited[static_cast<std::size_t>(row + c)] = true;
            const std::int64_t n = right - left + 1;
            blob.count += n;
            sum_x += static_cast<double>((left + right) * n / 2);
            sum_y += static_cast<double>(span.y * n);
            if (span.y > 0) pending.push_back({span.y - 1, left, right});
            if (span.y + 1 < h) pending.push_back({span.y + 1, left, right});
            x = right + 1;  // the pixel after the span does not join
        }
    }
    blob.x = sum_x / static_cast<double>(blob.count);
    blob.y = sum_y / static_cast<double>(blob.count);
    return blob;
}

}  // namespace

std::vector<Blob> find_blobs(const Image& residual) {
    const double threshold = blob_threshold(residual);
    const std::vector<std::int64_t> seed_rows = find_seed_rows(residual, threshold);
    std::vector<Blob> blobs;
    if (seed_rows.empty()) return blobs;
    const std::int64_t width = residual.width;
    const double w = residual.width;
    const double h = residual.height;
    std::vector<bool> visited(residual.pixels.size(), false);
    std::vector<PendingSpan> pending;
    // Seeds in ascending pixel order, as a scan of the whole image would meet them.
    for (std::int64_t y : seed_rows) {
        for (std::int64_t seed = y * width; seed < (y + 1) * width; ++seed) {
            const std::size_t p = static_cast<std::size_t>(seed);
            if (visited[p] || !(static_cast<double>(residual.pixels[p]) >= threshold)) continue;
            const Blob blob = grow_region(residual, threshold, seed, visited, pending);
            if (blob.count >= 5 && blob.x > 30.0 && blob.x < w - 30.0 && blob.y > 30.0 && blob.y < h - 30.0)
                blobs.push_back(blob);
        }
    }
    std::stable_sort(blobs.begin(), blobs.end(), [](const Blob& a, const Blob& b) { return a.count > b.count; });
    return blobs;
}

}  // namespace vesquin
