// stars.bin, format 1: a 40-byte header, a tile directory of tile_count + 1 uint32 entries
// (first star of each tile), then 16-byte star records grouped by tile.
#pragma once

#include <cstdint>
#include <string>

#include "catalogue/catalogue.h"

namespace vesquin {

constexpr const char* stars_file_name = "stars.bin";
constexpr std::uint64_t stars_header_size = 40;
constexpr std::uint64_t star_record_size = 16;
constexpr char stars_magic[8] = {'P', 'S', 'C', 'A', 'T', 0, 0, 0};
constexpr double ra_deg_per_unit = 360.0 / 4294967296.0;   // 2^32 units per turn
constexpr double dec_deg_per_unit = 90.0 / 2147483648.0;   // 2^31 units per 90 degrees

// One star record as stored.
struct StarRecord {
    std::uint32_t ra_fixed = 0;
    std::int32_t dec_fixed = 0;
    std::int16_t pm_ra = 0;   // mas/yr, times cos(dec)
    std::int16_t pm_dec = 0;  // mas/yr
    std::uint16_t mag = 0;    // magnitude key, smaller is brighter
};

StarRecord decode_star_record(const unsigned char* p);
void encode_star_record(const StarRecord& record, unsigned char* p);

// Unit vector of a record's position moved by its proper motion over dt years, as
// star_position moves it. Quads are made from these: the local quad index at the run's
// observation epoch, the catalogue builder at its quad epoch. With dt 0 it is the stored
// position exactly.
void record_unit_vector(const StarRecord& record, double dt_years, double out[3]);

// Given a catalogue whose quad fields hold their defaults, the stars.bin path and the
// observation epoch. Maps and validates the file and fills the star fields.
// Throws std::runtime_error with "cannot open/map <path>" or a "stars.bin: ..." message.
void open_stars_file(Catalogue& catalogue, const std::string& path, double epoch);

}  // namespace vesquin
