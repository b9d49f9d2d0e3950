// Median by selection, the robust noise estimate built on it, and the sparse pixel sample it is fed.
#include <algorithm>
#include <cmath>
#include <limits>

#include "detect/background.h"

namespace vesquin {

namespace {

template <typename T>
T median_of(std::vector<T>& values) {
    const std::size_t n = values.size();
    if (n == 0) return std::numeric_limits<T>::quiet_NaN();
    // NaNs break the ordering that selection relies on; move them to the end first, where
    // an ascending order with NaNs last would put them.
    const auto numbers_end = std::partition(values.begin(), values.end(), [](T v) { return !std::isnan(v); });
    const std::size_t numbers = static_cast<std::size_t>(numbers_end - values.begin());
    const std::size_t k = n / 2;
    if (k >= numbers) return std::numeric_limits<T>::quiet_NaN();
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(k);
    std::nth_element(values.begin(), middle, numbers_end);
    if (n % 2 == 1) return *middle;
    const T below = *std::max_element(values.begin(), middle);
    return (*middle + below) * T(0.5);
}

}  // namespace

float median(std::vector<float>& values) { return median_of(values); }

double median(std::vector<double>& values) { return median_of(values); }

float robust_sigma(const std::vector<float>& values) {
    std::vector<float> work(values);
    const float centre = median(work);
    for (std::size_t i = 0; i < values.size(); ++i) work[i] = std::fabs(values[i] - centre);
    return static_cast<float>(static_cast<double>(median(work)) * 1.4826);
}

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
