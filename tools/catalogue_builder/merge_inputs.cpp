#include "tools/catalogue_builder/merge_inputs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "catalogue/sky_grid.h"

namespace vesquin {

namespace {

// Kept stars filed in cubes of one chord radius on a side, so every star within the radius
// of a point lies in the 27 cubes around the point's cube.
struct CubeIndex {
    double cube;
    std::unordered_map<std::uint64_t, std::vector<Vec3>> cubes;

    static std::int64_t cell(double v, double cube) { return static_cast<std::int64_t>(std::floor(v / cube)); }
    static std::uint64_t key(std::int64_t i, std::int64_t j, std::int64_t k) {
        // Cell numbers lie within +-2/cube, under 2^19 for cubes of 1 arcsec or more.
        const std::uint64_t m = (1u << 21) - 1;
        return (static_cast<std::uint64_t>(i) & m) << 42 | (static_cast<std::uint64_t>(j) & m) << 21 |
               (static_cast<std::uint64_t>(k) & m);
    }
    void add(const Vec3& u) { cubes[key(cell(u.x, cube), cell(u.y, cube), cell(u.z, cube))].push_back(u); }
    bool near(const Vec3& u, double chord2) const {
        const std::int64_t i = cell(u.x, cube), j = cell(u.y, cube), k = cell(u.z, cube);
        for (std::int64_t a = i - 1; a <= i + 1; ++a)
            for (std::int64_t b = j - 1; b <= j + 1; ++b)
                for (std::int64_t c = k - 1; c <= k + 1; ++c) {
                    const auto it = cubes.find(key(a, b, c));
                    if (it == cubes.end()) continue;
                    for (const Vec3& w : it->second) {
                        const double dx = w.x - u.x, dy = w.y - u.y, dz = w.z - u.z;
                        if (dx * dx + dy * dy + dz * dz <= chord2) return true;
                    }
                }
        return false;
    }
};

}  // namespace

std::vector<InputStar> merge_star_lists(std::vector<std::vector<InputStar>> lists, double radius_arcsec,
                                        std::size_t* dropped) {
    std::size_t left_out = 0;
    std::vector<InputStar> merged;
    if (!lists.empty()) merged = std::move(lists[0]);
    if (lists.size() > 1) {
        const double chord = 2.0 * std::sin(radius_arcsec / 3600.0 * M_PI / 360.0);
        // Cubes no smaller than 1 arcsec keep the cell numbers within 21 bits.
        CubeIndex index{std::max(chord, 2.0 * std::sin(M_PI / 3600.0 / 360.0)), {}};
        for (const InputStar& s : merged) index.add(sky_unit_vector(s.ra_deg, s.dec_deg));
        for (std::size_t l = 1; l < lists.size(); ++l) {
            std::vector<Vec3> kept;
            for (const InputStar& s : lists[l]) {
                const Vec3 u = sky_unit_vector(s.ra_deg, s.dec_deg);
                if (index.near(u, chord * chord)) {
                    ++left_out;
                } else {
                    merged.push_back(s);
                    kept.push_back(u);
                }
            }
            // Added after the whole list, so its own stars never drop each other.
            for (const Vec3& u : kept) index.add(u);
            std::vector<InputStar>().swap(lists[l]);
        }
    }
    if (dropped) *dropped = left_out;
    return merged;
}

}  // namespace vesquin
