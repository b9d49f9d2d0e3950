// A background that follows light varying over a few tens of pixels (vignetting, nebulae,
// lit foreground), for the sensitive detection pass.
#pragma once

#include "detect/image.h"

namespace vesquin {

// Given an image and a cell size (values below 8 count as 8). Subtracts in place a background
// made of the median of every cell's finite pixels at columns y mod 4, y mod 4 + 4, ... of
// each row y (a cell without one counts as 0), interpolated bilinearly between cell
// centres, constant beyond the outer centres. (A median over neighbouring cells would
// flatten the curved light of vignetting and nebulae.) Non-finite pixels become exactly 0.
// The result is the same for any thread count.
void subtract_local_background(Image& image, int cell_size);

}  // namespace vesquin
