// How many polynomial terms the matched stars of a plate fit can carry: the distortion
// order is raised only while the stars pin the model down over the whole image.
#pragma once

#include <cstdint>
#include <vector>

namespace vesquin {

// Given design rows of stride `stride` (plate-model terms 1, v, u, v^2, ... of the matched
// image stars, u and v the pixel offsets from the image centre divided by norm), a mask of
// the rows that take part, and the number t <= stride of leading terms fitted. Returns the
// largest leverage a0' (A'A)^-1 a0 of the fit over a 5 x 5 grid of image points spanning
// the whole W x H image, corners included: the variance of the model there in units of
// one star's measurement variance. Infinity when A'A is singular or t is out of range.
double max_image_leverage(const std::vector<double>& rows, int stride, const std::vector<std::uint8_t>& mask, int t,
                          int width, int height, double norm);

// The leverage up to which a fitted order is kept: the model anywhere in the image, its
// extrapolated corners too, is then known at least as well as one star's position.
constexpr double kMaxImageLeverage = 1.0;

}  // namespace vesquin
