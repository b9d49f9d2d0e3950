// A tile-compressed image (a binary table with ZIMAGE = T) checked before cfitsio decodes it:
// its keywords, its table layout, every tile's descriptor and every tile's compressed data.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/fits_hdus.h"

namespace vesquin {

// The image a compressed table holds, as cfitsio will report it.
struct CompressedImage {
    std::int64_t bitpix = 0;          // ZBITPIX
    std::vector<std::int64_t> axes;   // ZNAXIS1 .. ZNAXISn (2 or 3 of them)
};

// Given the bytes of the whole file and the table's header. Returns the image's shape once
// every tile has passed its check. Throws std::runtime_error with a reason (without the
// path), e.g. "tile 12 of 40 is damaged (RICE_1 data end early)", "ZTILE1 out of range",
// "compression NOCOMPRESS is not supported", for anything cfitsio's decoders could not take
// safely: a layout this code does not know is refused, never guessed.
CompressedImage check_compressed_image(const unsigned char* bytes, std::uint64_t size, const HduHeader& table);

}  // namespace vesquin
