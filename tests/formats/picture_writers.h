// Test fixture: the same pixels written as compressed FITS, FITS with an image extension,
// TIFF, PNG and JPEG, each through its own library (not through the code under test).
#pragma once

#include <fitsio.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace vesquin::test {

// One plane of pixels, row 0 first.
struct Plane {
    // Writers read row r at offset r * width in values, so values must hold exactly width * height
    // entries.
    int width = 0;
    int height = 0;
    std::vector<float> values;
};

// 8-bit levels: sky (about 1000 ADU) near 12, one level per 8 ADU, so faint stars survive.
inline unsigned char to_8bit(float v) { return static_cast<unsigned char>(std::clamp((v - 900.0f) / 8.0f, 0.0f, 255.0f)); }

// Compresses bytes as a single gzip stream at path; it returns false if gzwrite reports fewer
// bytes than given or if gzclose fails. gzclose runs even after a short write, so the handle is
// released either way.
inline bool write_gzip_file(const std::string& path, const std::string& bytes) {
    gzFile out = gzopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool ok = gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())) == static_cast<int>(bytes.size());
    return gzclose(out) == Z_OK && ok;
}

// A 16-bit image (values 0..65535), tile-compressed with `compression` (RICE_1, GZIP_1,
// HCOMPRESS_1; 0 for none) after an empty primary HDU, with extra cards in its header.
inline bool write_fits_extension(const std::string& path, const Plane& plane, int compression,
                                 const std::vector<std::pair<std::string, std::string>>& string_cards = {}) {
    // status is threaded through every cfitsio call and checked only once at the end; cfitsio
    // routines do nothing when they are entered with a nonzero status, so the first error is the
    // one reported.
    int status = 0;
    fitsfile* f = nullptr;
    fits_create_diskfile(&f, path.c_str(), &status);
    fits_create_img(f, BYTE_IMG, 0, nullptr, &status);  // the empty primary HDU
    // The compression type must be set before the second fits_create_img, so that this image is
    // created as a tile-compressed binary table rather than as a plain image extension.
    if (compression != 0) fits_set_compression_type(f, compression, &status);
    // NAXIS1 is the fastest-varying axis, so width comes first; this matches the row-major order
    // of values.
    long axes[2] = {plane.width, plane.height};
    // USHORT_IMG is stored by cfitsio as BITPIX 16 with BZERO 32768, which is how the whole range
    // 0..65535 fits.
    fits_create_img(f, USHORT_IMG, 2, axes, &status);
    // The cards are added after the image HDU is created, so they land in its header and not in
    // the empty primary.
    for (const auto& [key, value] : string_cards)
        fits_update_key(f, TSTRING, key.c_str(), const_cast<char*>(value.c_str()), nullptr, &status);
    std::vector<std::uint16_t> raw(plane.values.size());
    // Clamping and then truncating: 1234.7 becomes 1234, negatives become 0, and the saturated
    // 65535 stays 65535.
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint16_t>(std::clamp(plane.values[i], 0.0f, 65535.0f));
    // The first element is 1 because cfitsio counts from 1, so the whole plane is written in row
    // order.
    fits_write_img(f, TUSHORT, 1, static_cast<LONGLONG>(raw.size()), raw.data(), &status);
    fits_close_file(f, &status);
    return status == 0;
}

enum class TiffKind { mono16, float32, rgb8 };

inline bool write_tiff(const std::string& path, const Plane& plane, TiffKind kind) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (t == nullptr) return false;
    // mono16 is 1 channel of 16 bits, float32 is 1 channel of 32 bits, and rgb8 is 3 channels of 8
    // bits.
    const int channels = kind == TiffKind::rgb8 ? 3 : 1;
    const int bits = kind == TiffKind::mono16 ? 16 : kind == TiffKind::float32 ? 32 : 8;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, plane.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, plane.height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, kind == TiffKind::float32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
    // One row in bytes: for the 37-pixel-wide sample plane, mono16 needs 37 * 1 * 16 / 8 = 74
    // bytes and rgb8 needs 37 * 3 * 8 / 8 = 111 bytes.
    std::vector<unsigned char> line(static_cast<std::size_t>(plane.width) * channels * bits / 8);
    bool ok = true;
    for (int r = 0; r < plane.height && ok; ++r) {
        const float* in = plane.values.data() + static_cast<std::size_t>(r) * plane.width;
        for (int c = 0; c < plane.width; ++c) {
            if (kind == TiffKind::mono16) {
                const auto v = static_cast<std::uint16_t>(std::clamp(in[c], 0.0f, 65535.0f));
                // Samples are copied in host byte order. libtiff opened with "w" marks the file
                // with the host's byte order by default, so readers decode them correctly.
                std::memcpy(line.data() + 2 * c, &v, 2);
            } else if (kind == TiffKind::float32) {
                std::memcpy(line.data() + 4 * c, &in[c], 4);
            } else {
                const unsigned char v = to_8bit(in[c]);
                line[3 * c] = v;
                line[3 * c + 1] = v;
                // Blue is set to half the level so the channels differ. The reader test expects
                // their sum to be 2v + v/2.
                line[3 * c + 2] = static_cast<unsigned char>(v / 2);
            }
        }
        // Rows must go in ascending order because the strips are deflate-compressed.
        // TIFFWriteScanline returns -1 on failure, and the loop stops at the first failed row.
        ok = TIFFWriteScanline(t, line.data(), static_cast<std::uint32_t>(r), 0) >= 0;
    }
    // The file is closed even after a failed row, so the handle never leaks; ok still carries the
    // failure.
    TIFFClose(t);
    return ok;
}

