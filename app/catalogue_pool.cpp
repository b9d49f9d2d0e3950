#include "app/catalogue_pool.h"

#include <exception>
#include <utility>

#include "catalogue/byte_order.h"
#include "platform/files.h"

namespace vesquin {

namespace {

std::unique_ptr<Catalogue> open_copy(const std::string& folder) {
    try {
        return std::make_unique<Catalogue>(open_catalogue(folder, 2026.0));
    } catch (const std::exception& e) {
        throw CatalogueError(33, std::string("Error reading star database: ") + e.what());
    }
}

}  // namespace

CataloguePool::CataloguePool(std::string folder) : folder_(std::move(folder)) {
    if (!file_exists(join_path(folder_, "stars.bin"))) throw CatalogueError(32, "No star database in " + folder_);
    auto first = open_copy(folder_);
    has_quad_file_ = first->has_any_quad_file();  // a quad file of any size class
    // The catalogue epoch as the file stores it, so that offsets equal a fresh open's.
    catalogue_epoch_ = load_f64(first->stars_view + 32);
    idle_.push_back(std::move(first));
}

CataloguePool::Lease::Lease(CataloguePool& pool, std::unique_ptr<Catalogue> catalogue)
    : pool_(&pool), catalogue_(std::move(catalogue)) {}

CataloguePool::Lease::~Lease() {
    if (!catalogue_) return;
    std::lock_guard<std::mutex> lock(pool_->mutex_);
    pool_->idle_.push_back(std::move(catalogue_));
}

CataloguePool::Lease CataloguePool::borrow(double epoch) {
    std::unique_ptr<Catalogue> catalogue;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!idle_.empty()) {
            catalogue = std::move(idle_.back());
            idle_.pop_back();
        }
    }
    if (!catalogue) catalogue = open_copy(folder_);
    // As freshly opened for this epoch: no local index left from an earlier solve.
    catalogue->epoch_offset = epoch - catalogue_epoch_;
    catalogue->drop_local_indexes();
    return Lease(*this, std::move(catalogue));
}

}  // namespace vesquin
