// TIFF through libtiff. Grey and RGB samples of 8, 16 or 32 bits are read at full depth, strip
// by strip or tile by tile, chunky or one plane at a time; every other layout (YCbCr, palette,
// CMYK, bilevel, white-is-zero, ...) through libtiff's own conversion to 8-bit RGBA. Only
// bytes that libtiff says it returned are looked at.
#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "formats/picture_image.h"
#include "formats/reader_text.h"

namespace vesquin {

namespace {

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// libtiff's first error for this one file, kept for the exception instead of printed.
int keep_error(TIFF*, void* user_data, const char*, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    auto* first = static_cast<std::string*>(user_data);
    if (first->empty()) *first = text;
    return 1;
}

int drop_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// What the reader needs of the first directory.
struct TiffLayout {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 1, channels = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK, compression = COMPRESSION_NONE;
    bool tiled = false;
    std::uint32_t chunk_width = 0, chunk_height = 0;  // a tile, or the width x rows of a strip
};

struct Reading {
    TIFF* tiff;
    const std::string& path;
    const std::string& error;  // libtiff's first error, if any

    [[noreturn]] void fail(const std::string& fallback) const {
        throw std::runtime_error(path + ": " + reader_reason(error.empty() ? fallback : error, path));
    }
};

TiffLayout layout_of(const Reading& in) {
    TiffLayout l;
    TIFF* t = in.tiff;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &l.width) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &l.height))
        in.fail("TIFF without an image size");
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &l.channels);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &l.format);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &l.compression);
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &l.photometric))
        l.photometric = l.channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    l.tiled = TIFFIsTiled(t) != 0;
    if (l.tiled) {
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &l.chunk_width);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &l.chunk_height);
    } else {
        std::uint32_t rows = l.height;
        TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rows);
        l.chunk_width = l.width;
        l.chunk_height = std::clamp<std::uint32_t>(rows, 1, std::max<std::uint32_t>(l.height, 1));
    }
    if (l.width < 1 || l.height < 1 || l.width > INT32_MAX || l.height > INT32_MAX || l.channels < 1)
        in.fail("TIFF without pixels");
    return l;
}

// Samples the reader takes as they are: grey, or RGB with at least three samples a pixel, of
// whole bytes that a float holds (32-bit integers lose their lowest bits).
bool plain_samples(const TiffLayout& l) {
    const bool grey = l.photometric == PHOTOMETRIC_MINISBLACK;
    const bool rgb = l.photometric == PHOTOMETRIC_RGB && l.channels >= 3;
    const bool integer = (l.bits == 8 || l.bits == 16 || l.bits == 32) && l.format == SAMPLEFORMAT_UINT;
    const bool real = l.bits == 32 && l.format == SAMPLEFORMAT_IEEEFP;
    return (grey || rgb) && (integer || real) && l.chunk_width >= 1 && l.chunk_height >= 1;
}

// One sample of a chunk (libtiff has put it in host order) as a float.
float sample_at(const unsigned char* bytes, std::size_t index, const TiffLayout& l) {
    if (l.bits == 8) return bytes[index];
    if (l.bits == 16) {
        std::uint16_t v;
        std::memcpy(&v, bytes + 2 * index, 2);
        return v;
    }
    if (l.format == SAMPLEFORMAT_IEEEFP) {
        float v;
        std::memcpy(&v, bytes + 4 * index, 4);
        return v;
    }
    std::uint32_t v;
    std::memcpy(&v, bytes + 4 * index, 4);
    return static_cast<float>(v);
}

// Uncompressed data must be in the file: checked before the image is allocated. libtiff
// gives the stored size of the layout (subsampled chroma included); 0 when it overflows,
// which the pixel limit then refuses.
void check_uncompressed_size(const TiffLayout& l, std::uint64_t file_bytes, const Reading& in) {
    if (l.compression != COMPRESSION_NONE) return;
    const bool separate = l.planar == PLANARCONFIG_SEPARATE;
    const long double stored =
        l.tiled ? static_cast<long double>(TIFFTileSize64(in.tiff)) * TIFFNumberOfTiles(in.tiff)
                : static_cast<long double>(TIFFVStripSize64(in.tiff, l.height)) * (separate ? l.channels : 1);
    if (stored > static_cast<long double>(file_bytes))
        in.fail("truncated TIFF data (" + std::to_string(l.width) + " x " + std::to_string(l.height) +
                " uncompressed pixels need more than the " + std::to_string(file_bytes) + " bytes of the file)");
}

