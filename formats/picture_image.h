// Camera and picture files: TIFF, PNG and JPEG, decoded into a single-plane image.
#pragma once

#include <string>

#include "fits/fits_image.h"

namespace vesquin {

// Each reader: given a path. Returns the picture as one plane of float pixels, row 0 the
// top row of the picture, the value the sum of its colour channels (alpha left out), no
// cards, and source_kind "TIFF", "PNG" or "JPEG". Throws std::runtime_error with PATH + ": "
// and the library's reason or what is not supported (e.g. "TIFF with 12-bit samples").
FitsImage read_tiff_image(const std::string& path);  // 8/16-bit integer, 32-bit float samples
FitsImage read_png_image(const std::string& path);   // any PNG; 16-bit samples kept as 0..65535
FitsImage read_jpeg_image(const std::string& path);  // baseline and progressive, grey or colour

}  // namespace vesquin
