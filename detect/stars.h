// Star detection: blobs and point sources of a working image.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/image.h"
#include "detect/star_list.h"
#include "fits/fits_image.h"

namespace vesquin {

struct Blob {
    double x = 0.0;
    double y = 0.0;
    std::int64_t count = 0;
    std::int64_t first_pixel = 0;
};

// Given a residual image. Returns the bright regions, largest first.
std::vector<Blob> find_blobs(const Image& residual);

// Given a working image and the largest number of stars to return. Returns the stars in
// the pixels of that image: blobs first, then point sources by falling box flux.
StarList detect_stars(const Image& image, int max_stars);

// The same result; the image's pixels are reused for the residual plane, which saves one
// plane of memory. The driver passes the working image it discards anyway.
StarList detect_stars(Image&& image, int max_stars);

// Re-measures every point source of `stars` (full-resolution pixels) on the source image.
void refine_positions(const FitsImage& source, StarList& stars);

}  // namespace vesquin
