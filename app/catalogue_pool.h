// A catalogue folder opened once and lent to the solves of a process. The mappings are
// read-only and shared; a solve still needs a Catalogue of its own because the epoch and
// the local quad index live in it, so concurrent solves each borrow a separate one.
#pragma once

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"

namespace vesquin {

class CataloguePool {
public:
    // Given the catalogue folder. Opens it once (so a bad folder fails here).
    // Throws CatalogueError.
    explicit CataloguePool(std::string folder);

    // A borrowed catalogue, returned to the pool when the lease ends.
    class Lease {
    public:
        Lease(CataloguePool& pool, std::unique_ptr<Catalogue> catalogue);
        ~Lease();
        Lease(Lease&&) noexcept = default;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease& operator=(Lease&&) = delete;
        Catalogue& operator*() const { return *catalogue_; }

    private:
        CataloguePool* pool_;
        std::unique_ptr<Catalogue> catalogue_;
    };

    // Given the observation epoch. Returns a catalogue set to that epoch without a local
    // index; opens another copy of the folder when every one is lent. Thread-safe.
    Lease borrow(double epoch);

    const std::string& folder() const { return folder_; }
    bool has_quad_file() const { return has_quad_file_; }

private:
    std::string folder_;
    bool has_quad_file_ = false;
    double catalogue_epoch_ = 0.0;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Catalogue>> idle_;
};

// A catalogue that cannot be used, with the exit code of the command line for it:
// 32 when a file is missing, 33 when it cannot be read.
struct CatalogueError : std::runtime_error {
    CatalogueError(int exit_code, const std::string& message) : std::runtime_error(message), code(exit_code) {}
    int code;
};

}  // namespace vesquin
