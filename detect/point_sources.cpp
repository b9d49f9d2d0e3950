// Point sources: local maxima of the smoothed image, the filters that drop candidates near
// blobs or too wide, the box flux, and the sub-pixel vertex.
#include "detect/point_sources.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "detect/background.h"
#include "detect/parallel.h"

namespace vesquin {

namespace {

constexpr std::int64_t edge_margin = 30;

// True when no pixel of the 11 x 11 square around (x, y) is strictly greater than v. The
// direct neighbours are tested first: on a slope they reject most pixels at once.
bool is_local_maximum(const Image& s, std::int64_t x, std::int64_t y, float v) {
    const std::size_t w = static_cast<std::size_t>(s.width);
    const float* centre = &s.pixels[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
    if (centre[-1] > v || centre[1] > v || centre[-static_cast<std::ptrdiff_t>(w)] > v || centre[w] > v) return false;
    for (std::int64_t dy = -5; dy <= 5; ++dy) {
        const float* row = centre + dy * static_cast<std::ptrdiff_t>(w);
        for (std::int64_t dx = -5; dx <= 5; ++dx)
            if (row[dx] > v) return false;
    }
    return true;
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

std::vector<Candidate> find_local_maxima(const Image& smoothed, float threshold) {
    const std::int64_t w = smoothed.width;
    const std::int64_t h = smoothed.height;
    if (w < 2 * edge_margin + 1 || h < 2 * edge_margin + 1) return {};
    const std::uint64_t rows = static_cast<std::uint64_t>(h - 2 * edge_margin);
    return parallel_collect<Candidate>(
        edge_margin, rows, 32, [&](std::uint64_t begin, std::uint64_t end, std::vector<Candidate>& out) {
            for (std::int64_t y = static_cast<std::int64_t>(begin); y < static_cast<std::int64_t>(end); ++y) {
                const float* row = &smoothed.pixels[static_cast<std::size_t>(y * w)];
                // Most pixels are noise below the threshold: that test comes first.
                for (std::int64_t x = edge_margin; x <= w - 1 - edge_margin; ++x)
                    if (row[x] > threshold && is_local_maximum(smoothed, x, y, row[x]))
                        out.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 0});
            }
        });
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
