// Camera and picture files: TIFF, PNG and JPEG, decoded into a single-plane image.
#pragma once

#include <string>

#include "fits/fits_image.h"
#include "formats/pixel_limit.h"

namespace vesquin {

// Each reader: given a path and the pixel limit. Returns the picture as one plane of float
// pixels, row 0 the top row of the picture, the value the sum of its colour channels (alpha
// left out), no cards, and source_kind "TIFF", "PNG" or "JPEG". The declared size is checked
// against the limit (check_pixel_count) before the pixels or the library's buffers for them
// are allocated. Throws std::runtime_error with PATH + ": " and the library's reason (without
// the path), what is not supported, or the limit's message.
FitsImage read_tiff_image(const std::string& path, PixelLimit limit);  // any layout libtiff reads
FitsImage read_png_image(const std::string& path, PixelLimit limit);   // any PNG; 16-bit kept as 0..65535
FitsImage read_jpeg_image(const std::string& path, PixelLimit limit);  // baseline and progressive

}  // namespace vesquin
