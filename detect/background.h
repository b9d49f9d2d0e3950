// Robust noise, background subtraction and Gaussian smoothing.
#pragma once

#include <cstdint>
#include <vector>

#include "base/median.h"
#include "detect/image.h"

namespace vesquin {

// Given a list of values. Returns 1.4826 x the median of |v - median(v)|: the median absolute
// deviation scaled to a Gaussian standard deviation. An empty list gives NaN.
float robust_sigma(const std::vector<float>& values);

// Given an image and a step (values below 1 count as 1). Returns the pixel values at every
// step-th row and, within it, every step-th column, both from 0, row after row.
std::vector<float> sample_grid(const Image& image, int step);

// Given an image and a cell size (detection passes 128). Returns the image minus a background
// interpolated bilinearly over a grid of cell medians stretched from the first to the last
// pixel; non-finite pixels become exactly 0. An empty image gives an empty image.
Image subtract_background(const Image& image, int cell_size);

// The same, in place: the image's own pixels become the residual (no second plane).
void subtract_background_in_place(Image& image, int cell_size);

// Given an image and sigma in pixels (callers pass 2.0). Returns the image smoothed by a
// normalised Gaussian of radius floor(4 sigma + 0.5), vertical pass then horizontal pass,
// each summed in double in increasing offset order, with mirror reflection at the edges.
// An empty image gives an empty image; a sigma that is not positive and finite returns a
// copy of the image.
Image gaussian_smooth(const Image& image, double sigma);

}  // namespace vesquin
