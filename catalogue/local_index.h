// Quads built in memory from stars.bin around a position hint.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/sky_hint.h"

namespace vesquin {

// The run's updater state. `message` receives the line of each build (the driver binds
// it to its message log).
struct LocalIndexState {
    bool use_local = false;
    double built_radius = -1.0;
    double built_extent = 0.0;
    double t_quads = 0.0;
    std::function<void(const std::string&)> message;
};

// Builds the local index unless off or already covering (hint radius, extent arcsec).
void update_local_index(Catalogue& catalogue, LocalIndexState& state, const SkyHint& hint,
                        double extent_arcsec);

// Replaces the local index with the quads around the hint; returns their number.
std::size_t build_local_index(Catalogue& catalogue, const SkyHint& hint, double extent_arcsec);

}  // namespace vesquin
