// TIFF layouts beyond plain chunky strips, written with libtiff: each read gives the pixels
// written, whatever libtiff's buffer sizes for the layout are (subsampled chroma, planes,
// tiles with parts outside the image, a colour map, white-is-zero).
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "formats/read_image.h"
#include "tests/formats/picture_writers.h"
#include "tools/render/fits_writer.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

// With 16 x 16 tiles, 37 columns give three tile columns, the last holding 5 pixels, and 23 rows
// give two tile rows, the last holding 7. With 2 x 2 chroma blocks there are 19 blocks across and
// 12 down, so the last column and last row of blocks each reach one pixel past the image.
constexpr int kWidth = 37, kHeight = 23;  // odd sizes: partial tiles and chroma blocks

// A gradient with a few bright pixels, 0 .. 65535.
float truth(int x, int y) { return static_cast<float>(1000 + 97 * x + 211 * y + ((x * y) % 7 == 3 ? 30000 : 0)); }
// Every 8-bit case derives its samples and expected values from this, so the writer and the check
// always agree on the level, whatever test::to_8bit's rounding is.
unsigned char level(int x, int y) { return test::to_8bit(truth(x, y)); }
// The cast keeps the 16-bit value exact: the largest truth is 1000 + 97 * 36 + 211 * 22 + 30000 =
// 39134 below 65536, and every truth is a whole number. For example (1, 3) has 1 * 3 % 7 == 3, so
// it is a bright pixel at 31730.
std::uint16_t word(int x, int y) { return static_cast<std::uint16_t>(truth(x, y)); }

// Opens a TIFF for writing with the size and the fields every case shares.
TIFF* open_tiff(const std::string& path, int channels, int bits, int photometric, int planar) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (t == nullptr) return nullptr;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, planar);
    // write_tiled sets deflate after this call, and the later TIFFSetField replaces this value.
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    return t;
}

// YCbCr with libtiff's default 2 x 2 chroma subsampling, uncompressed: each stored block is
// four luma samples, then Cb and Cr. Neutral chroma, so R = G = B = Y.
bool write_ycbcr(const std::string& path) {
    TIFF* t = open_tiff(path, 3, 8, PHOTOMETRIC_YCBCR, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
    // Any rows-per-strip of at least 23 puts every row in strip 0, the only strip written below.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kHeight + 1);  // one strip
    std::vector<unsigned char> strip;
    // Blocks run left to right, then top to bottom: 12 block rows of 19 blocks at 6 bytes each
    // give 1368 bytes, in the order libtiff reads for uncompressed subsampled YCbCr.
    for (int by = 0; by < kHeight; by += 2)
        for (int bx = 0; bx < kWidth; bx += 2) {
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    strip.push_back(level(std::min(bx + dx, kWidth - 1), std::min(by + dy, kHeight - 1)));
            // Cb comes first, then Cr, each 128, after the four luma bytes of the block.
            strip.push_back(128);
            strip.push_back(128);
        }
    // TIFFWriteEncodedStrip returns -1 on failure, so any result of at least zero counts as
    // written.
    const bool ok = TIFFWriteEncodedStrip(t, 0, strip.data(), static_cast<tmsize_t>(strip.size())) >= 0;
    TIFFClose(t);
    return ok;
}

// One plane per channel, scanline by scanline; `sample` gives channel c of pixel (x, y).
bool write_planar(const std::string& path, int channels, int photometric,
                  const std::function<std::uint16_t(int, int, int)>& sample) {
    TIFF* t = open_tiff(path, channels, 16, photometric, PLANARCONFIG_SEPARATE);
    if (channels == 2) {
        // This declares the second channel an unassociated alpha extra sample, so the file is one
        // grey channel plus alpha rather than two colour samples.
        const std::uint16_t alpha[1] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, alpha);
    }
    // With 5 rows per strip, each plane of 23 rows is stored as five strips, the last holding 3
    // rows.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 5);
    std::vector<std::uint16_t> line(kWidth);
    bool ok = true;
    // The channel loop is outermost, so one whole plane is written top to bottom before the next
    // begins. The sample argument of TIFFWriteScanline chooses the plane.
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) line[static_cast<std::size_t>(x)] = sample(x, y, c);
            // Once ok is false, the && skips every later write, so the first failure is the one
            // kept.
            ok = ok && TIFFWriteScanline(t, line.data(), static_cast<std::uint32_t>(y), static_cast<std::uint16_t>(c)) >= 0;
        }
    TIFFClose(t);
    return ok;
}

// 16 x 16 tiles, the edge tiles partly outside the image; `bits` 16 (grey) or 8 (RGB).
bool write_tiled(const std::string& path, bool rgb) {
    const int channels = rgb ? 3 : 1, bits = rgb ? 8 : 16;
    TIFF* t = open_tiff(path, channels, bits, rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    // TileSize is taken after the tile size is set: 16 * 16 * 2 = 512 bytes for grey and 16 * 16 *
    // 3 = 768 for RGB. Every tile is this size, even where part of it lies outside the image.
    std::vector<unsigned char> tile(static_cast<std::size_t>(TIFFTileSize(t)), 0);
    bool ok = true;
    for (int y0 = 0; y0 < kHeight; y0 += 16)
        for (int x0 = 0; x0 < kWidth; x0 += 16) {
            // The filler is refilled for each tile. If a reader took padding for pixels, 0xEE
            // bytes would land in the image instead of the expected values.
            std::fill(tile.begin(), tile.end(), 0xEE);  // garbage outside the image
            for (int y = y0; y < std::min(y0 + 16, kHeight); ++y)
                for (int x = x0; x < std::min(x0 + 16, kWidth); ++x) {
                    // This is a sample index within the tile. The grey branch doubles it to a byte
                    // offset, because each of its samples takes two bytes.
                    const std::size_t at = static_cast<std::size_t>((y - y0) * 16 + (x - x0)) * channels;
                    if (rgb) {
                        tile[at] = level(x, y);
                        tile[at + 1] = level(x, y);
                        // Blue is half the level, rounded down by integer division, so the
                        // channels are not all equal.
                        tile[at + 2] = static_cast<unsigned char>(level(x, y) / 2);
                    } else {
                        const std::uint16_t v = word(x, y);
                        // memcpy stores the word in the machine's byte order, the order libtiff
                        // takes for raw sample buffers it is given.
                        std::memcpy(&tile[at * 2], &v, 2);
                    }
                }
            // The tile's pixel origin picks which tile is written. The depth and sample arguments
            // are 0 because the data are contiguous and two-dimensional.
            ok = ok && TIFFWriteTile(t, tile.data(), static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0), 0, 0) >= 0;
        }
    TIFFClose(t);
    return ok;
}

