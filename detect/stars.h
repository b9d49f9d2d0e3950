// Star detection: blobs and point sources of a working image.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/image.h"
#include "detect/star_list.h"
#include "fits/fits_image.h"

namespace vesquin {

// A bright region: the mean column and row of its pixels, their number, and the linear
// index of the pixel it was grown from (its first pixel in raster order).
struct Blob {
    double x = 0.0;
    double y = 0.0;
    std::int64_t count = 0;
    std::int64_t first_pixel = 0;
};

// Given a residual image (background removed). Returns the 4-connected regions of pixels at
// or above half the 99.999th percentile of every third pixel of every third row that have 5
// pixels or more and a centroid more than 30 pixels inside every edge; largest first, equal
// counts in the order of their first pixels. Never fails; an empty image has no blobs.
std::vector<Blob> find_blobs(const Image& residual);

// Given a working image and the largest number of stars to return (the driver passes 3000).
// Returns the stars in the pixels of that image: every blob first (largest first, never cut),
// then the point sources by falling 17 x 17 box flux, cut so that the list holds at most
// max_stars entries unless the blobs alone exceed it. An image narrower or lower than 61
// pixels gives an empty list; a flat one is answered at once (see flat_image_stars). Never fails; hostile pixel values (NaN, infinities, values
// near the float limit) give a list, possibly empty, never a crash. The result is the same
// for any thread count.
StarList detect_stars(const Image& image, int max_stars);

// The same result; the image's pixels are reused for the residual plane, which saves one
// plane of memory. The driver passes the working image it discards anyway.
StarList detect_stars(Image&& image, int max_stars);

// Given the source image and stars in full-resolution pixels. Re-measures every point source
// in place from the 17 x 17 box of source pixels around its rounded position (halves to
// even): box minus its median, smoothed, peak searched within 3 pixels, then a sub-pixel
// vertex. Blobs, stars whose box would leave the image (or whose position is not a finite
// number) and stars whose box holds a non-finite pixel keep their positions. Order, length
// and flags never change.
void refine_positions(const FitsImage& source, StarList& stars);

}  // namespace vesquin
