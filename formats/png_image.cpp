// PNG through libpng: expanded to 8 or 16-bit grey or RGB samples, alpha stripped, read row by
// row once the declared size has passed the pixel limit.
#include <png.h>

#include <sys/stat.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "formats/picture_image.h"
#include "formats/reader_text.h"
#include "platform/open_file.h"

namespace vesquin {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// libpng reports a fatal error by calling this, which must not return: the message is
// kept and control goes back to the setjmp of the step that was running.
void png_fatal(png_structp png, png_const_charp message) {
    auto* kept = static_cast<std::string*>(png_get_error_ptr(png));
    if (kept->empty()) *kept = message;
    png_longjmp(png, 1);
}

void png_quiet(png_structp, png_const_charp) {}

// The read structures, destroyed on every path.
struct PngReader {
    std::string error;
    png_structp png = nullptr;
    png_infop info = nullptr;

    PngReader() {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, png_fatal, png_quiet);
        if (png != nullptr) info = png_create_info_struct(png);
    }
    ~PngReader() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
};

// The shape of the rows libpng delivers after the transformations.
struct PngShape {
    std::uint32_t width = 0, height = 0;
    int channels = 0, depth = 0, passes = 1;
    std::size_t row_bytes = 0;
};

// Reads the chunks before the image data and sets the transformations. No object with a
// destructor may be made between the setjmp and the return. Returns false on a libpng error.
bool read_header(PngReader& r, std::FILE* file, std::uint32_t max_side, PngShape& shape) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_init_io(r.png, file);
    // libpng's own guard, before it allocates anything for the rows; the product is ours.
    png_set_user_limits(r.png, max_side, max_side);
    png_read_info(r.png, r.info);
    shape.width = png_get_image_width(r.png, r.info);
    shape.height = png_get_image_height(r.png, r.info);
    // Everything to plain grey or RGB of 8 or 16 bits, in host order (little-endian).
    png_set_expand(r.png);
    png_set_strip_alpha(r.png);
    if (png_get_bit_depth(r.png, r.info) == 16) png_set_swap(r.png);
    shape.passes = png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    shape.channels = png_get_channels(r.png, r.info);
    shape.depth = png_get_bit_depth(r.png, r.info);
    shape.row_bytes = png_get_rowbytes(r.png, r.info);
    return true;
}

// Adds one decoded row to the image row `out` (channels summed).
void add_row(const unsigned char* row, const PngShape& shape, float* out) {
    const std::size_t samples = static_cast<std::size_t>(shape.width) * static_cast<std::size_t>(shape.channels);
    for (std::size_t s = 0; s < samples; ++s) {
        float v;
        if (shape.depth == 16) {
            std::uint16_t word;
            std::memcpy(&word, row + 2 * s, 2);
            v = word;
        } else {
            v = row[s];
        }
        out[s / static_cast<std::size_t>(shape.channels)] += v;
    }
}

// An interlaced image needs all rows at once, since each pass fills in the earlier passes'
// rows. Returns false on a libpng error (no destructors between the setjmp and the return).
bool read_interlaced_rows(PngReader& r, const PngShape& shape, std::vector<unsigned char>& rows,
                          std::vector<float>& values) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    rows.resize(shape.row_bytes * shape.height);
    for (int pass = 0; pass < shape.passes; ++pass)
        for (std::uint32_t y = 0; y < shape.height; ++y) png_read_row(r.png, rows.data() + shape.row_bytes * y, nullptr);
    png_read_end(r.png, nullptr);
    for (std::uint32_t y = 0; y < shape.height; ++y)
        add_row(rows.data() + shape.row_bytes * y, shape, values.data() + static_cast<std::size_t>(y) * shape.width);
    return true;
}

// A plain image goes through one row buffer: each row is added as soon as it is decoded.
bool read_plain_rows(PngReader& r, const PngShape& shape, std::vector<unsigned char>& row, std::vector<float>& values) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    row.resize(shape.row_bytes);
    for (std::uint32_t y = 0; y < shape.height; ++y) {
        png_read_row(r.png, row.data(), nullptr);
        add_row(row.data(), shape, values.data() + static_cast<std::size_t>(y) * shape.width);
    }
    png_read_end(r.png, nullptr);
    return true;
}

}  // namespace

FitsImage read_png_image(const std::string& path, PixelLimit limit) {
    const std::unique_ptr<std::FILE, FileCloser> file(open_file(path, "rb"));
    if (!file) throw std::runtime_error("cannot open " + path);
    struct stat st{};
    const std::uint64_t file_bytes = ::fstat(fileno(file.get()), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    const std::int64_t allowed = allowed_pixels(limit, file_bytes);
    PngReader reader;
    if (reader.info == nullptr) throw std::runtime_error(path + ": cannot read the PNG file");
    const auto fail = [&] {
        throw std::runtime_error(path + ": " + reader_reason(reader.error, path, "cannot read the PNG file"));
    };
    PngShape shape;
    const auto max_side = static_cast<std::uint32_t>(std::min<std::int64_t>(allowed, PNG_UINT_31_MAX));
    if (!read_header(reader, file.get(), max_side, shape)) fail();
    if (shape.width < 1 || shape.height < 1 || shape.width > INT32_MAX || shape.height > INT32_MAX)
        throw std::runtime_error(path + ": PNG without pixels");
    check_pixel_count(path, shape.width, shape.height, 1, file_bytes, limit);
    std::vector<float> values = allocate_pixels(path, static_cast<std::int64_t>(shape.width) * shape.height);
    std::vector<unsigned char> rows;
    const bool ok = shape.passes > 1 ? read_interlaced_rows(reader, shape, rows, values) : read_plain_rows(reader, shape, rows, values);
    if (!ok) fail();
    FitsImage image = decoded_image(static_cast<std::int32_t>(shape.width), static_cast<std::int32_t>(shape.height),
                                    std::move(values));
    image.source_kind = "PNG";
    return image;
}

}  // namespace vesquin
