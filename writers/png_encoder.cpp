/*
 * Encodes a 4-byte-per-pixel buffer as an 8-bit RGB PNG held in a string. libpng writes through a
 * callback that appends to that string. On an error it jumps back to the setjmp in encode, which
 * returns false; the caller then frees libpng's structures and returns an empty string, which is
 * how failure is signalled.
 */
#include "writers/png_encoder.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vesquin {

namespace {

void append(png_structp png, png_bytep data, png_size_t length) {
    // The I/O pointer is the output string given to png_set_write_fn.
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// An in-memory string has nothing to flush.
void no_flush(png_structp) {}

// The part that may jump out on an error: no objects with destructors live across setjmp.
bool encode(png_structp png, png_infop info, const unsigned char* pixels, int width, int height, int stride,
            std::string& out, std::vector<unsigned char>& row) {
    // setjmp returns non-zero when libpng jumps back after an error.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, &out, append, no_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Level 1 and no filter: several times faster than the defaults, a little larger.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (int r = 0; r < height; ++r) {
        // Stride is the byte distance between row starts and may exceed 4 × width.
        const unsigned char* in = pixels + static_cast<std::size_t>(r) * static_cast<std::size_t>(stride);
        for (int c = 0; c < width; ++c) {
            std::uint32_t word;
            // Each pixel is a native-endian word with red in bits 16–23, green in 8–15 and blue in
            // 0–7; the top byte is ignored: 0x00FF8000 gives 255, 128, 0.
            std::memcpy(&word, in + 4 * static_cast<std::size_t>(c), 4);
            row[3 * static_cast<std::size_t>(c)] = static_cast<unsigned char>(word >> 16);
            row[3 * static_cast<std::size_t>(c) + 1] = static_cast<unsigned char>(word >> 8);
            row[3 * static_cast<std::size_t>(c) + 2] = static_cast<unsigned char>(word);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

std::string encode_png_rgb(const unsigned char* pixels, int width, int height, int stride) {
    std::string out;
    // A non-positive size returns an empty string without touching libpng.
    if (width < 1 || height < 1) return out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // Three bytes per pixel of a row.
    std::vector<unsigned char> row(3 * static_cast<std::size_t>(width));
    const bool ok = info != nullptr && encode(png, info, pixels, width, height, stride, out, row);
    // png may be null here; info is passed only when it was created.
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    // On failure any partial output is dropped, so an empty result always means failure.
    if (!ok) out.clear();
    return out;
}

}  // namespace vesquin
