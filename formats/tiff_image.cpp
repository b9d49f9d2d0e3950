// TIFF through libtiff: strips or tiles via scanlines of contiguous or planar samples.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "formats/cfitsio_image.h"
#include "formats/picture_image.h"

namespace vesquin {

namespace {

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// libtiff's errors for this one file, kept for the exception instead of printed.
int keep_error(TIFF*, void* user_data, const char*, const char* format, va_list args) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    auto* last = static_cast<std::string*>(user_data);
    if (last->empty()) *last = text;
    return 1;
}

int drop_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
    throw std::runtime_error(path + ": " + reason);
}

// One sample of a scanline as a float.
float sample_at(const unsigned char* line, std::size_t index, int bits, int format) {
    if (bits == 8) return line[index];
    if (bits == 16) {
        std::uint16_t v;
        std::memcpy(&v, line + 2 * index, 2);
        return v;
    }
    if (format == SAMPLEFORMAT_IEEEFP) {
        float v;
        std::memcpy(&v, line + 4 * index, 4);
        return v;
    }
    std::uint32_t v;
    std::memcpy(&v, line + 4 * index, 4);
    return static_cast<float>(v);
}

}  // namespace

FitsImage read_tiff_image(const std::string& path) {
    std::string error;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, keep_error, &error);
    TIFFOpenOptionsSetWarningHandlerExtR(options, drop_warning, nullptr);
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpenExt(path.c_str(), "r", options));
    TIFFOpenOptionsFree(options);
    if (!tiff) fail(path, error.empty() ? "cannot open the TIFF file" : error);

    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, channels = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
        fail(path, "TIFF without an image size");
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &channels);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
    const bool float_ok = bits == 32 && format == SAMPLEFORMAT_IEEEFP;
    const bool int_ok = (bits == 8 || bits == 16 || bits == 32) && format == SAMPLEFORMAT_UINT;
    if (!float_ok && !int_ok) fail(path, "TIFF with " + std::to_string(bits) + "-bit samples of this format");
    if (channels < 1 || width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX)
        fail(path, "TIFF without pixels");
    if (static_cast<std::int64_t>(width) > kMaxDecodedPixels / height) fail(path, "image too large");
    if (TIFFIsTiled(tiff.get())) fail(path, "tiled TIFF is not supported");

    // Colour: the first three channels summed; a fourth (alpha) is left out.
    const int used = channels >= 3 ? 3 : 1;
    std::vector<float> values(static_cast<std::size_t>(width) * height, 0.0f);
    std::vector<unsigned char> line(static_cast<std::size_t>(TIFFScanlineSize64(tiff.get())));
    const int passes = planar == PLANARCONFIG_SEPARATE ? used : 1;
    for (int pass = 0; pass < passes; ++pass) {
        for (std::uint32_t row = 0; row < height; ++row) {
            if (TIFFReadScanline(tiff.get(), line.data(), row, static_cast<std::uint16_t>(pass)) < 0)
                fail(path, error.empty() ? "truncated TIFF data" : error);
            float* out = values.data() + static_cast<std::size_t>(row) * width;
            for (std::uint32_t x = 0; x < width; ++x) {
                if (passes > 1) {
                    out[x] += sample_at(line.data(), x, bits, format);
                    continue;
                }
                for (int c = 0; c < used; ++c)
                    out[x] += sample_at(line.data(), static_cast<std::size_t>(x) * channels + c, bits, format);
            }
        }
    }
    FitsImage image = decoded_image(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                                    std::move(values));
    image.source_kind = "TIFF";
    return image;
}

}  // namespace vesquin
