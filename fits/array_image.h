// FITS file bytes around a pixel array in memory, so that arrays go through the same reader
// (and the same pixel decoding) as files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesquin {

// The element types an array may hold.
enum class ArrayType { u8, u16, i16, i32, f32, f64 };

// Given the pixels (row 0 first, `width` values per row, native byte order), the size and the
// element type. Returns a complete single-HDU FITS file: BITPIX 8, 16, 32, -32 or -64, and
// BZERO 32768 for unsigned 16-bit values. Throws std::invalid_argument for a size below 1.
std::vector<unsigned char> array_fits_bytes(const void* pixels, std::int64_t width, std::int64_t height,
                                            ArrayType type);

}  // namespace vesquin
