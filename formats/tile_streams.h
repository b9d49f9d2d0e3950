// Checks of the compressed data of one image tile against the decoders cfitsio will run on
// them. cfitsio's Rice, PLIO and HCOMPRESS decoders trust their input: a damaged stream makes
// them read past the tile's bytes or write past its pixels. Each check walks the stream as
// the decoder will, reading what it reads, and says whether every read stays within the
// bytes and every write within the tile, so that only such tiles reach the decoder.
#pragma once

#include <cstdint>

namespace vesquin {

// Rice (RICE_1): `block_size` pixels a coding block, `bytes_per_pixel` 1, 2 or 4 (8 is
// decoded as 4 by cfitsio). False also for a block size below 1 or a pixel count below 1.
bool rice_tile_fits(const unsigned char* bytes, std::uint64_t length, std::int64_t pixels, int block_size,
                    int bytes_per_pixel);

// PLIO (PLIO_1): `words` 16-bit big-endian words, as stored in the table.
bool plio_tile_fits(const unsigned char* words, std::uint64_t count, std::int64_t pixels);

// GZIP (GZIP_1, GZIP_2 and the lossless float column): one complete gzip stream. Returns
// its decompressed size, or -1 when the data are damaged, end early or unfold to more than
// max_bytes (decompression stops there, so a bomb costs nothing).
std::int64_t gzip_tile_size(const unsigned char* bytes, std::uint64_t length, std::uint64_t max_bytes);

// HCOMPRESS (HCOMPRESS_1): the stream's image must have `pixels` pixels (its stated size is
// what the decoder writes); `wide` for the 64-bit decoder (32-bit images).
bool hcompress_tile_fits(const unsigned char* bytes, std::uint64_t length, std::int64_t pixels, bool wide);

}  // namespace vesquin
