// Peak sharpness from the four neighbours of the brightest pixel.
#include "detect/sharp_peaks.h"

#include <algorithm>

#include "base/median.h"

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

float sharpness_limit(const std::vector<float>& sharpness, const std::vector<std::uint8_t>& bright) {
    std::vector<float> values;
    for (std::size_t i = 0; i < sharpness.size(); ++i)
        if (bright[i]) values.push_back(sharpness[i]);
    // A frame of hot pixels has a median near 0: the floor still keeps its stars.
    if (values.size() < 5) return 0.1f;
    return std::clamp(0.5f * median(values), 0.08f, 0.2f);
}

}  // namespace vesquin
