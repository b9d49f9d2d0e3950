// JPEG through libjpeg(-turbo): grey stays grey, anything else is decoded to RGB. The declared
// size is checked after the header and before libjpeg allocates anything for the image.
#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <sys/stat.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "formats/picture_image.h"
#include "platform/open_file.h"

namespace vesquin {

namespace {

// Progressive scans a file may have. Encoders write about ten; each scan passes over the
// whole image, so a crafted file of thousands of tiny scans would take minutes.
constexpr int kMaxScans = 100;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The library's error manager, extended with the jump back and the kept message.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool damaged = false;  // a warning about the data was given
};

// Everything of one decompression, kept at one address (libjpeg points into it).
struct JpegReader {
    jpeg_progress_mgr progress{};
    JpegErrors errors{};
    jpeg_decompress_struct info{};
};

[[noreturn]] void jpeg_fatal(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Level -1 is a warning about the data (a truncated file, a corrupt segment); the rest
// are trace messages. libjpeg would fill in what it could not decode and go on, but a
// damaged file is refused, so the reading stops at once (a file cut short costs nothing).
void jpeg_note(j_common_ptr info, int level) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    if (level >= 0) return;
    (*info->err->format_message)(info, errors->message);
    errors->damaged = true;
    std::longjmp(errors->jump, 1);
}

void count_scans(j_common_ptr common) {
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->input_scan_number <= kMaxScans) return;
    auto* errors = reinterpret_cast<JpegErrors*>(common->err);
    std::snprintf(errors->message, sizeof errors->message, "JPEG with more than %d progressive scans", kMaxScans);
    std::longjmp(errors->jump, 1);
}

// Reads the header, up to the image size. No object with a destructor may be made between
// the setjmp and the return. Returns false on a library error.
bool read_header(JpegReader& r, std::FILE* file, std::int64_t max_pixels) {
    if (setjmp(r.errors.jump)) return false;
    jpeg_create_decompress(&r.info);
    // libjpeg's own bound on what it allocates (the coefficients of a progressive file take
    // 2 bytes a sample), beside the check of the declared size that follows the header.
    r.info.mem->max_memory_to_use = static_cast<long>(std::min<std::int64_t>(max_pixels, INT32_MAX) * 8 + (64L << 20));
    r.progress.progress_monitor = count_scans;
    r.info.progress = &r.progress;
    jpeg_stdio_src(&r.info, file);
    jpeg_read_header(&r.info, TRUE);
    if (r.info.jpeg_color_space != JCS_GRAYSCALE) r.info.out_color_space = JCS_RGB;
    return true;
}

// Decodes into `values` (width x height, channels summed). Returns false on a library error.
bool read_rows(JpegReader& r, std::vector<float>& values, std::vector<unsigned char>& line) {
    if (setjmp(r.errors.jump)) return false;
    jpeg_start_decompress(&r.info);
    const std::uint32_t width = r.info.output_width, height = r.info.output_height;
    const int channels = r.info.output_components;
    line.resize(static_cast<std::size_t>(width) * channels);
    if (values.size() != static_cast<std::size_t>(width) * height) return false;
    while (r.info.output_scanline < height) {
        const std::uint32_t row = r.info.output_scanline;
        JSAMPROW rows[1] = {line.data()};
        if (jpeg_read_scanlines(&r.info, rows, 1) != 1) return false;
        float* out = values.data() + static_cast<std::size_t>(row) * width;
        for (std::size_t s = 0; s < line.size(); ++s) out[s / static_cast<std::size_t>(channels)] += line[s];
    }
    jpeg_finish_decompress(&r.info);
    return true;
}

}  // namespace

FitsImage read_jpeg_image(const std::string& path, PixelLimit limit) {
    const std::unique_ptr<std::FILE, FileCloser> file(open_file(path, "rb"));
    if (!file) throw std::runtime_error("cannot open " + path);
    struct stat st{};
    const std::uint64_t file_bytes = ::fstat(fileno(file.get()), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    const auto reader = std::make_unique<JpegReader>();
    JpegReader& r = *reader;
    r.info.err = jpeg_std_error(&r.errors.manager);
    r.errors.manager.error_exit = jpeg_fatal;
    r.errors.manager.emit_message = jpeg_note;
    const std::unique_ptr<jpeg_decompress_struct, void (*)(jpeg_decompress_struct*)> destroy(&r.info,
                                                                                         jpeg_destroy_decompress);
    const auto fail = [&] { throw std::runtime_error(path + ": " + r.errors.message); };
    if (!read_header(r, file.get(), allowed_pixels(limit, file_bytes))) fail();
    const std::uint32_t width = r.info.image_width, height = r.info.image_height;
    if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX)
        throw std::runtime_error(path + ": JPEG without pixels");
    check_pixel_count(path, width, height, 1, file_bytes, limit);
    std::vector<float> values = allocate_pixels(path, static_cast<std::int64_t>(width) * height);
    std::vector<unsigned char> line;
    if (!read_rows(r, values, line) || r.errors.damaged) {
        if (r.errors.message[0] == '\0') std::snprintf(r.errors.message, sizeof r.errors.message, "damaged JPEG data");
        fail();
    }
    FitsImage image = decoded_image(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                                    std::move(values));
    image.source_kind = "JPEG";
    return image;
}

}  // namespace vesquin
