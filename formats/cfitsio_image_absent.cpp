// The compressed-FITS reader of a build without cfitsio (the Windows build).
#include <stdexcept>

#include "formats/cfitsio_image.h"

namespace vesquin {

FitsImage read_cfitsio_image(const std::string& path, const std::string& kind) {
    const std::string what = kind.empty() ? "compressed FITS or FITS with the image in an extension" : kind;
    throw std::runtime_error(path + ": " + what + " is not supported by this build (no cfitsio)");
}

}  // namespace vesquin
