// Quads built in memory from stars.bin around a position hint.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/sky_hint.h"

namespace vesquin {

constexpr std::array<double, quad_class_count> filled(double v) {
    std::array<double, quad_class_count> a{};
    for (double& e : a) e = v;
    return a;
}

// The run's updater state. `message` receives the line of each build (the driver binds
// it to its message log).
struct LocalIndexState {
    bool use_local = false;
    double built_radius = -1.0;  // of the 1000-2000 class
    double built_extent = 0.0;
    std::array<double, quad_class_count> class_built_radius = filled(-1.0);  // the other classes
    std::array<double, quad_class_count> class_built_extent = filled(0.0);
    double t_quads = 0.0;
    std::function<void(const std::string&)> message;
};

// Builds the local index of the class unless off or already covering (hint radius, extent
// arcsec).
void update_local_index(Catalogue& catalogue, LocalIndexState& state, const SkyHint& hint,
                        double extent_arcsec, int quad_class = legacy_quad_class);

// Replaces the local index of the class with its quads around the hint; returns their number.
std::size_t build_local_index(Catalogue& catalogue, const SkyHint& hint, double extent_arcsec,
                              int quad_class = legacy_quad_class);

}  // namespace vesquin
