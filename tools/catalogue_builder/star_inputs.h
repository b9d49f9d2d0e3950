// The builder's inputs: each star list read by its kind (told by its content), then all of
// them merged into one list with later duplicates dropped.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/catalogue_builder/csv_stars.h"
#include "tools/catalogue_builder/progress_bar.h"

namespace vesquin {

enum class InputKind { csv, tycho2 };

// Given a path. Returns tycho2 for a FITS file (it begins with the card "SIMPLE  ="),
// csv for anything else (plain or gzip-compressed text). Throws std::runtime_error
// "cannot open PATH" when it is not a readable regular file.
InputKind input_kind(const std::string& path);

// What reading the inputs gave, for the build summary.
struct InputsSummary {
    std::vector<std::size_t> read;  // stars read from each input
    std::size_t duplicates = 0;     // later stars within kDuplicateRadiusArcsec of earlier ones
    std::size_t skipped = 0;        // bad CSV lines skipped
};

// Given the paths in order, the CSV column map and whether bad CSV lines are skipped
// (listed on standard error) rather than fatal. Returns the merged stars (see
// merge_star_lists). Throws std::runtime_error on the first input that cannot be read.
std::vector<InputStar> read_star_inputs(const std::vector<std::string>& paths, const ColumnMap& columns,
                                        bool skip_bad_lines, ProgressBar& bar, InputsSummary& summary);

}  // namespace vesquin
