// Opening the catalogue folder: stars.bin, then the quad file of each class present.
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
    for (int c = 0; c < quad_class_count; ++c) {
        const std::string quad_path = join_path(folder, quad_class_file_name(c));
        // Anything there is opened: a folder, FIFO or device under the name is a damaged
        // catalogue, which opening reports without blocking.
        if (file_status(quad_path).exists) open_quad_file(catalogue.quads[c], quad_path);
    }
    check_catalogue_intact(catalogue);
    return catalogue;
}

bool folder_has_quad_file(const std::string& folder) {
    for (int c = 0; c < quad_class_count; ++c)
        if (file_status(join_path(folder, quad_class_file_name(c))).exists) return true;
    return false;
}

void check_catalogue_intact(const Catalogue& catalogue) {
    if (catalogue.stars_file.cut_short())
        throw std::runtime_error(std::string(stars_file_name) + ": the file shrank while in use");
    for (int c = 0; c < quad_class_count; ++c)
        if (catalogue.quads[c].quad_file.cut_short()) throw std::runtime_error("quad file: the file shrank while in use");
}

void Catalogue::drop_local_indexes() {
    for (QuadIndex& q : quads) {
        q.use_local_index = false;
        q.local_bucket_offsets = {};
        q.local_quads = {};
        q.local_codes = {};
    }
}

}  // namespace vesquin
