// Peak sharpness from the four neighbours of the brightest pixel.
#include "detect/sharp_peaks.h"

#include <algorithm>
#include <cmath>

#include "base/median.h"
#include "base/parallel.h"
#include "detect/background.h"

namespace vesquin {

float peak_sharpness(const Image& residual, std::int32_t x, std::int32_t y) {
    std::int32_t px = x, py = y;
    for (std::int32_t j = y - 1; j <= y + 1; ++j)
        for (std::int32_t i = x - 1; i <= x + 1; ++i)
            if (residual.at(i, j) > residual.at(px, py)) px = i, py = j;
    const float peak = residual.at(px, py);
    if (!(peak > 0.0f)) return 1.0f;
    const double around = (static_cast<double>(residual.at(px - 1, py)) + residual.at(px + 1, py) +
                           residual.at(px, py - 1) + residual.at(px, py + 1)) / 4.0;
    return static_cast<float>(around / static_cast<double>(peak));
}

namespace {

struct Repair {
    std::size_t index = 0;
    float value = 0.0f;
};

}  // namespace

std::size_t replace_hot_pixels(Image& residual) {
    const std::int64_t w = residual.width;
    const std::int64_t h = residual.height;
    if (w < 3 || h < 3) return 0;
    const float sigma = robust_sigma(sample_grid(residual, 5));  // a sparse sample keeps the memory small
    // Quantised data can have no spread at all: then any lone raised pixel counts.
    const float floor = std::isfinite(sigma) ? 5.0f * sigma : 0.0f;
    const Image& image = residual;
    const std::vector<Repair> repairs = parallel_collect<Repair>(
        1, static_cast<std::uint64_t>(h - 2), 32, [&](std::uint64_t begin, std::uint64_t end, std::vector<Repair>& out) {
            float around[8];
            for (std::uint64_t yy = begin; yy < end; ++yy) {
                const std::int64_t y = static_cast<std::int64_t>(yy);
                for (std::int64_t x = 1; x + 1 < w; ++x) {
                    const float v = image.at(x, y);
                    if (!(v > floor) || !(v > 0.0f)) continue;
                    int n = 0;
                    bool highest = true;
                    for (std::int64_t j = y - 1; j <= y + 1; ++j)
                        for (std::int64_t i = x - 1; i <= x + 1; ++i) {
                            if (i == x && j == y) continue;
                            around[n++] = image.at(i, j);
                            highest = highest && 0.95f * image.at(i, j) <= v;  // cluster members differ by the background
                        }
                    if (!highest) continue;
                    // The three lowest of the 4 neighbours: a pair of hot pixels is as sharp as one.
                    float cross[4] = {image.at(x - 1, y), image.at(x + 1, y), image.at(x, y - 1), image.at(x, y + 1)};
                    std::sort(cross, cross + 4);
                    const double low = (static_cast<double>(cross[0]) + cross[1] + cross[2]) / 3.0;
                    if (!(low < 0.12 * static_cast<double>(v))) continue;
                    std::nth_element(around, around + 4, around + 8);
                    const float upper = around[4];
                    const float lower = *std::max_element(around, around + 4);
                    out.push_back({static_cast<std::size_t>(y * w + x), 0.5f * (lower + upper)});
                }
            }
        });
    for (const Repair& r : repairs) residual.pixels[r.index] = r.value;
    return repairs.size();
}

float sharpness_limit(const std::vector<float>& sharpness, const std::vector<std::uint8_t>& bright) {
    std::vector<float> values;
    for (std::size_t i = 0; i < sharpness.size(); ++i)
        if (bright[i]) values.push_back(sharpness[i]);
    // A frame of hot pixels has a median near 0: the floor still keeps its stars.
    if (values.size() < 5) return 0.1f;
    return std::clamp(0.5f * median(values), 0.08f, 0.2f);
}

}  // namespace vesquin
