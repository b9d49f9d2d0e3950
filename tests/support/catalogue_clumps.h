// Test fixture: clumps of catalogue entries (close pairs, blends, bad cluster entries) that
// a real star list may hold, added around chosen stars of a simulated sky.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/render/sky_simulator.h"

namespace vesquin::test {

// Appends `clumps` clumps of `entries` entries each, scattered uniformly within
// `radius_arcsec` (in ra and dec) of every 7919th star of the original list (cyclically), with
// magnitudes within 0.5 of that star's. A fixed seed gives the same clumps.
void add_catalogue_clumps(std::vector<render::SkyStar>& stars, int clumps, int entries, double radius_arcsec,
                          std::uint64_t seed);

}  // namespace vesquin::test
