// quads_1000_2000_v2.bin, format 2: a 64-byte header, a bucket directory of E^3 + 1 uint32
// entries, a star table of uint32 star numbers, then 16-byte quad records grouped by the
// bucket of their code.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "catalogue/catalogue.h"

namespace vesquin {

constexpr const char* quad_file_name = "quads_1000_2000_v2.bin";
constexpr std::uint64_t quad_header_bytes = 64;
constexpr std::uint64_t quad_record_size = 16;
constexpr char quad_magic[8] = {'P', 'S', 'Q', 'U', 'A', 'D', 0, 0};
constexpr std::uint32_t quad_index_bits = 22;
constexpr std::uint32_t quad_fraction_bits = 9;
constexpr std::uint32_t quad_last_code_bits = 13;
constexpr std::uint32_t max_grid_size = 1024;
constexpr std::uint32_t max_star_table_length = std::uint32_t{1} << quad_index_bits;
constexpr std::uint32_t default_grid_size = 139;
constexpr double default_cell_size = 0.0072;

// A quad record's fields: star-table indices in canonical order, the fractions of code
// components 0-2 within their cells (0-511) and component 3 (0-8191).
struct QuadRecord {
    std::array<std::uint32_t, 4> star{};
    std::array<std::uint32_t, 3> fraction{};
    std::uint32_t last = 0;
};

// Given 16 record bytes; the fields are masked to their widths.
QuadRecord decode_quad_record(const unsigned char* p);
// Given fields within their widths; writes 16 bytes.
void encode_quad_record(const QuadRecord& record, unsigned char* p);

// The cell of an index-form component: floor(v / cell_size) clamped to 0 ... E - 1,
// decided in double (NaN gives cell 0).
std::uint32_t code_cell(double v, double cell_size, std::uint32_t grid_size);

// The bucket of an index-form code, (i * E + j) * E + k over components 0, 1, 2.
std::uint64_t code_bucket(const std::array<double, 4>& code, double cell_size, std::uint32_t grid_size);

// Given a quad index with its defaults and the quad-file path of an existing file. Maps
// and validates the header and the size; the directory, star table and records are
// checked by find_quads as it reads them.
// Throws std::runtime_error with "cannot open/map <path>" or a "quad file: ..." message.
void open_quad_file(QuadIndex& index, const std::string& path);

}  // namespace vesquin
