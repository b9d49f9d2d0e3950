// PNG through libpng: expanded to 8 or 16-bit grey or RGB samples, alpha stripped.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "formats/cfitsio_image.h"
#include "formats/picture_image.h"
#include "platform/open_file.h"

namespace vesquin {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// libpng reports a fatal error by calling this, which must not return: the message is
// kept and control goes back to the setjmp in the reader.
void png_fatal(png_structp png, png_const_charp message) {
    auto* kept = static_cast<std::string*>(png_get_error_ptr(png));
    if (kept->empty()) *kept = message;
    png_longjmp(png, 1);
}

void png_quiet(png_structp, png_const_charp) {}

// The part of the reading that may jump out on an error: no objects with destructors may be
// created between setjmp and the end. Fills width, height and the rows (bytes per row
// `stride`). Returns false on a libpng error.
bool decode(png_structp png, png_infop info, std::FILE* file, std::uint32_t& width, std::uint32_t& height,
            int& channels, int& depth, std::vector<unsigned char>& pixels, std::vector<png_bytep>& rows,
            bool& too_large) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_read_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    if (static_cast<std::int64_t>(width) > kMaxDecodedPixels / std::max<std::uint32_t>(height, 1)) {
        too_large = true;
        return true;
    }
    // Everything to plain grey or RGB of 8 or 16 bits.
    png_set_expand(png);
    png_set_strip_alpha(png);
    if (png_get_bit_depth(png, info) == 16) png_set_swap(png);  // host order (little-endian)
    png_read_update_info(png, info);
    channels = png_get_channels(png, info);
    depth = png_get_bit_depth(png, info);
    const std::size_t stride = png_get_rowbytes(png, info);
    pixels.resize(stride * height);
    rows.resize(height);
    for (std::uint32_t r = 0; r < height; ++r) rows[r] = pixels.data() + stride * r;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

FitsImage read_png_image(const std::string& path) {
    const std::unique_ptr<std::FILE, FileCloser> file(open_file(path, "rb"));
    if (!file) throw std::runtime_error("cannot open " + path);
    std::string error;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, png_fatal, png_quiet);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    std::uint32_t width = 0, height = 0;
    int channels = 0, depth = 0;
    std::vector<unsigned char> pixels;
    std::vector<png_bytep> rows;
    bool too_large = false;
    const bool ok = info != nullptr && decode(png, info, file.get(), width, height, channels, depth, pixels, rows,
                                              too_large);
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    if (!ok) throw std::runtime_error(path + ": " + (error.empty() ? "cannot read the PNG file" : error));
    if (too_large) throw std::runtime_error(path + ": image too large");
    if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX)
        throw std::runtime_error(path + ": PNG without pixels");

    std::vector<float> values(static_cast<std::size_t>(width) * height, 0.0f);
    const std::size_t samples = static_cast<std::size_t>(width) * channels;
    for (std::uint32_t r = 0; r < height; ++r) {
        float* out = values.data() + static_cast<std::size_t>(r) * width;
        for (std::size_t s = 0; s < samples; ++s) {
            float v;
            if (depth == 16) {
                std::uint16_t word;
                std::memcpy(&word, rows[r] + 2 * s, 2);
                v = word;
            } else {
                v = rows[r][s];
            }
            out[s / static_cast<std::size_t>(channels)] += v;
        }
    }
    FitsImage image = decoded_image(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                                    std::move(values));
    image.source_kind = "PNG";
    return image;
}

}  // namespace vesquin
