/*
 * Builds a complete single-HDU FITS file in memory around a native pixel array. array_fits_bytes
 * takes BITPIX from the element type through bitpix_of and writes the header cards through card.
 * It then appends the pixels, swapped to big-endian, through append_big_endian. The header is
 * padded with blanks and the data with zero bytes, each to a whole number of 2880-byte blocks.
 */
#include "fits/array_image.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace vesquin {

namespace {

constexpr std::size_t kBlock = 2880;

// The value is right-justified in 20 columns; snprintf cuts the text at 80 characters, and resize
// pads it with blanks to exactly 80.
std::string card(const std::string& keyword, const std::string& value) {
    char text[81];
    std::snprintf(text, sizeof text, "%-8s= %20s", keyword.c_str(), value.c_str());
    std::string out = text;
    out.resize(80, ' ');
    return out;
}

int bitpix_of(ArrayType type) {
    switch (type) {
        case ArrayType::u8: return 8;
        case ArrayType::u16:
        case ArrayType::i16: return 16;
        case ArrayType::i32: return 32;
        case ArrayType::f32: return -32;
        case ArrayType::f64: return -64;
    }
    // Reached only for a value outside the listed enumerators.
    return 8;
}

// Appends n values of `size` bytes, big-endian as FITS stores them.
void append_big_endian(std::vector<unsigned char>& out, const unsigned char* in, std::size_t n, std::size_t size,
                       bool flip_sign_bit) {
    const std::size_t start = out.size();
    out.resize(start + n * size);
    unsigned char* to = out.data() + start;
    for (std::size_t i = 0; i < n; ++i, in += size, to += size) {
        for (std::size_t b = 0; b < size; ++b)
            to[b] = std::endian::native == std::endian::little ? in[size - 1 - b] : in[b];
        // Unsigned 16-bit values are stored as signed ones offset by BZERO = 32768.
        if (flip_sign_bit) to[0] ^= 0x80;
    }
}

}  // namespace

std::vector<unsigned char> array_fits_bytes(const void* pixels, std::int64_t width, std::int64_t height,
                                            ArrayType type) {
    if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX)
        throw std::invalid_argument("image size out of range");
    const int bitpix = bitpix_of(type);
    std::string header = card("SIMPLE", "T") + card("BITPIX", std::to_string(bitpix)) + card("NAXIS", "2") +
                         card("NAXIS1", std::to_string(width)) + card("NAXIS2", std::to_string(height));
    if (type == ArrayType::u16) header += card("BZERO", "32768") + card("BSCALE", "1");
    header += std::string("END").append(77, ' ');
    // Rounds up to a multiple of 2880; at most eight cards (640 bytes) are written, so the header
    // is always one block.
    header.resize((header.size() + kBlock - 1) / kBlock * kBlock, ' ');

    // Bytes per element from the absolute BITPIX, e.g. -64 gives 8 and 16 gives 2.
    const std::size_t size = static_cast<std::size_t>(bitpix < 0 ? -bitpix : bitpix) / 8;
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<unsigned char> out;
    // One spare block lets the final padding resize fit without reallocating.
    out.reserve(header.size() + n * size + kBlock);
    out.assign(header.begin(), header.end());
    append_big_endian(out, static_cast<const unsigned char*>(pixels), n, size, type == ArrayType::u16);
    out.resize((out.size() + kBlock - 1) / kBlock * kBlock, 0);
    return out;
}

}  // namespace vesquin
