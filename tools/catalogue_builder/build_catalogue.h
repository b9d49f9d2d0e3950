// The catalogue builder: star lists in (CSV and ECSV text, FITS tables, astrometry.net index files), a catalogue
// folder (stars.bin and the quad files) out, each file published by a rename only when complete.
#pragma once

#include <string>
#include <vector>

#include "catalogue/quad_builder.h"
#include "tools/catalogue_builder/input_star.h"
#include "tools/catalogue_builder/star_inputs.h"

namespace vesquin {

inline std::vector<int> all_quad_classes() {
    std::vector<int> all;
    for (int c = 0; c < quad_class_count; ++c) all.push_back(c);
    return all;
}

struct BuildOptions {
    std::vector<std::string> inputs;  // in order; a later input's duplicates of earlier stars are dropped
    bool skip_bad_lines = false;       // bad lines and rows are listed and left out instead of failing the build
    std::string out_dir;
    double epoch = 2000.0;     // the catalogue epoch: inputs at another (ref_epoch, Gaia) are moved to it
    bool has_mag_limit = false;
    double mag_limit = 0.0;    // stars fainter than this (larger magnitude) are left out
    bool has_region = false;
    double region_ra = 0.0, region_dec = 0.0, region_radius = 180.0;  // degrees
    bool quads = true;
    std::vector<int> classes = all_quad_classes();  // quad-size classes to build, ascending
    int per_cell = default_stars_per_cell;          // quad stars per sky cell of a class; 0: no limit
    int threads = 0;
    ColumnMap columns;
};

// Given the command-line arguments (without the program name). Fills the options or
// returns the usage error text; a help request returns "help".
std::string parse_build_options(const std::vector<std::string>& args, BuildOptions& options);

// How the inputs are read under the options: columns, epoch, magnitude limit, region.
InputOptions input_options(const BuildOptions& options);

extern const char* const build_usage;

// What the build of one quad-size class made.
struct ClassSummary {
    int quad_class = 0;
    std::size_t kept = 0, quads = 0, dropped = 0, star_table = 0;
    std::uint64_t quad_bytes = 0;
    double seconds = 0.0;
};

// What a build made, for its summary.
struct BuildSummary {
    InputsSummary inputs;
    std::size_t stars_read = 0, stars = 0, tiles_used = 0;
    std::uint64_t stars_bytes = 0;
    std::vector<ClassSummary> classes;
    std::vector<std::string> removed_old_quads;  // quad files of classes not built
    double seconds = 0.0;
};

// Given the options. Builds the catalogue, drawing progress on standard error. Throws
// std::runtime_error on any failure, leaving the folder's existing files untouched and
// no temporary file behind.
BuildSummary build_catalogue(const BuildOptions& options);

}  // namespace vesquin
