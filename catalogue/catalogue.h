// The opened catalogue folder: stars.bin with its sky tiling, and the quad index.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/quad_classes.h"
#include "catalogue/shared_mapping.h"
#include "solve/quad_code.h"

namespace vesquin {

struct QuadIndex {
    SharedMapping quad_file;  // empty when the folder holds no quad file
    std::uint64_t quad_count = 0;
    std::uint32_t star_table_length = 0;
    std::uint32_t grid_size = 139;
    double cell_size = 0.0072;
    std::uint64_t quad_header_size = 64;
    std::uint64_t star_table_offset = 0;
    std::uint64_t quad_records_offset = 0;
    bool use_local_index = false;
    std::vector<std::uint32_t> local_bucket_offsets;
    std::vector<std::array<std::uint32_t, 4>> local_quads;
    std::vector<std::array<double, 4>> local_codes;
};

struct SkyPosition {
    double ra_deg = 0.0;
    double dec_deg = 0.0;
};

// A copy shares the mapped files (read-only) and the learnt tile orders, and copies the rest, a local
// index included.
struct Catalogue {
    SharedMapping stars_file;
    const unsigned char* stars_view = nullptr;
    std::uint64_t stars_size = 0;
    double epoch_offset = 0.0;  // observation epoch - catalogue epoch, years
    std::uint32_t tile_count = 0;
    std::uint64_t star_count = 0;
    std::uint64_t records_offset = 0;
    std::array<std::int32_t, 180> band_tiles{};
    std::array<std::int32_t, 181> band_first_tile{};
    // Per tile: 0 not looked at yet, 1 records stored by magnitude key, 2 in another order
    // (the format leaves it free). Learnt by brightest_in_cone when it first needs a tile;
    // shared by the copies of the catalogue, as they share its stars file.
    std::shared_ptr<std::vector<std::atomic<std::uint8_t>>> tile_order;
    QuadIndex quads;  // the 1000-2000 class, under the name its callers have always used
    std::array<QuadIndex, quad_class_count> other_quads;  // the other classes; the legacy slot stays unused

    // Position of star k (k < star_count) at the observation epoch, degrees; not wrapped.
    SkyPosition star_position(std::uint32_t k) const;
    // The record's magnitude key.
    std::uint16_t mag(std::uint32_t k) const;
    // Star numbers within radius_arcsec of (ra, dec), ordered by (mag, number).
    std::vector<std::uint32_t> cone_query(double ra_deg, double dec_deg, double radius_arcsec) const;
    // The first max_count stars of cone_query, visiting only the brighter part of tiles whose
    // records are stored by magnitude key: the cost follows max_count, not the catalogue's depth.
    std::vector<std::uint32_t> brightest_in_cone(double ra_deg, double dec_deg, double radius_arcsec,
                                                 std::size_t max_count) const;
    bool has_quad_file() const { return !quads.quad_file.empty(); }
    // The index of class c (0 ... quad_class_count - 1).
    QuadIndex& quad_index(int c) { return c == legacy_quad_class ? quads : other_quads[c]; }
    const QuadIndex& quad_index(int c) const { return c == legacy_quad_class ? quads : other_quads[c]; }
    bool has_class_file(int c) const { return !quad_index(c).quad_file.empty(); }
    bool has_any_quad_file() const {
        for (int c = 0; c < quad_class_count; ++c)
            if (has_class_file(c)) return true;
        return false;
    }
    // Empties `out`, then appends the four star numbers of every stored quad whose
    // index-form code lies within `tolerance` of the query's index form.
    // Throws std::runtime_error("quad file: ...") on a corrupt file.
    void find_quads(const QuadCode& code, double tolerance,
                    std::vector<std::array<std::uint32_t, 4>>& out) const;
    // The same in the index of class c.
    void find_quads(int quad_class, const QuadCode& code, double tolerance,
                    std::vector<std::array<std::uint32_t, 4>>& out) const;
};

// A magnitude key as a magnitude: keys count thousandths of a magnitude from -5.
inline double catalogue_magnitude(std::uint16_t key) { return key / 1000.0 - 5.0; }

// Given the catalogue folder and the observation epoch (decimal year). Returns the opened
// catalogue or throws std::runtime_error with the message of the failure.
Catalogue open_catalogue(const std::string& folder, double epoch);

// True when the folder holds the quad file of some class (the existence test never throws).
bool folder_has_quad_file(const std::string& folder);

// Given an opened catalogue after a search. Throws std::runtime_error("stars.bin: ...") or
// ("quad file: ...") when another process cut a file short while it was mapped: what was
// read past the cut were zeros, so no result of the search can stand.
void check_catalogue_intact(const Catalogue& catalogue);

}  // namespace vesquin
