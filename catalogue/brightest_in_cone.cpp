// The brightest stars of a cone, read tile by tile from the bright end: the catalogue
// builder stores each tile's records by magnitude key, so a merge of the cone's tiles meets
// the stars in the cone query's order and stops once it has kept what was asked for. Its
// cost follows the stars kept and the tiles visited, not the depth of the catalogue.
#include <algorithm>
#include <functional>
#include <utility>

#include "catalogue/byte_order.h"
#include "catalogue/cone_query.h"
#include "catalogue/stars_file.h"

namespace vesquin {

namespace {

constexpr std::uint8_t order_unknown = 0;
constexpr std::uint8_t order_by_mag = 1;
constexpr std::uint8_t order_free = 2;

std::uint64_t key_of(const Catalogue& c, std::uint32_t k) { return (std::uint64_t{c.mag(k)} << 32) | k; }

// True when the records first ... end - 1 are stored by rising magnitude key; equal keys then
// follow the star numbers, so the tile lists its stars in (mag, number) order. The answer is
// kept for the next query; a catalogue put together by hand without the table asks each time.
bool in_mag_order(const Catalogue& c, std::uint32_t tile, std::uint32_t first, std::uint32_t end) {
    const bool noted = tile < c.tile_order.size();
    if (noted) {
        const std::uint8_t known = c.tile_order[tile].load(std::memory_order_relaxed);
        if (known != order_unknown) return known == order_by_mag;
    }
    bool ordered = true;
    for (std::uint32_t k = first; k + 1 < end && ordered; ++k) ordered = c.mag(k) <= c.mag(k + 1);
    // Every thread that gets here finds the same answer, so the order of the stores is free.
    if (noted) c.tile_order[tile].store(ordered ? order_by_mag : order_free, std::memory_order_relaxed);
    return ordered;
}

}  // namespace

std::vector<std::uint32_t> Catalogue::brightest_in_cone(double ra0, double dec0, double radius_arcsec,
                                                        std::size_t max_count) const {
    std::vector<std::uint32_t> result;
    ConeTest test;
    std::vector<std::uint32_t> tiles;
    if (max_count == 0 || !cone_tiles(*this, ra0, dec0, radius_arcsec, test, tiles)) return result;

    // A tile in order is a stream of untested stars, headed in `heap` by the key of its next
    // star. The stars of the other tiles are tested at once and wait, sorted, in `loose`.
    struct Stream {
        std::uint32_t next, end;
    };
    std::vector<Stream> streams;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> heap;  // (key, stream), smallest key on top
    std::vector<std::uint64_t> loose;
    const unsigned char* directory = stars_view + stars_header_size;
    for (const std::uint32_t tile : tiles) {
        const std::uint32_t first = load_u32(directory + 4 * std::uint64_t{tile});
        const std::uint32_t end = load_u32(directory + 4 * (std::uint64_t{tile} + 1));
        if (first == end) continue;
        if (in_mag_order(*this, tile, first, end)) {
            heap.push_back({key_of(*this, first), static_cast<std::uint32_t>(streams.size())});
            streams.push_back({first, end});
        } else {
            for (std::uint32_t k = first; k < end; ++k)
                if (test.holds(*this, k)) loose.push_back(key_of(*this, k));
        }
    }
    std::sort(loose.begin(), loose.end());
    const auto later = std::greater<>();
    std::make_heap(heap.begin(), heap.end(), later);

    std::size_t next_loose = 0;
    while (result.size() < max_count) {
        const bool from_heap = !heap.empty() && (next_loose == loose.size() || heap.front().first < loose[next_loose]);
        if (!from_heap) {
            if (next_loose == loose.size()) break;  // every stream is spent
            result.push_back(static_cast<std::uint32_t>(loose[next_loose++]));
            continue;
        }
        std::pop_heap(heap.begin(), heap.end(), later);
        const auto [key, s] = heap.back();
        heap.pop_back();
        const std::uint32_t k = static_cast<std::uint32_t>(key);
        if (test.holds(*this, k)) result.push_back(k);
        if (++streams[s].next < streams[s].end) {
            heap.push_back({key_of(*this, streams[s].next), s});
            std::push_heap(heap.begin(), heap.end(), later);
        }
    }
    return result;
}

}  // namespace vesquin
