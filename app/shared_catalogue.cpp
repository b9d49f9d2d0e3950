#include "app/shared_catalogue.h"

#include <exception>

#include "catalogue/byte_order.h"
#include "catalogue/stars_file.h"
#include "platform/files.h"

namespace vesquin {

Catalogue SharedCatalogue::for_epoch(double epoch) const {
    Catalogue catalogue = opened;
    catalogue.epoch_offset = epoch - file_epoch;
    return catalogue;
}

SharedCatalogue open_shared_catalogue(const std::string& folder) {
    // Anything under the name counts: a folder, FIFO or device is a damaged catalogue (33),
    // which opening reports without blocking.
    if (!file_status(join_path(folder, stars_file_name)).exists) throw CatalogueError(32, "No star database in " + folder);
    SharedCatalogue shared;
    shared.folder = folder;
    try {
        shared.opened = open_catalogue(folder, 2026.0);
    } catch (const std::exception& e) {
        throw CatalogueError(33, std::string("Error reading star database: ") + e.what());
    }
    // The epoch as the file stores it, so that every copy's offsets equal a fresh open's.
    shared.file_epoch = load_f64(shared.opened.stars_view + 32);
    return shared;
}

}  // namespace vesquin
