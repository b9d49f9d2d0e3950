// The TIFF, PNG and JPEG readers of the vesquin program: the module's, loaded when first needed.
#include "formats/picture_image.h"
#include "library_module/library_calls.h"

namespace vesquin {

FitsImage read_tiff_image(const std::string& path, PixelLimit limit) {
    return library_calls_for_file(path, "reading TIFF images").read_tiff_image(path, limit);
}

FitsImage read_png_image(const std::string& path, PixelLimit limit) {
    return library_calls_for_file(path, "reading PNG images").read_png_image(path, limit);
}

FitsImage read_jpeg_image(const std::string& path, PixelLimit limit) {
    return library_calls_for_file(path, "reading JPEG images").read_jpeg_image(path, limit);
}

}  // namespace vesquin
