// Rows of the Gaussian-smoothed image computed one at a time, for callers that need only a
// band of rows at once and so never hold the whole smoothed plane.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/image.h"

namespace vesquin {

struct SmoothedRows {
    // Given the image (kept by reference; it must outlive this) and sigma in pixels.
    SmoothedRows(const Image& image, double sigma);

    // Buffers of one thread; reused from row to row.
    struct Scratch {
        std::vector<const float*> sources;
        std::vector<float> vertical;
        std::vector<double> padded;
        std::vector<const double*> shifted;
    };

    // Writes row y (0 <= y < height) of gaussian_smooth(image, sigma) to out (width values),
    // bit for bit: the vertical sums of the row, stored as float, then the horizontal sums.
    void row(std::int64_t y, float* out, Scratch& scratch) const;

    const Image& image;
    bool wide = false;  // the processor has AVX2: sums four columns to an instruction
    int radius = 0;
    std::vector<double> weights;  // 2 radius + 1 normalised weights, offset -radius first
};

}  // namespace vesquin
