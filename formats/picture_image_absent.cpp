// The picture readers of a build without libtiff, libpng and libjpeg (the Windows build).
#include <stdexcept>

#include "formats/picture_image.h"

namespace vesquin {

namespace {

[[noreturn]] void refuse(const std::string& path, const char* kind) {
    throw std::runtime_error(path + ": " + kind + " images are not supported by this build; convert it to FITS");
}

}  // namespace

FitsImage read_tiff_image(const std::string& path, PixelLimit) { refuse(path, "TIFF"); }
FitsImage read_png_image(const std::string& path, PixelLimit) { refuse(path, "PNG"); }
FitsImage read_jpeg_image(const std::string& path, PixelLimit) { refuse(path, "JPEG"); }

}  // namespace vesquin
