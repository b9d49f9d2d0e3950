/*
 * Buckets points by cubic cell behind a linear-probing hash table. make_sky_grid sorts (cell key,
 * index) pairs so that each cell's points form one contiguous run of members. It then records each
 * run's key and [begin, end) at the first free slot probed from mix(key) & mask. sky_grid_cell
 * walks the same probe sequence to find that slot.
 */
#include "catalogue/sky_grid.h"

#include <algorithm>
#include <utility>

namespace vesquin {

namespace {

// No real key can equal this: the largest key is 8192^3 - 1 = 2^39 - 1.
constexpr std::uint64_t empty_slot = ~std::uint64_t{0};

std::uint64_t mix(std::uint64_t key) {
    // splitmix64 finaliser: neighbouring keys land far apart in the table.
    key ^= key >> 30;
    key *= 0xbf58476d1ce4e5b9ull;
    key ^= key >> 27;
    key *= 0x94d049bb133111ebull;
    return key ^ (key >> 31);
}

}  // namespace

SkyGrid make_sky_grid(const std::vector<Vec3>& points, double cell) {
    SkyGrid grid;
    grid.cell = cell;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(points.size());
    for (std::size_t n = 0; n < points.size(); ++n) {
        const Vec3& p = points[n];
        keyed[n] = {sky_cell_key(sky_cell(p.x, cell), sky_cell(p.y, cell), sky_cell(p.z, cell)),
                    static_cast<std::uint32_t>(n)};
    }
    std::sort(keyed.begin(), keyed.end());  // by key, then by index
    grid.members.resize(keyed.size());
    std::size_t cells = 0;
    for (std::size_t n = 0; n < keyed.size(); ++n) {
        grid.members[n] = keyed[n].second;
        if (n == 0 || keyed[n].first != keyed[n - 1].first) ++cells;
    }
    // A power of two lets & mask replace a modulo; 20 cells give 16, 32, then 64 slots. Staying at
    // most half full guarantees an empty slot, so every probe loop ends.
    std::uint64_t size = 16;
    while (size < 2 * cells) size *= 2;  // at most half full
    grid.mask = size - 1;
    grid.slot_key.assign(size, empty_slot);
    grid.slot_begin.assign(size, 0);
    grid.slot_end.assign(size, 0);
    for (std::size_t n = 0; n < keyed.size();) {
        std::size_t end = n;
        while (end < keyed.size() && keyed[end].first == keyed[n].first) ++end;
        std::uint64_t slot = mix(keyed[n].first) & grid.mask;
        while (grid.slot_key[slot] != empty_slot) slot = (slot + 1) & grid.mask;
        grid.slot_key[slot] = keyed[n].first;
        grid.slot_begin[slot] = static_cast<std::uint32_t>(n);
        grid.slot_end[slot] = static_cast<std::uint32_t>(end);
        n = end;
    }
    return grid;
}

void sky_grid_cell(const SkyGrid& grid, std::uint64_t key, std::uint32_t& begin, std::uint32_t& end) {
    begin = end = 0;
    // A default SkyGrid has no slots and mask 0, so probing would index an empty vector.
    if (grid.slot_key.empty()) return;
    for (std::uint64_t slot = mix(key) & grid.mask; grid.slot_key[slot] != empty_slot; slot = (slot + 1) & grid.mask)
        if (grid.slot_key[slot] == key) {
            begin = grid.slot_begin[slot];
            end = grid.slot_end[slot];
            return;
        }
}

}  // namespace vesquin
