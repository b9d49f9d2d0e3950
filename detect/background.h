// Median, robust noise, background subtraction and Gaussian smoothing.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/image.h"

namespace vesquin {

// Median by selection (may reorder the list; n >= 1): the element at floor(n/2), or for
// an even count the mean of it and the largest element before it.
float median(std::vector<float>& values);
double median(std::vector<double>& values);

// 1.4826 x the median absolute deviation.
float robust_sigma(const std::vector<float>& values);

// Pixel values at every step-th row and column, from (0, 0).
std::vector<float> sample_grid(const Image& image, int step);

// The image minus a background interpolated from a grid of cell medians.
Image subtract_background(const Image& image, int cell_size);

// Separable Gaussian smoothing with mirror edges.
Image gaussian_smooth(const Image& image, double sigma);

}  // namespace vesquin
