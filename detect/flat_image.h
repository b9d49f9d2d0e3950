// Images without contrast: every pixel the same value (a flat field, a saturated or blank
// frame, all NaN). Detection would grow one region the size of the image, whose centroid is
// the image centre; this gives that answer at once, without the passes over the image.
#pragma once

#include "detect/image.h"
#include "detect/star_list.h"

namespace vesquin {

// Given a working image. Returns true when every pixel is NaN, or every pixel is +inf, or
// -inf, or the same finite value of magnitude at most 1e30 (beyond that the background
// arithmetic may overflow, and the full detection decides), and then sets `stars` to what detection finds on it: one blob
// at the image centre ((W-1)/2, (H-1)/2) when that lies more than 30 pixels inside every
// edge, else none. Returns false (stars untouched) for any other image. Scans on worker
// threads, stopping early in each slice; the answer does not depend on their number.
bool flat_image_stars(const Image& image, StarList& stars);

}  // namespace vesquin
