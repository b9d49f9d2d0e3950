// The robust noise estimate and the sparse pixel sample it is fed.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "detect/background.h"

namespace vesquin {

// Median absolute deviation scaled by 1.4826 to a Gaussian sigma: {1, 2, 3, 4, 100} has centre 3,
// deviations {2, 1, 0, 1, 97}, median 1, so 1.4826 despite the outlier.
float robust_sigma(const std::vector<float>& values) {
    std::vector<float> work(values);
    const float centre = median(work);
    for (std::size_t i = 0; i < values.size(); ++i) work[i] = std::fabs(values[i] - centre);
    return static_cast<float>(static_cast<double>(median(work)) * 1.4826);
}

// Every step-th pixel of every step-th row from (0, 0), in raster order; steps below 1 count as 1.
std::vector<float> sample_grid(const Image& image, int step) {
    const std::int64_t s = std::max(step, 1);
    const std::int64_t w = image.width;
    const std::int64_t h = image.height;
    std::vector<float> values;
    if (w <= 0 || h <= 0) return values;
    values.reserve(static_cast<std::size_t>(((w + s - 1) / s) * ((h + s - 1) / s)));
    for (std::int64_t y = 0; y < h; y += s)
        for (std::int64_t x = 0; x < w; x += s) values.push_back(image.at(x, y));
    return values;
}

}  // namespace vesquin
