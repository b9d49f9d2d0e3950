// SkyGrid: a hash grid over points on (or near) the unit sphere, for neighbour searches
// among catalogue stars.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "catalogue/sky_tiling.h"

namespace vesquin {

struct Vec3 {
    double x = 0.0, y = 0.0, z = 0.0;
};

// The unit vector of a sky position given in degrees.
inline Vec3 sky_unit_vector(double ra_deg, double dec_deg) {
    const double ra = ra_deg * M_PI / 180.0, dec = dec_deg * M_PI / 180.0;
    return {std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)};
}

inline double distance(const Vec3& a, const Vec3& b) {
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Cells of side `cell`; the cell (i, j, k) = floor of the coordinates / cell has the key
// ((i + 4096) * 8192 + (j + 4096)) * 8192 + (k + 4096). Each cell lists its points in
// increasing index order. The table is open addressing over a power-of-two size.
struct SkyGrid {
    double cell = 1.0;
    std::vector<std::uint32_t> members;  // point indices ordered by (cell key, index)
    std::vector<std::uint64_t> slot_key;  // ~0 marks an empty slot
    std::vector<std::uint32_t> slot_begin, slot_end;  // the cell's range in `members`
    std::uint64_t mask = 0;
};

// Given points and a cell side above 0. Returns the grid over all of them.
SkyGrid make_sky_grid(const std::vector<Vec3>& points, double cell);

// The cell coordinate of a value, clamped to the key's range (-4096 ... 4095).
inline std::int64_t sky_cell(double v, double cell) { return clamped_floor(v / cell, -4096, 4095); }

inline std::uint64_t sky_cell_key(std::int64_t i, std::int64_t j, std::int64_t k) {
    return ((static_cast<std::uint64_t>(i + 4096) * 8192) + static_cast<std::uint64_t>(j + 4096)) * 8192 +
           static_cast<std::uint64_t>(k + 4096);
}

// The range of `members` listed under a key; begin == end when the cell is empty.
void sky_grid_cell(const SkyGrid& grid, std::uint64_t key, std::uint32_t& begin, std::uint32_t& end);

// Calls visit(index) for every point in the cells from floor((c - r)/s) to floor((c + r)/s)
// on each axis; the caller applies its own distance test.
template <typename Visit>
void for_each_near(const SkyGrid& grid, const Vec3& c, double r, Visit&& visit) {
    const std::int64_t x0 = sky_cell(c.x - r, grid.cell), x1 = sky_cell(c.x + r, grid.cell);
    const std::int64_t y0 = sky_cell(c.y - r, grid.cell), y1 = sky_cell(c.y + r, grid.cell);
    const std::int64_t z0 = sky_cell(c.z - r, grid.cell), z1 = sky_cell(c.z + r, grid.cell);
    for (std::int64_t i = x0; i <= x1; ++i)
        for (std::int64_t j = y0; j <= y1; ++j)
            for (std::int64_t k = z0; k <= z1; ++k) {
                std::uint32_t begin = 0, end = 0;
                sky_grid_cell(grid, sky_cell_key(i, j, k), begin, end);
                for (std::uint32_t m = begin; m < end; ++m) visit(grid.members[m]);
            }
}

}  // namespace vesquin
