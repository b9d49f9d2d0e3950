// FITS image reader: the primary header and a read-only mapping of the pixel data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fits/fits_header.h"
#include "platform/mapped_file.h"

namespace vesquin {

// The mapping and the decoding parameters of the pixels. Never written after the reader
// returns, so pixel_value may be called from any number of threads.
struct FitsPixels {
    MappedFile file;                    // owns the view
    const unsigned char* view = nullptr;
    std::uint64_t file_size = 0;
    const unsigned char* data = nullptr;  // first byte after the header block holding END
    std::int32_t bitpix = 0;
    std::int32_t planes = 1;
    std::int32_t bytes_per_pixel = 0;
    double bzero = 0.0;
    double bscale = 1.0;
    std::int64_t plane_pixels = 0;
    // Pixels decoded into memory (a compressed file, another picture format), already
    // summed over the planes; when not empty they are the values and bitpix is 0.
    std::vector<float> decoded;

    // Given a pixel index within a plane (0 .. plane_pixels-1, not checked). Returns the
    // float sum over the planes of bzero + bscale * raw, each plane value computed in
    // double and converted to float.
    float pixel_value(std::int64_t index) const;
    // Given a run of pixel indices within a plane (first ... first + count - 1, not checked).
    // Writes the pixel_value of each to out, bit for bit; the common case, one plane of
    // 16-bit integers, in one loop over the run instead of a call per pixel.
    void values(std::int64_t first, std::int64_t count, float* out) const;
};

struct FitsImage {
    std::int32_t width = 0;   // NAXIS1
    std::int32_t height = 0;  // NAXIS2
    FitsHeader cards;         // every card before END, in file order
    FitsPixels pixels;
    // What the file is when it is not a plain FITS file with the image in its primary HDU
    // (e.g. "tile-compressed FITS", "TIFF"); empty for a plain one, which alone can have its
    // header updated in place.
    std::string source_kind;
};

// Given the size and the pixels of one plane, row 0 first (moved in; width x height
// values). Returns an image whose pixels are those values, without cards.
FitsImage decoded_image(std::int32_t width, std::int32_t height, std::vector<float> values);

// Given a path. Returns the opened image.
// Throws std::runtime_error with "cannot open PATH", "cannot map PATH", or PATH followed by
// ": truncated header", ": bad KEYWORD", ": not a 2-D image or a cube of 2-D planes",
// ": unsupported BITPIX" or ": truncated data"; PATH followed by ": " and kFileShrankText
// when another process cut the file short while the header was read. A file cut short
// later reads as zeros; the caller asks pixels.file.cut_short() after reading pixels.
FitsImage read_fits_image(const std::string& path);

// The reason given for a mapped file cut short by another process while in use.
inline constexpr const char* kFileShrankText = "the file shrank while it was read";

// The same on a file already in memory (the fuzzer and tests use it). Given the bytes of the
// whole file, which are not copied and must outlive the result, and the path for messages.
// Returns the image with an empty `file` member. Throws the messages of read_fits_image
// after "cannot map" (a zero-length buffer reports ": truncated header").
FitsImage parse_fits_image(const unsigned char* bytes, std::uint64_t size, const std::string& path);

// Header value text to a finite double: the text before "/" with D exponents accepted.
// Returns false (value untouched) when nothing converts or the result is not finite.
bool parse_fits_number(const std::string& text, double& value);

}  // namespace vesquin
