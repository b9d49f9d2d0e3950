// JPEG through libjpeg(-turbo): grey stays grey, anything else is decoded to RGB.
#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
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

// The library's error manager, extended with the jump back and the kept message.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool damaged = false;  // a warning: libjpeg fills what it could not decode and goes on
};

void jpeg_fatal(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Level -1 is a warning about the data (a truncated file, a corrupt segment); the rest
// are trace messages.
void jpeg_note(j_common_ptr info, int level) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    if (level >= 0 || errors->damaged) return;
    (*info->err->format_message)(info, errors->message);
    errors->damaged = true;
}

// Decodes into `values` (summed channels); no objects with destructors live across the
// setjmp. Returns false on a library error, or with too_large set.
bool decode(jpeg_decompress_struct& info, JpegErrors& errors, std::FILE* file, std::vector<float>& values,
            std::vector<unsigned char>& line, bool& too_large) {
    if (setjmp(errors.jump)) return false;
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    if (info.jpeg_color_space != JCS_GRAYSCALE) info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const std::uint32_t width = info.output_width, height = info.output_height;
    if (static_cast<std::int64_t>(width) > kMaxDecodedPixels / std::max<std::uint32_t>(height, 1)) {
        too_large = true;
        return true;
    }
    const int channels = info.output_components;
    values.assign(static_cast<std::size_t>(width) * height, 0.0f);
    line.resize(static_cast<std::size_t>(width) * channels);
    while (info.output_scanline < height) {
        const std::uint32_t row = info.output_scanline;
        JSAMPROW rows[1] = {line.data()};
        jpeg_read_scanlines(&info, rows, 1);
        float* out = values.data() + static_cast<std::size_t>(row) * width;
        for (std::size_t s = 0; s < line.size(); ++s) out[s / static_cast<std::size_t>(channels)] += line[s];
    }
    jpeg_finish_decompress(&info);
    return true;
}

}  // namespace

FitsImage read_jpeg_image(const std::string& path) {
    const std::unique_ptr<std::FILE, FileCloser> file(open_file(path, "rb"));
    if (!file) throw std::runtime_error("cannot open " + path);
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpeg_fatal;
    errors.manager.emit_message = jpeg_note;
    std::vector<float> values;
    std::vector<unsigned char> line;
    bool too_large = false;
    const bool ok = decode(info, errors, file.get(), values, line, too_large);
    const std::uint32_t width = info.output_width, height = info.output_height;
    jpeg_destroy_decompress(&info);
    if (!ok || errors.damaged) throw std::runtime_error(path + ": " + errors.message);
    if (too_large) throw std::runtime_error(path + ": image too large");
    if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX)
        throw std::runtime_error(path + ": JPEG without pixels");
    FitsImage image = decoded_image(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                                    std::move(values));
    image.source_kind = "JPEG";
    return image;
}

}  // namespace vesquin