// PNG: 16-bit grey (big-endian, as PNG stores it) or 8-bit RGB.
inline bool write_png(const std::string& path, const Plane& plane, bool sixteen_bit_grey) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const int channels = sixteen_bit_grey ? 1 : 3;
    const int bytes = sixteen_bit_grey ? 2 : 1;
    // Holds the whole image, because png_set_rows needs every row present before png_write_png
    // runs.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(plane.width) * plane.height * channels * bytes);
    for (std::size_t i = 0; i < plane.values.size(); ++i) {
        if (sixteen_bit_grey) {
            const auto v = static_cast<std::uint16_t>(std::clamp(plane.values[i], 0.0f, 65535.0f));
            // The high byte comes first: 1147 (0x047B) is stored as 0x04 then 0x7B.
            pixels[2 * i] = static_cast<unsigned char>(v >> 8);
            pixels[2 * i + 1] = static_cast<unsigned char>(v);
        } else {
            const unsigned char v = to_8bit(plane.values[i]);
            pixels[3 * i] = v;
            // The order (v, v/2, v) is not the TIFF's (v, v, v/2), yet the channel sum is the
            // same, so one expected value covers both files.
            pixels[3 * i + 1] = static_cast<unsigned char>(v / 2);
            pixels[3 * i + 2] = v;
        }
    }
    // These row pointers point into pixels, which must stay alive until png_write_png returns.
    std::vector<png_bytep> rows(static_cast<std::size_t>(plane.height));
    for (int r = 0; r < plane.height; ++r)
        rows[r] = pixels.data() + static_cast<std::size_t>(r) * plane.width * channels * bytes;
    // libpng's default error handler longjmps back here. The structs are freed and the file closed
    // before returning false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    // The bit depth is 16 for the grey image and 8 for the RGB one.
    png_set_IHDR(png, info, plane.width, plane.height, 8 * bytes,
                 sixteen_bit_grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows.data());
    // PNG_TRANSFORM_IDENTITY writes the rows unchanged, so the big-endian samples prepared above
    // are what ends up in the file.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// JPEG, grey or colour, at a quality (95 unless given), values to levels by `level` (to_8bit
// unless given).
inline bool write_jpeg(const std::string& path, const Plane& plane, bool colour, int quality = 95,
                       unsigned char (*level)(float) = to_8bit) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // With libjpeg's standard error manager, a fatal encoder error ends the process; only fopen
    // and fclose failures show up in the return value.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(plane.width);
    info.image_height = static_cast<JDIMENSION>(plane.height);
    info.input_components = colour ? 3 : 1;
    info.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
    // jpeg_set_defaults must follow in_color_space, because the defaults it picks depend on the
    // colour space.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> line(static_cast<std::size_t>(plane.width) * info.input_components);
    // jpeg_write_scanlines advances next_scanline, which is what moves the source row forward
    // here.
    while (info.next_scanline < info.image_height) {
        const float* in = plane.values.data() + static_cast<std::size_t>(info.next_scanline) * plane.width;
        for (int c = 0; c < plane.width; ++c)
            for (int k = 0; k < info.input_components; ++k) line[static_cast<std::size_t>(c) * info.input_components + k] = level(in[c]);
        JSAMPROW row[1] = {line.data()};
        jpeg_write_scanlines(&info, row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fclose(file) == 0;
}

}  // namespace vesquin::test
