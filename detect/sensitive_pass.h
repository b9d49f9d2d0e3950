// The sensitive detection pass: for frames where the first pass finds too few stars or the
// search fails (vignetting, noise, 8-bit data, stars beside bright extended light).
#pragma once

#include "detect/image.h"
#include "detect/star_list.h"

namespace vesquin {

// Given a working image (its pixels become the residual plane, so no second plane is made)
// and the largest number of stars to return. Removes a local background (cells of 32
// pixels), replaces hot pixels, smooths with a Gaussian of sigma 1.2 pixels matched to small
// stars, and keeps every pixel at least 2 pixels inside the image that is the maximum of its
// 7 x 7 square and above 5 times the noise of its 64 x 64 cell of the smoothed image; ridges
// (elongated peaks, curvature across over 1.7 times that along, whose residual light 6
// pixels along them at both ends is still 0.3 of the peak's: edges of lit foreground, while
// trailed stars stay) and peaks far sharper than the frame's stars (cosmic rays) are
// dropped. Returns point sources (blob
// flag 0) by falling smoothed peak, with sub-pixel positions from the same log-parabola
// vertex as the first pass. An image narrower or lower than 61 pixels gives an empty list,
// as in the first pass, and so does an image without contrast (every pixel the same value,
// or every pixel NaN), at once. The smoothed image is made in bands and never held whole. The result
// is the same for any thread count.
StarList detect_faint_stars(Image&& image, int max_stars);

}  // namespace vesquin
