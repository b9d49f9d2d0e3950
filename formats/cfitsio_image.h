// FITS images that the mapped reader cannot take: gzip-compressed files, tile-compressed
// images (Rice, GZIP, PLIO, HCOMPRESS) and images in an extension behind an empty primary HDU.
#pragma once

#include <string>

#include "fits/fits_image.h"
#include "formats/pixel_limit.h"

namespace vesquin {

// Given a path, whether the file is gzip-compressed, and the pixel limit. Reads the file into
// memory (unfolding a gzip file with zlib first), finds the first HDU holding an image, checks
// its structure (for a tile-compressed image every tile, see check_compressed_image) and its
// pixel count, and only then has cfitsio decode it from that memory, with BZERO/BSCALE
// applied and planes summed. Returns the image; its cards are that HDU's header as an image
// header (a tile-compressed one uncompressed), less the structural cards; source_kind
// "gzip-compressed FITS", "tile-compressed FITS" or "FITS with the image in an extension".
// Throws std::runtime_error with PATH + ": " and the reason ("truncated header", "no image in
// the file", "not a 2-D image or a cube of 2-D planes", "damaged gzip data (...)", "tile 3
// of 40 is damaged (RICE_1 data)", cfitsio's text, the limit's message, ...).
FitsImage read_cfitsio_image(const std::string& path, bool gzip, PixelLimit limit);

}  // namespace vesquin
