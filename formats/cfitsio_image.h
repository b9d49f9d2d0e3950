// FITS images that the mapped reader cannot take: gzip-compressed files, tile-compressed
// images (Rice, GZIP, HCOMPRESS) and images in an extension behind an empty primary HDU.
#pragma once

#include <cstdint>
#include <string>

#include "fits/fits_image.h"

namespace vesquin {

// Largest number of pixels (width x height x planes) decoded into memory: 2^30, far above
// any camera, and a bound on what a small hostile file can make us allocate.
constexpr std::int64_t kMaxDecodedPixels = std::int64_t{1} << 30;

// Given a path and what the file was recognised as (source_kind; empty: told from the HDU
// found, "tile-compressed FITS" or "FITS with the image in an extension"). Opens
// the file with cfitsio (no extended file-name syntax), moves to the first HDU holding a 2-D
// image or cube, and decodes it into memory with BZERO/BSCALE applied and planes summed.
// Returns the image; its cards are that HDU's header as an image header (a tile-compressed
// one uncompressed), less the structural cards. Throws std::runtime_error with PATH + ": "
// and the reason (cfitsio's text, "no image in the file", "not a 2-D image or a cube of 2-D
// planes", "image too large").
FitsImage read_cfitsio_image(const std::string& path, const std::string& kind);

}  // namespace vesquin
