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

// The run's updater state, per quad-size class. `message` receives the line of each build
// (the driver binds it to its message log).
struct LocalIndexState {
    bool use_local = false;
    std::array<double, quad_class_count> built_radius = filled(-1.0);  // hint radius of the last build, degrees
    std::array<double, quad_class_count> built_extent = filled(0.0);   // field extent of the last build, arcsec
    double t_quads = 0.0;
    std::function<void(const std::string&)> message;
};

// Builds the local index of class c around the hint (radius in degrees, extent in arcsec)
// unless local building is off or the last build of that class already covers the request.
void update_local_index(Catalogue& catalogue, LocalIndexState& state, const SkyHint& hint,
                        double extent_arcsec, int quad_class);

// Replaces the local index of class c with its quads around the hint; returns their number.
std::size_t build_local_index(Catalogue& catalogue, const SkyHint& hint, double extent_arcsec, int quad_class);

}  // namespace vesquin
