#pragma once

#include "detect/image.h"
#include "fits/fits_image.h"

namespace vesquin {

// Given the source image and a factor B. Returns the working image: B x B blocks summed
// (not averaged) for B > 1, a plain conversion carrying the cards for B <= 1.
Image bin_image(const FitsImage& source, int factor);

}  // namespace vesquin
