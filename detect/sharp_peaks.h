// Hot pixels and cosmic rays: peaks far sharper than a star seen through the optics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "detect/image.h"

namespace vesquin {

// Given a residual image (background removed) and a position at least 2 pixels inside every
// edge. Returns the mean of the 4 neighbours of the brightest pixel of the 3 x 3 square
// around the position, divided by that pixel: about 0.3 or more for a star spread over a
// few pixels, near 0 for a single hot pixel. A peak that is not positive gives 1.
float peak_sharpness(const Image& residual, std::int32_t x, std::int32_t y);

// Given a residual image (background removed). Replaces every hot pixel by the median of its
// 8 neighbours: a pixel at least one pixel inside the image, above 5 x the robust noise of
// every fifth pixel of every fifth row, not below 0.95 of any of its 8 neighbours, whose 3
// lowest of 4 neighbours average under 0.12 of it (so both pixels of a hot pair go). Done
// before smoothing, so that a frame full of hot pixels does not hide its stars behind their
// smoothed halos. All pixels are judged on the values before any replacement (a caller may
// call again for the middle of a hot cluster); the result is the same for any thread count.
// Returns the number replaced.
std::size_t replace_hot_pixels(Image& residual);

// Given the sharpness of every candidate and whether each is bright (well above the noise).
// Returns the sharpness below which a candidate is a hot pixel or a cosmic ray: half the
// median of the bright candidates when there are 5 or more of them, kept within 0.08 .. 0.2;
// 0.1 otherwise.
float sharpness_limit(const std::vector<float>& sharpness, const std::vector<std::uint8_t>& bright);

}  // namespace vesquin
