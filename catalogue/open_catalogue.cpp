// Opening the catalogue folder: stars.bin, then the quad file when there is one.
#include <stdexcept>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/quad_file.h"
#include "catalogue/stars_file.h"
#include "platform/files.h"

namespace vesquin {

Catalogue open_catalogue(const std::string& folder, double epoch) {
    Catalogue catalogue;  // the quad fields start at their defaults: no file, E 139, cell 0.0072
    open_stars_file(catalogue, join_path(folder, stars_file_name), epoch);
    // A missing quad file is no failure: the caller builds a local index instead. The
    // existence test never throws; any file-system failure counts as "no file".
    const std::string quad_path = join_path(folder, quad_file_name);
    // Anything there is opened: a folder, FIFO or device under the name is a damaged
    // catalogue, which opening reports without blocking.
    if (file_status(quad_path).exists) open_quad_file(catalogue.quads, quad_path);
    check_catalogue_intact(catalogue);
    return catalogue;
}

void check_catalogue_intact(const Catalogue& catalogue) {
    if (catalogue.stars_file.cut_short())
        throw std::runtime_error(std::string(stars_file_name) + ": the file shrank while in use");
    if (catalogue.quads.quad_file.cut_short()) throw std::runtime_error("quad file: the file shrank while in use");
}

}  // namespace vesquin