// 8-bit samples in one strip with a given photometric (palette: a grey colour map).
bool write_8bit(const std::string& path, int photometric) {
    TIFF* t = open_tiff(path, 1, 8, photometric, PLANARCONFIG_CONTIG);
    // With 8 rows per strip, the 23 rows fall into strips of 8, 8 and 7.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
    std::vector<std::uint16_t> map(256);
    // Entry i is 257 * i, so 255 maps to 65535. All three channels share this map, so index i is
    // the grey level i scaled to 16 bits.
    for (int i = 0; i < 256; ++i) map[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(257 * i);
    if (photometric == PHOTOMETRIC_PALETTE) TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    std::vector<unsigned char> line(kWidth);
    bool ok = true;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) line[static_cast<std::size_t>(x)] = level(x, y);
        ok = ok && TIFFWriteScanline(t, line.data(), static_cast<std::uint32_t>(y), 0) >= 0;
    }
    TIFFClose(t);
    return ok;
}

TEST(TiffLayouts, EachLayoutGivesThePixelsWritten) {
    const test::TempDir dir;
    struct Case {
        std::string name;
        std::function<bool(const std::string&)> write;
        // For colour layouts the expected value is the sum of the channels written. For planar RGB
        // the words w, w / 2 and w add to 2w + w / 2. Grey with alpha expects only the grey value.
        std::function<float(int, int)> expected;
        // Tolerance 3 allows one level of error in each of the three summed channels. Every other
        // case must match exactly.
        float tolerance;  // levels; YCbCr goes through libtiff's conversion to RGB
    };
    // Only channel 1 (green) is halved, and its halving rounds down the same way as the expected
    // value's word(x, y) / 2.
    const auto colour16 = [](int x, int y, int c) { return static_cast<std::uint16_t>(c == 1 ? word(x, y) / 2 : word(x, y)); };
    // The alpha plane is fully opaque at 65535 and takes no part in the expected value.
    const auto grey_alpha = [](int x, int y, int c) { return c == 0 ? word(x, y) : std::uint16_t{65535}; };
    // Palette expects three times the index, as the three grey colour-map channels at the 8-bit
    // scale. White-is-zero expects the stored level turned over within 0 .. 255.
    const std::vector<Case> cases = {
        {"ycbcr.tif", write_ycbcr, [](int x, int y) { return 3.0f * level(x, y); }, 3.0f},
        {"planar_rgb.tif", [&](const std::string& p) { return write_planar(p, 3, PHOTOMETRIC_RGB, colour16); },
         [](int x, int y) { return 2.0f * word(x, y) + static_cast<float>(word(x, y) / 2); }, 0.0f},
        {"planar_grey_alpha.tif",
         [&](const std::string& p) { return write_planar(p, 2, PHOTOMETRIC_MINISBLACK, grey_alpha); },
         [](int x, int y) { return static_cast<float>(word(x, y)); }, 0.0f},
        {"tiled_grey16.tif", [](const std::string& p) { return write_tiled(p, false); },
         [](int x, int y) { return static_cast<float>(word(x, y)); }, 0.0f},
        {"tiled_rgb8.tif", [](const std::string& p) { return write_tiled(p, true); },
         [](int x, int y) { return 2.0f * level(x, y) + static_cast<float>(level(x, y) / 2); }, 0.0f},
        {"palette.tif", [](const std::string& p) { return write_8bit(p, PHOTOMETRIC_PALETTE); },
         [](int x, int y) { return 3.0f * level(x, y); }, 0.0f},
        {"white_is_zero.tif", [](const std::string& p) { return write_8bit(p, PHOTOMETRIC_MINISWHITE); },
         [](int x, int y) { return 255.0f - level(x, y); }, 0.0f},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        // An ASSERT here ends the whole test, so the later cases do not run once a file cannot be
        // written.
        ASSERT_TRUE(c.write(path)) << c.name;
        const FitsImage image = read_image(path);
        ASSERT_EQ(image.width, kWidth) << c.name;
        ASSERT_EQ(image.height, kHeight) << c.name;
        EXPECT_EQ(image.source_kind, "TIFF");
        double worst = 0.0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Pixels are read row by row, at index y * kWidth + x. The product is widened to
                // 64 bits before it is used as the index.
                const double miss = std::fabs(image.pixels.pixel_value(static_cast<std::int64_t>(y) * kWidth + x) -
                                              c.expected(x, y));
                worst = std::max(worst, miss);
            }
        // The worst miss over all 851 pixels is compared once per case, so the message carries the
        // size of the largest error rather than one failure per pixel.
        EXPECT_LE(worst, c.tolerance) << c.name << ": worst pixel off by " << worst << " levels";
    }
}

}  // namespace
}  // namespace vesquin
