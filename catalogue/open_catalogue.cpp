// Opening the catalogue folder: stars.bin, then the quad file of each class present.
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
        if (file_exists(quad_path)) open_quad_file(catalogue.quad_index(c), quad_path);
    }
    return catalogue;
}

bool folder_has_quad_file(const std::string& folder) {
    for (int c = 0; c < quad_class_count; ++c)
        if (file_exists(join_path(folder, quad_class_file_name(c)))) return true;
    return false;
}

}  // namespace vesquin
