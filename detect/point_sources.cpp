// Point sources: local maxima of the smoothed image, the filters that drop candidates near
// blobs or too wide, the box flux, and the sub-pixel vertex.
#include "detect/point_sources.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "detect/background.h"
#include "base/parallel.h"

namespace vesquin {

namespace {

constexpr std::int64_t edge_margin = 30;
// Rows of S scanned together. Each band also makes the 5 rows on either side that its 11 x 11
// test reads, so taller bands make fewer rows twice (10 in 138 against 10 in 42 for bands of
// 32); the candidates and the maximum do not depend on the band height.
constexpr std::int64_t band_rows = 128;

// True when no pixel of the 11 x 11 square around the centre is strictly greater than v
// (rows are stride values apart). The direct neighbours are tested first: on a slope they
// reject most pixels at once.
bool is_local_maximum(const float* centre, std::ptrdiff_t stride, float v) {
    if (centre[-1] > v || centre[1] > v || centre[-stride] > v || centre[stride] > v) return false;
    for (std::ptrdiff_t dy = -5; dy <= 5; ++dy) {
        const float* row = centre + dy * stride;
        for (std::ptrdiff_t dx = -5; dx <= 5; ++dx)
            if (row[dx] > v) return false;
    }
    return true;
}

// Columns whose threshold test is made together, in one branch.
constexpr std::int64_t threshold_block = 16;

// True when a value of the block starting at p is above the threshold.
bool any_above(const float* p, float threshold) {
    bool any = false;
    for (std::int64_t j = 0; j < threshold_block; ++j) any |= p[j] > threshold;
    return any;
}

// Findings of one band of rows.
struct BandScan {
    std::vector<Candidate> candidates;
    std::vector<Neighbourhood> around;
    float max = 0.0f;
};

// Scans rows [begin, end) of S, made with their 5 neighbouring rows into band.
void scan_band(const SmoothedRows& smoothed, std::int64_t begin, std::int64_t end, float threshold,
               std::vector<float>& band, SmoothedRows::Scratch& scratch, BandScan& out) {
    const std::int64_t w = smoothed.image.width;
    const std::int64_t h = smoothed.image.height;
    const std::int64_t lo = std::max<std::int64_t>(0, begin - 5);
    const std::int64_t hi = std::min<std::int64_t>(h, end + 5);
    band.resize(static_cast<std::size_t>((hi - lo) * w));
    for (std::int64_t y = lo; y < hi; ++y) smoothed.row(y, &band[static_cast<std::size_t>((y - lo) * w)], scratch);
    const auto at = [&](std::int64_t x, std::int64_t y) { return &band[static_cast<std::size_t>((y - lo) * w + x)]; };

    // The chunk's maximum, in row order from its first pixel.
    out.max = *at(0, begin);
    for (std::int64_t y = begin; y < end; ++y) {
        const float* row = at(0, y);
        for (std::int64_t x = 0; x < w; ++x) out.max = std::max(out.max, row[x]);
    }
    const std::int64_t first = std::max(begin, edge_margin);
    const std::int64_t last = std::min(end, h - edge_margin);  // exclusive
    const std::int64_t x_end = w - edge_margin;  // exclusive
    for (std::int64_t y = first; y < last; ++y) {
        const float* row = at(0, y);
        // Most pixels are noise below the threshold: that test comes first, for a block of
        // columns at once, and only a block with a pixel above it is looked at pixel by pixel.
        for (std::int64_t x0 = edge_margin; x0 < x_end; x0 += threshold_block) {
            if (x0 + threshold_block <= x_end && !any_above(row + x0, threshold)) continue;
            for (std::int64_t x = x0; x < std::min(x0 + threshold_block, x_end); ++x) {
                if (!(row[x] > threshold) || !is_local_maximum(row + x, static_cast<std::ptrdiff_t>(w), row[x])) continue;
                out.candidates.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 0});
                out.around.push_back({row[x - 1], row[x], row[x + 1], *at(x, y - 1), *at(x, y + 1)});
            }
        }
    }
}

