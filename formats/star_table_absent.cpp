// A build without cfitsio: FITS centroid tables are refused.
#include <stdexcept>

#include "formats/star_table.h"

namespace vesquin {

StarTable read_star_table(const std::string& path) {
    throw std::runtime_error(path + ": FITS tables need a build with cfitsio");
}

}  // namespace vesquin
