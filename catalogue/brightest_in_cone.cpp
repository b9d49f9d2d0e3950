// The brightest stars of a cone, read tile by tile from the bright end: the catalogue
// builder stores each tile's records by magnitude key, so a merge of the cone's tiles meets
// the stars in the cone query's order and stops once it has kept what was asked for. Its
// cost follows the stars kept and the tiles visited, not the depth of the catalogue.
#include <algorithm>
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
    std::atomic<std::uint8_t>* noted = c.tile_order && tile < c.tile_order->size() ? &(*c.tile_order)[tile] : nullptr;
    if (noted) {
        const std::uint8_t known = noted->load(std::memory_order_relaxed);
        if (known != order_unknown) return known == order_by_mag;
    }
    bool ordered = true;
    for (std::uint32_t k = first; k + 1 < end && ordered; ++k) ordered = c.mag(k) <= c.mag(k + 1);
    // Every thread that gets here finds the same answer, so the order of the stores is free.
    if (noted) noted->store(ordered ? order_by_mag : order_free, std::memory_order_relaxed);
    return ordered;
}

// Below this many stars in the cone's tiles per star asked for, the whole cone is tested.
constexpr std::uint64_t whole_cone_factor = 2;

// A tile in magnitude order: the key of its next untested star (whose number is the key's
// low half) and the end of its records.
struct Stream {
    std::uint64_t key;
    std::uint32_t end;
};

// Restores the order of a heap of streams (smallest key on top) after its top changed.
void sift_down(std::vector<Stream>& heap) {
    const std::size_t n = heap.size();
    std::size_t i = 0;
    while (true) {
        std::size_t least = i;
        const std::size_t left = 2 * i + 1, right = left + 1;
        if (left < n && heap[left].key < heap[least].key) least = left;
        if (right < n && heap[right].key < heap[least].key) least = right;
        if (least == i) return;
        std::swap(heap[i], heap[least]);
        i = least;
    }
}

}  // namespace

std::vector<std::uint32_t> Catalogue::brightest_in_cone(double ra0, double dec0, double radius_arcsec,
                                                        std::size_t max_count) const {
    std::vector<std::uint32_t> result;
    ConeTest test;
    std::vector<std::uint32_t> tiles;
    if (max_count == 0 || !cone_tiles(*this, ra0, dec0, radius_arcsec, test, tiles)) return result;

    // A cone of few stars is quicker tested whole than merged, with the same result.
    const unsigned char* directory = stars_view + stars_header_size;
    const auto first_of = [directory](std::uint32_t tile) { return load_u32(directory + 4 * std::uint64_t{tile}); };
    std::uint64_t cone_stars = 0;
    for (const std::uint32_t tile : tiles) cone_stars += first_of(tile + 1) - first_of(tile);
    if (cone_stars <= whole_cone_factor * max_count) {
        result = cone_query(ra0, dec0, radius_arcsec);
        if (result.size() > max_count) result.resize(max_count);
        return result;
    }

    // A tile in order is a stream of untested stars, headed in `heap` by the key of its next
    // star. The stars of the other tiles are tested at once and wait, sorted, in `loose`.
    std::vector<Stream> heap;
    std::vector<std::uint64_t> loose;
    for (const std::uint32_t tile : tiles) {
        const std::uint32_t first = first_of(tile);
        const std::uint32_t end = first_of(tile + 1);
        if (first == end) continue;
        if (in_mag_order(*this, tile, first, end)) {
            heap.push_back({key_of(*this, first), end});
        } else {
            for (std::uint32_t k = first; k < end; ++k)
                if (test.holds(*this, k)) loose.push_back(key_of(*this, k));
        }
    }
    std::sort(loose.begin(), loose.end());
    std::make_heap(heap.begin(), heap.end(), [](const Stream& a, const Stream& b) { return a.key > b.key; });

    std::size_t next_loose = 0;
    while (result.size() < max_count) {
        const bool from_heap = !heap.empty() && (next_loose == loose.size() || heap.front().key < loose[next_loose]);
        if (!from_heap) {
            if (next_loose == loose.size()) break;  // every stream is spent
            result.push_back(static_cast<std::uint32_t>(loose[next_loose++]));
            continue;
        }
        const std::uint32_t k = static_cast<std::uint32_t>(heap.front().key);
        if (test.holds(*this, k)) result.push_back(k);
        if (k + 1 < heap.front().end) {
            heap.front().key = key_of(*this, k + 1);
        } else {
            heap.front() = heap.back();
            heap.pop_back();
        }
        sift_down(heap);
    }
    return result;
}

}  // namespace vesquin