// Keeps the entries whose flag is set, in order.
template <typename T>
void keep_flagged(std::vector<T>& items, const std::vector<std::uint8_t>& keep) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (keep[i]) items[out++] = items[i];
    items.resize(out);
}

struct Peak {
    float value = 0.0f;
    std::int32_t area = 0;
    std::uint8_t bright = 0;
};

// The 13 x 13 peak of R, the number of its pixels above half of it, and the brightness flag.
Peak measure_peak(const Image& r, const Candidate& c, float bright_level) {
    Peak peak;
    peak.value = -std::numeric_limits<float>::infinity();
    for (std::int64_t y = c.y - 6; y <= c.y + 6; ++y)
        for (std::int64_t x = c.x - 6; x <= c.x + 6; ++x) peak.value = std::max(peak.value, r.at(x, y));
    const float half = 0.5f * peak.value;
    for (std::int64_t y = c.y - 6; y <= c.y + 6; ++y)
        for (std::int64_t x = c.x - 6; x <= c.x + 6; ++x) peak.area += r.at(x, y) > half ? 1 : 0;
    peak.bright = peak.value > bright_level ? 1 : 0;
    return peak;
}

}  // namespace

float smoothed_threshold(const SmoothedRows& smoothed) {
    const std::int64_t w = smoothed.image.width;
    const std::int64_t h = smoothed.image.height;
    const std::uint64_t sampled_rows = static_cast<std::uint64_t>((h + 6) / 7);
    // The same values, in the same order, as sample_grid(S, 7).
    const std::vector<float> sample = parallel_collect<float>(
        0, sampled_rows, 8, [&](std::uint64_t begin, std::uint64_t end, std::vector<float>& out) {
            SmoothedRows::Scratch scratch;
            std::vector<float> row(static_cast<std::size_t>(w));
            for (std::uint64_t r = begin; r < end; ++r) {
                smoothed.row(static_cast<std::int64_t>(r) * 7, row.data(), scratch);
                for (std::int64_t x = 0; x < w; x += 7) out.push_back(row[static_cast<std::size_t>(x)]);
            }
        });
    return 5.0f * robust_sigma(sample);
}

SmoothedScan scan_smoothed(const SmoothedRows& smoothed, float threshold) {
    SmoothedScan scan;
    const std::int64_t h = smoothed.image.height;
    if (smoothed.image.width <= 0 || h <= 0) return scan;
    // Bands from row 0, joined in band order: the candidates come out in raster order and the
    // maximum is taken per band, then over the bands.
    const std::uint64_t chunks = static_cast<std::uint64_t>((h + band_rows - 1) / band_rows);
    std::vector<BandScan> bands(chunks);
    parallel_for(chunks, 1, [&](std::uint64_t begin, std::uint64_t end) {
        std::vector<float> band;
        SmoothedRows::Scratch scratch;
        for (std::uint64_t c = begin; c < end; ++c) {
            const std::int64_t first = static_cast<std::int64_t>(c) * band_rows;
            scan_band(smoothed, first, std::min<std::int64_t>(h, first + band_rows), threshold, band, scratch, bands[c]);
        }
    });
    std::vector<float> maxima;
    for (BandScan& band : bands) {
        maxima.push_back(band.max);
        scan.candidates.insert(scan.candidates.end(), band.candidates.begin(), band.candidates.end());
        scan.around.insert(scan.around.end(), band.around.begin(), band.around.end());
    }
    scan.max = *std::max_element(maxima.begin(), maxima.end());
    for (std::size_t i = 0; i < scan.candidates.size(); ++i) scan.candidates[i].index = static_cast<std::int64_t>(i);
    return scan;
}

