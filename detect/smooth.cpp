// Separable Gaussian smoothing with mirror reflection about the pixel edges, row by row.
#include <algorithm>
#include <cmath>
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "detect/background.h"
#include "base/parallel.h"
#include "detect/smoothed_rows.h"

namespace vesquin {

namespace {

// Mirror about the pixel edge, repeated until inside: -1 reads 0, n reads n-1 (n >= 1).
// Repeated mirroring has period 2n, so one remainder does it in constant time.
std::int64_t reflect(std::int64_t e, std::int64_t n) {
    if (e >= 0 && e < n) return e;
    const std::int64_t period = 2 * n;
    const std::int64_t m = ((e % period) + period) % period;
    return m < n ? m : period - 1 - m;
}

std::vector<double> gaussian_weights(double sigma, int radius) {
    std::vector<double> w(static_cast<std::size_t>(2 * radius + 1));
    double sum = 0.0;
    for (int k = -radius; k <= radius; ++k) {
        w[static_cast<std::size_t>(k + radius)] = std::exp(-0.5 * static_cast<double>(k) * static_cast<double>(k) / (sigma * sigma));
        sum += w[static_cast<std::size_t>(k + radius)];
    }
    for (double& v : w) v /= sum;
    return w;
}

// Columns handled together: their sums stay in registers while all 2r+1 terms are added.
constexpr std::size_t block = 8;

// sum[x] = sum over k of w[k] x source_k[x] for k = 0 .. taps-1 in increasing order, started
// from 0, in double; stored as float. Blocking the columns changes no sum's order.
template <typename Source>
void weighted_rows(const Source* const* sources, const double* w, std::size_t taps, std::size_t width, float* out) {
    std::size_t x = 0;
    for (; x + block <= width; x += block) {
        double acc[block] = {};
        for (std::size_t k = 0; k < taps; ++k) {
            const Source* src = sources[k] + x;
            for (std::size_t j = 0; j < block; ++j) acc[j] += w[k] * static_cast<double>(src[j]);
        }
        for (std::size_t j = 0; j < block; ++j) out[x + j] = static_cast<float>(acc[j]);
    }
    for (; x < width; ++x) {
        double acc = 0.0;
        for (std::size_t k = 0; k < taps; ++k) acc += w[k] * static_cast<double>(sources[k][x]);
        out[x] = static_cast<float>(acc);
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
// The same sums four columns to a register, on processors with AVX2: each product and each
// sum is the same IEEE double operation in the same order, so every bit of the result is the
// same (no fused multiply-add, which would round differently, is asked for). Twice the
// columns per instruction, and four floats become doubles in one instruction.
constexpr bool wide_kernel_built = true;

__attribute__((target("avx2"))) inline __m256d load4(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
__attribute__((target("avx2"))) inline __m256d load4(const double* p) { return _mm256_loadu_pd(p); }

template <typename Source>
__attribute__((target("avx2"))) void weighted_rows_avx2(const Source* const* sources, const double* w,
                                                        std::size_t taps, std::size_t width, float* out) {
    std::size_t x = 0;
    for (; x + block <= width; x += block) {
        __m256d low = _mm256_setzero_pd(), high = _mm256_setzero_pd();
        for (std::size_t k = 0; k < taps; ++k) {
            const Source* src = sources[k] + x;
            const __m256d weight = _mm256_broadcast_sd(w + k);
            low = _mm256_add_pd(low, _mm256_mul_pd(weight, load4(src)));
            high = _mm256_add_pd(high, _mm256_mul_pd(weight, load4(src + 4)));
        }
        _mm_storeu_ps(out + x, _mm256_cvtpd_ps(low));
        _mm_storeu_ps(out + x + 4, _mm256_cvtpd_ps(high));
    }
    for (; x < width; ++x) {
        double acc = 0.0;
        for (std::size_t k = 0; k < taps; ++k) acc += w[k] * static_cast<double>(sources[k][x]);
        out[x] = static_cast<float>(acc);
    }
}

bool has_avx2() { return __builtin_cpu_supports("avx2"); }
#else
constexpr bool wide_kernel_built = false;
template <typename Source>
void weighted_rows_avx2(const Source* const* sources, const double* w, std::size_t taps, std::size_t width, float* out) {
    weighted_rows(sources, w, taps, width, out);
}
bool has_avx2() { return false; }
#endif

template <typename Source>
void sum_rows(bool wide, const Source* const* sources, const double* w, std::size_t taps, std::size_t width,
                   float* out) {
    if (wide_kernel_built && wide)
        weighted_rows_avx2(sources, w, taps, width, out);
    else
        weighted_rows(sources, w, taps, width, out);
}

}  // namespace

SmoothedRows::SmoothedRows(const Image& source, double sigma) : image(source), wide(has_avx2()) {
    if (!(sigma > 0.0) || !std::isfinite(sigma)) {
        weights = {1.0};  // a single weight of 1 copies the image
        return;
    }
    const double reach = 4.0 * sigma + 0.5;
    // Beyond the image the mirror repeats, so a wider kernel would only cost time; still,
    // keep the radius a sane integer for absurd sigmas.
    radius = reach < 1e6 ? static_cast<int>(reach) : 1000000;
    weights = gaussian_weights(sigma, radius);
}

void SmoothedRows::row(std::int64_t y, float* out, Scratch& scratch) const {
    const std::int64_t width = image.width;
    const std::int64_t height = image.height;
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t taps = weights.size();
    if (scratch.sources.size() != taps) {
        scratch.sources.resize(taps);
        scratch.shifted.resize(taps);
    }
    if (scratch.vertical.size() != w) {
        scratch.vertical.resize(w);
        scratch.padded.resize(w + 2 * static_cast<std::size_t>(radius));
    }
    // Vertical pass: sum over k of w_k x row reflect(y+k), in increasing k, stored as float.
    for (int k = -radius; k <= radius; ++k)
        scratch.sources[static_cast<std::size_t>(k + radius)] = &image.pixels[static_cast<std::size_t>(reflect(y + k, height)) * w];
    sum_rows(wide, scratch.sources.data(), weights.data(), taps, w, scratch.vertical.data());
    // Horizontal pass over that row, from a copy padded by mirroring: the row itself, then
    // the radius mirrored in at each end.
    double* padded = scratch.padded.data() + radius;
    for (std::size_t x = 0; x < w; ++x) padded[x] = static_cast<double>(scratch.vertical[x]);
    for (std::int64_t p = 1; p <= radius; ++p) {
        padded[-p] = static_cast<double>(scratch.vertical[static_cast<std::size_t>(reflect(-p, width))]);
        padded[width - 1 + p] = static_cast<double>(scratch.vertical[static_cast<std::size_t>(reflect(width - 1 + p, width))]);
    }
    for (std::size_t k = 0; k < taps; ++k) scratch.shifted[k] = scratch.padded.data() + k;
    sum_rows(wide, scratch.shifted.data(), weights.data(), taps, w, out);
}

Image gaussian_smooth(const Image& image, double sigma) {
    Image out;
    out.width = image.width;
    out.height = image.height;
    if (image.width <= 0 || image.height <= 0) return out;
    if (!(sigma > 0.0) || !std::isfinite(sigma)) {
        out.pixels = image.pixels;
        return out;
    }
    const SmoothedRows rows(image, sigma);
    const std::size_t w = static_cast<std::size_t>(image.width);
    out.pixels.resize(w * static_cast<std::size_t>(image.height));
    // Each output row needs only its own vertical sums, so rows are independent.
    parallel_for(static_cast<std::uint64_t>(image.height), 64, [&](std::uint64_t begin, std::uint64_t end) {
        SmoothedRows::Scratch scratch;
        for (std::uint64_t y = begin; y < end; ++y) rows.row(static_cast<std::int64_t>(y), &out.pixels[y * w], scratch);
    });
    return out;
}

}  // namespace vesquin
