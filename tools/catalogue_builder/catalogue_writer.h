// Writing the two catalogue files: stars.bin (format 1) and the quad file (format 2).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/quad_builder.h"
#include "catalogue/quad_file.h"
#include "catalogue/stars_file.h"
#include "tools/catalogue_builder/csv_stars.h"

namespace vesquin {

// The magnitude key: round((mag + 5) x 1000) clamped to 0 ... 65535, so it rises with the
// magnitude in steps of 0.001 from -5 to 60.535 (brighter or fainter values share the ends).
std::uint16_t mag_key(double mag);

// Stars in star-number order: grouped by tile, by magnitude key within a tile, then by
// input order; `directory` has 41252 + 1 entries.
struct StarsLayout {
    std::vector<StarRecord> records;
    std::vector<std::uint32_t> directory;
    std::size_t tiles_used = 0;
};

// Given the stars (at most 2^32 - 1). Returns the layout.
StarsLayout lay_out_stars(const std::vector<InputStar>& stars);

// A quad file's contents: the star table (every star the quads use, ascending), the
// records by bucket and the bucket directory.
struct QuadFileContents {
    std::uint32_t grid_size = default_grid_size;
    double cell_size = default_cell_size;
    std::vector<std::uint32_t> star_table;
    std::vector<QuadRecord> records;
    std::vector<std::uint32_t> directory;
    std::size_t dropped = 0;  // quads whose code is not a number (midpoint at a pole)
};

// The fields of a code in index form within bucket cell (i, j, k): each of components
// 0-2 to the nearest of the 512 steps (i + (f + 0.5) / 512) x cell, component 3 to the
// nearest f3 / 8191.
void quantise_code(const std::array<double, 4>& code, double cell_size, std::uint32_t grid_size, QuadRecord& record);

// Given the quads in build order. Returns the file contents, quads filed by bucket in
// build order. Throws std::runtime_error when the quads use more stars than a 22-bit index
// reaches or there are 2^32 quads or more.
QuadFileContents lay_out_quads(const std::vector<BuiltQuad>& quads);

// Write the files (to the given paths, flushed to the disk before returning).
// Throw std::runtime_error("<path>: <reason>") on any write failure.
void write_stars_file(const std::string& path, const StarsLayout& layout, double epoch);
void write_quad_file(const std::string& path, const QuadFileContents& contents);

}  // namespace vesquin
