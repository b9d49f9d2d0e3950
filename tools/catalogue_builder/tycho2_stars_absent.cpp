// The Tycho-2 reader of a build without cfitsio (the Windows build).
#include <stdexcept>

#include "tools/catalogue_builder/tycho2_stars.h"

namespace vesquin {

std::vector<InputStar> read_tycho2_stars(const std::string& path, const std::function<void(double)>&) {
    throw std::runtime_error(path + ": Tycho-2 FITS input is not supported by this build (no cfitsio); "
                             "build the catalogue on Linux or from CSV star lists");
}

}  // namespace vesquin
