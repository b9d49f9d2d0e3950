// A background that follows light varying over a few tens of pixels (vignetting, nebulae,
// lit foreground), for the sensitive detection pass.
#pragma once

#include "detect/image.h"

namespace vesquin {

// Given an image and a cell size (values below 8 count as 8). Subtracts in place a background
// made of the median of the finite pixels of every cell, each replaced by the median of the
// 3 x 3 cells around it (so a bright star does not lift its cell), and interpolated
// bilinearly between cell centres, constant beyond the outer centres. Non-finite pixels
// become exactly 0. The result is the same for any thread count.
void subtract_local_background(Image& image, int cell_size);

}  // namespace vesquin
