#include "tools/catalogue_builder/class_stars.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "base/parallel.h"

namespace vesquin {

namespace {

// Sky regions span the widest field of the class: four times its largest separation.
constexpr double kRegionsPerClassCell = 4.0;

// One sky region: its key, its number of stars, and the stars density control would keep.
struct Region {
    std::uint64_t key = 0;
    std::uint64_t stars = 0;
    std::uint64_t quad_stars = 0;
};

// The number of cells of uniform_cell_key's tiling of the whole sky.
std::uint64_t sky_cells(double side_deg) {
    const auto bands = static_cast<std::int64_t>(std::ceil(180.0 / side_deg));
    std::uint64_t cells = 0;
    for (std::int64_t band = 0; band < bands; ++band) {
        const double middle = (-90.0 + (band + 0.5) * side_deg) * M_PI / 180.0;
        cells += static_cast<std::uint64_t>(std::max<std::int64_t>(1, static_cast<std::int64_t>(360.0 * std::cos(middle) / side_deg)));
    }
    return cells;
}

}  // namespace

std::vector<QuadStar> class_stars(const std::vector<QuadStar>& stars, int quad_class, int per_cell,
                                  std::uint64_t max_stars, ClassCoverage& coverage) {
    const double cell_deg = class_uniform_cell_arcsec(quad_class) / 3600.0;
    const double region_deg = cell_deg * kRegionsPerClassCell;
    // Fewer stars than the limit, or too few cells to hold more: nothing to choose.
    coverage = {};
    if (stars.size() <= max_stars || (per_cell > 0 && sky_cells(cell_deg) * per_cell <= max_stars)) return stars;
    // (region, cell, list position) of every star; sorted, each region's cells are runs
    // whose first per_cell members density control keeps (their cells may straddle a
    // region border, so the sum over regions bounds the stars kept from above).
    std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>> keyed(stars.size());
    parallel_for(stars.size(), 1 << 16, [&](std::uint64_t begin, std::uint64_t end) {
        for (std::uint64_t i = begin; i < end; ++i)
            keyed[i] = {uniform_cell_key(stars[i].p, region_deg), uniform_cell_key(stars[i].p, cell_deg),
                        static_cast<std::uint32_t>(i)};
    });
    std::sort(keyed.begin(), keyed.end());
    std::vector<Region> regions;
    std::uint64_t run = 0;
    for (std::size_t n = 0; n < keyed.size(); ++n) {
        const auto& [region, cell, index] = keyed[n];
        if (n == 0 || region != std::get<0>(keyed[n - 1])) regions.push_back({region, 0, 0});
        run = n > 0 && region == std::get<0>(keyed[n - 1]) && cell == std::get<1>(keyed[n - 1]) ? run + 1 : 0;
        ++regions.back().stars;
        if (per_cell <= 0 || run < static_cast<std::uint64_t>(per_cell)) ++regions.back().quad_stars;
    }
    std::uint64_t total = 0;
    for (const Region& r : regions) total += r.quad_stars;
    if (total <= max_stars) return stars;
    coverage.limited = true;
    coverage.region_cells = regions.size();
    // Densest first (ties by key, for a result that never depends on the sort), until the
    // next region would pass the limit.
    std::vector<Region> by_density = regions;
    std::sort(by_density.begin(), by_density.end(), [](const Region& a, const Region& b) {
        return a.stars != b.stars ? a.stars > b.stars : a.key < b.key;
    });
    std::vector<std::uint64_t> chosen;
    std::uint64_t used = 0;
    for (const Region& r : by_density) {
        if (used + r.quad_stars > max_stars) break;
        used += r.quad_stars;
        chosen.push_back(r.key);
    }
    coverage.kept_cells = chosen.size();
    std::sort(chosen.begin(), chosen.end());
    std::vector<unsigned char> keep(stars.size(), 0);
    for (const auto& [region, cell, index] : keyed)
        keep[index] = std::binary_search(chosen.begin(), chosen.end(), region) ? 1 : 0;
    keyed = {};
    std::vector<QuadStar> out;
    for (std::size_t i = 0; i < stars.size(); ++i)
        if (keep[i]) out.push_back(stars[i]);
    return out;
}

}  // namespace vesquin
