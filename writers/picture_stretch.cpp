/*
 * Derives sky level, noise, black and white from a regular sample of the pixels with quantiles,
 * falling back to coarser noise estimates when the data is stepped; grey then maps each value
 * through asinh with those levels. Levels must be computed once before grey is called for each
 * pixel.
 */
#include "writers/picture_stretch.h"

#include <algorithm>
#include <cmath>

namespace vesquin {

namespace {

constexpr std::size_t kSamples = 1 << 20;
constexpr float kMadToSigma = 1.4826f;  // a Gaussian's sigma from its median absolute deviation
constexpr float kSoftening = 3.0f;      // sigmas: asinh is linear below this, logarithmic above
constexpr float kMinRange = 20.0f;      // sigmas from the sky to white at least, so noise stays grey
constexpr float kTiny = 1e-30f;         // the noise of a flat image

float quantile(std::vector<float>& v, double q) {
    // Index floor(q × (n - 1)): with 1001 values, q = 0.5 picks index 500. nth_element reorders v.
    const auto k = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

}  // namespace

unsigned char StretchLevels::grey(float value) const {
    if (!std::isfinite(value)) return 0;
    const float soft = kSoftening * noise;
    const float top = std::asinh((white - black) / soft);
    // With noise 10, black 90 and white 290: soft 30, top asinh(6.67) = 2.597; a value of 120
    // gives asinh(1) / 2.597 = 0.339, grey 87.
    const float t = value <= black ? 0.0f : std::asinh((value - black) / soft) / top;
    return static_cast<unsigned char>(std::lround(std::clamp(t, 0.0f, 1.0f) * 255.0f));
}

StretchLevels stretch_levels(const std::vector<float>& pixels) {
    std::vector<float> sample;
    const std::size_t stride = std::max<std::size_t>(1, pixels.size() / kSamples);
    for (std::size_t i = 0; i < pixels.size(); i += stride)
        if (std::isfinite(pixels[i])) sample.push_back(pixels[i]);
    StretchLevels s;
    s.noise = kTiny;
    if (sample.empty()) {
        // No finite pixel: background 0 and the tiny noise, so black and white stay apart.
        s.white = s.noise * kMinRange;
        return s;
    }
    s.background = quantile(sample, 0.5);
    const float top = quantile(sample, 0.9995);
    // Taken before the loop below overwrites the sample with deviations.
    const float spread = (quantile(sample, 0.84) - quantile(sample, 0.16)) / 2.0f;
    for (float& v : sample) v = std::fabs(v - s.background);
    s.noise = kMadToSigma * quantile(sample, 0.5);
    // The MAD is 0 when more than half the sample equals the median.
    if (!(s.noise > 0.0f)) s.noise = spread;
    if (!(s.noise > 0.0f)) {
        float step = 0.0f;
        // The smallest non-zero deviation from the median is the data's step.
        for (float d : sample)
            if (d > 0.0f && (step == 0.0f || d < step)) step = d;
        s.noise = step;
    }
    // The floor keeps soft, and so the division in grey, above zero.
    if (!(s.noise > kTiny)) s.noise = kTiny;
    s.black = s.background - s.noise;
    s.white = std::max(top, s.background + kMinRange * s.noise);
    return s;
}

}  // namespace vesquin
