// The compressed-FITS reader of a build without cfitsio (the Windows build).
#include <stdexcept>

#include "formats/cfitsio_image.h"

namespace vesquin {

FitsImage read_cfitsio_image(const std::string& path, bool gzip, PixelLimit) {
    const std::string what = gzip ? "gzip-compressed FITS" : "compressed FITS or FITS with the image in an extension";
    throw std::runtime_error(path + ": " + what + " is not supported by this build (no cfitsio)");
}

}  // namespace vesquin
