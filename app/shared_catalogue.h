// A catalogue folder opened once per process and shared read-only by all its solves: each
// solve takes a copy for its epoch, which shares the mapped files and holds its own local
// quad index, so concurrent solves never map the folder again nor see each other's state.
#pragma once

#include <stdexcept>
#include <string>

#include "catalogue/catalogue.h"

namespace vesquin {

// A catalogue that cannot be used, with the exit code of the command line for it and its
// message as the command line prints it: 32 "No star database in FOLDER", 33 "Error reading
// star database: REASON".
struct CatalogueError : std::runtime_error {
    CatalogueError(int exit_code, const std::string& message) : std::runtime_error(message), code(exit_code) {}
    int code;
};

struct SharedCatalogue {
    std::string folder;
    Catalogue opened;         // never changed after opening, so any thread may copy it
    double file_epoch = 0.0;  // epoch of the positions in stars.bin, decimal year

    // Given the observation epoch. Returns the catalogue of one solve: the files shared, the
    // star positions for that epoch (as open_catalogue at that epoch gives them), no local
    // quad index. Thread-safe.
    Catalogue for_epoch(double epoch) const;
    // A quad file of any size class is open.
    bool has_quad_file() const { return opened.has_any_quad_file(); }
};

// Given a catalogue folder. Returns it opened. Throws CatalogueError.
SharedCatalogue open_shared_catalogue(const std::string& folder);

}  // namespace vesquin