// Adds the samples of one chunk (a strip or a tile of one plane, or of all channels) to the
// image: chunk_width samples (or pixels) a row, rows x cols of them inside the image.
void read_plain(const Reading& in, const TiffLayout& l, std::vector<float>& values) {
    const bool separate = l.planar == PLANARCONFIG_SEPARATE && l.channels > 1;
    const int used = l.photometric == PHOTOMETRIC_RGB ? 3 : 1;  // RGB summed; alpha and extras left out
    const std::size_t per_pixel = separate ? 1 : l.channels;      // samples of a pixel in one chunk
    const std::size_t sample_bytes = l.bits / 8;
    const std::size_t row_bytes = static_cast<std::size_t>(l.chunk_width) * per_pixel * sample_bytes;
    const tmsize_t chunk_size = l.tiled ? TIFFTileSize(in.tiff) : TIFFStripSize(in.tiff);
    if (chunk_size <= 0) in.fail("TIFF chunks of no size");
    // Tiles may reach past the image, but not by far: a few times the image's own bytes.
    const std::size_t image_bytes = static_cast<std::size_t>(l.width) * l.height * l.channels * sample_bytes;
    const std::size_t size = std::max<std::size_t>(static_cast<std::size_t>(chunk_size), row_bytes);
    if (size > 4 * image_bytes + (std::size_t{1} << 20)) in.fail("TIFF tiles far larger than the image");
    // Not zeroed: only bytes libtiff says it returned are read.
    const auto chunk = std::make_unique_for_overwrite<unsigned char[]>(size);
    for (int plane = 0; plane < (separate ? used : 1); ++plane) {
        for (std::uint32_t y0 = 0; y0 < l.height; y0 += l.chunk_height) {
            for (std::uint32_t x0 = 0; x0 < l.width; x0 += l.chunk_width) {
                const auto sample = static_cast<std::uint16_t>(plane);
                const tmsize_t got =
                    l.tiled ? TIFFReadEncodedTile(in.tiff, TIFFComputeTile(in.tiff, x0, y0, 0, sample), chunk.get(),
                                                  static_cast<tmsize_t>(size))
                            : TIFFReadEncodedStrip(in.tiff, TIFFComputeStrip(in.tiff, y0, sample), chunk.get(),
                                                   static_cast<tmsize_t>(size));
                const std::uint32_t rows = std::min(l.chunk_height, l.height - y0);
                const std::uint32_t cols = std::min(l.chunk_width, l.width - x0);
                const std::size_t needed = (rows - 1) * row_bytes + cols * per_pixel * sample_bytes;
                if (got < 0 || static_cast<std::size_t>(got) < needed) in.fail("truncated TIFF data");
                for (std::uint32_t r = 0; r < rows; ++r) {
                    float* out = values.data() + static_cast<std::size_t>(y0 + r) * l.width + x0;
                    const std::size_t first = static_cast<std::size_t>(r) * l.chunk_width * per_pixel;
                    for (std::uint32_t x = 0; x < cols; ++x)
                        for (std::size_t c = 0; c < (separate ? 1u : static_cast<std::size_t>(used)); ++c)
                            out[x] += sample_at(chunk.get(), first + x * per_pixel + c, l);
                }
            }
        }
    }
}

// Any layout libtiff can turn into 8-bit RGBA, in bands of rows: R+G+B summed for colour, R
// alone for grey (where R = G = B).
void read_rgba(const Reading& in, const TiffLayout& l, std::vector<float>& values) {
    char reason[1024] = {};
    if (!TIFFRGBAImageOK(in.tiff, reason)) in.fail(reason);
    TIFFRGBAImage image{};
    if (!TIFFRGBAImageBegin(&image, in.tiff, 0, reason)) in.fail(reason);
    const std::unique_ptr<TIFFRGBAImage, void (*)(TIFFRGBAImage*)> end(&image, TIFFRGBAImageEnd);
    image.req_orientation = ORIENTATION_TOPLEFT;
    const bool grey = l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE;
    // Bands of whole strips or tile rows: libtiff decodes a strip or tile whole for any of
    // its rows, so narrower bands would decode each again and again.
    const std::uint32_t band = std::clamp<std::uint32_t>(l.chunk_height, 1, l.height);
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(l.width) * band);
    for (std::uint32_t y0 = 0; y0 < l.height; y0 += band) {
        const std::uint32_t rows = std::min(band, l.height - y0);
        image.row_offset = static_cast<int>(y0);
        image.col_offset = 0;
        if (!TIFFRGBAImageGet(&image, raster.data(), l.width, rows)) in.fail("truncated TIFF data");
        float* out = values.data() + static_cast<std::size_t>(y0) * l.width;
        for (std::size_t i = 0; i < static_cast<std::size_t>(rows) * l.width; ++i) {
            const std::uint32_t p = raster[i];
            out[i] = grey ? static_cast<float>(TIFFGetR(p))
                          : static_cast<float>(TIFFGetR(p)) + static_cast<float>(TIFFGetG(p)) + static_cast<float>(TIFFGetB(p));
        }
    }
}

}  // namespace

FitsImage read_tiff_image(const std::string& path, PixelLimit limit) {
    struct stat st{};
    const std::uint64_t file_bytes = ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    std::string error;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, keep_error, &error);
    TIFFOpenOptionsSetWarningHandlerExtR(options, drop_warning, nullptr);
    // libtiff's own bound on any one buffer: a strip or tile of the largest allowed image.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(allowed_pixels(limit, file_bytes)) * 16);
    const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpenExt(path.c_str(), "r", options));
    TIFFOpenOptionsFree(options);
    const Reading in{tiff.get(), path, error};
    if (!tiff) in.fail("cannot open the TIFF file");

    const TiffLayout layout = layout_of(in);
    check_uncompressed_size(layout, file_bytes, in);  // the real cause for a file cut short
    check_pixel_count(path, layout.width, layout.height, 1, file_bytes, limit);
    std::vector<float> values = allocate_pixels(path, static_cast<std::int64_t>(layout.width) * layout.height);
    if (plain_samples(layout))
        read_plain(in, layout, values);
    else
        read_rgba(in, layout, values);
    FitsImage image = decoded_image(static_cast<std::int32_t>(layout.width), static_cast<std::int32_t>(layout.height),
                                    std::move(values));
    image.source_kind = "TIFF";
    return image;
}

}  // namespace vesquin