void drop_near_blobs(std::vector<Candidate>& candidates, const std::vector<Blob>& blobs) {
    if (blobs.empty() || candidates.empty()) return;
    std::vector<double> reach2(blobs.size());
    for (std::size_t b = 0; b < blobs.size(); ++b) {
        const double reach = 2.0 * std::sqrt(static_cast<double>(blobs[b].count) / std::numbers::pi) + 15.0;
        reach2[b] = reach * reach;
    }
    std::vector<std::uint8_t> keep(candidates.size(), 1);
    parallel_for(candidates.size(), 256, [&](std::uint64_t begin, std::uint64_t end) {
        for (std::uint64_t i = begin; i < end; ++i) {
            for (std::size_t b = 0; b < blobs.size(); ++b) {
                const double dx = candidates[i].x - blobs[b].x;
                const double dy = candidates[i].y - blobs[b].y;
                if (dx * dx + dy * dy <= reach2[b]) {
                    keep[i] = 0;
                    break;
                }
            }
        }
    });
    keep_flagged(candidates, keep);
}

void drop_wide_bright(const Image& residual, std::vector<Candidate>& candidates, float residual_sigma) {
    const float bright_level = 20.0f * residual_sigma;
    std::vector<Peak> peaks(candidates.size());
    parallel_for(candidates.size(), 256, [&](std::uint64_t begin, std::uint64_t end) {
        for (std::uint64_t i = begin; i < end; ++i) peaks[i] = measure_peak(residual, candidates[i], bright_level);
    });
    std::vector<double> areas;
    for (const Peak& p : peaks)
        if (p.bright && p.area >= 3) areas.push_back(p.area);
    if (areas.size() < 10) return;
    const double limit = 2.0 * median(areas);
    std::vector<std::uint8_t> keep(candidates.size(), 1);
    for (std::size_t i = 0; i < peaks.size(); ++i)
        if (peaks[i].bright && peaks[i].area > limit) keep[i] = 0;
    keep_flagged(candidates, keep);
}

std::vector<float> box_fluxes(const Image& residual, const std::vector<Candidate>& candidates) {
    std::vector<float> flux(candidates.size());
    parallel_for(candidates.size(), 256, [&](std::uint64_t begin, std::uint64_t end) {
        for (std::uint64_t i = begin; i < end; ++i) {
            const Candidate& c = candidates[i];
            double sum_of_means = 0.0;
            for (std::int64_t x = c.x - 8; x <= c.x + 8; ++x) {
                double column = 0.0;
                for (std::int64_t y = c.y - 8; y <= c.y + 8; ++y) column += residual.at(x, y);
                sum_of_means += static_cast<float>(column / 17.0);
            }
            flux[i] = 289.0f * static_cast<float>(sum_of_means / 17.0);
        }
    });
    return flux;
}

float max_pixel(const Image& image) {
    const std::size_t w = static_cast<std::size_t>(image.width);
    if (image.pixels.empty()) return -std::numeric_limits<float>::infinity();
    const std::vector<float> chunk_max = parallel_collect<float>(
        0, static_cast<std::uint64_t>(image.height), 32, [&](std::uint64_t begin, std::uint64_t end, std::vector<float>& out) {
            float m = image.pixels[begin * w];
            for (std::size_t i = begin * w; i < end * w; ++i) m = std::max(m, image.pixels[i]);
            out.push_back(m);
        });
    return *std::max_element(chunk_max.begin(), chunk_max.end());
}

float log_parabola_offset(float before, float centre, float after, float floor) {
    const float l = std::log(std::max(before, floor));
    const float c = std::log(std::max(centre, floor));
    const float r = std::log(std::max(after, floor));
    const float den = l - 2.0f * c + r;
    if (!(den < 0.0f)) return 0.0f;
    const float offset = 0.5f * (l - r) / den;
    // Only a box without any positive value gets here with infinite logarithms.
    if (!std::isfinite(offset)) return 0.0f;
    return std::clamp(offset, -1.0f, 1.0f);
}

}  // namespace vesquin
