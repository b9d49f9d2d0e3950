// The one entry for every image the program reads.
#pragma once

#include <string>

#include "fits/fits_image.h"
#include "formats/pixel_limit.h"

namespace vesquin {

// Given a path and the pixel limit for decoded images. Returns the image. A plain FITS file
// with its image in the primary HDU is memory-mapped by read_fits_image, with its messages
// (its data are in the file, so the limit does not apply); a gzip-compressed or
// tile-compressed FITS file, or one whose image is in an extension, is checked and decoded
// through cfitsio; TIFF, PNG and JPEG through their libraries (told by the first bytes, not
// the name). Anything else goes to read_fits_image, which says why it is not a FITS file.
// Throws std::runtime_error whose text names the file and the reason.
FitsImage read_image(const std::string& path, PixelLimit limit = {});

// Given the image and its path. Returns the reason an in-place header update cannot be made
// ("PATH: a TIFF file has no FITS header to update"), or "" when it can.
std::string in_place_update_refusal(const FitsImage& image, const std::string& path);

}  // namespace vesquin
