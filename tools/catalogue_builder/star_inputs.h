// The builder's inputs: each file read by its kind (told by its content), a folder read
// whole, then all of them merged into one list with later duplicates dropped.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/catalogue_builder/input_star.h"
#include "tools/catalogue_builder/progress_bar.h"
#include "tools/catalogue_builder/star_rows.h"

namespace vesquin {

// text: CSV or ECSV, plain or gzip-compressed; fits_table: a FITS file of star rows;
// index: an astrometry.net index file (Debian's Tycho-2 file among them).
enum class InputKind { text, fits_table, index };

// Given a path. Returns the kind by the content: a FITS file (it begins with the card
// "SIMPLE  =", after gzip decompression when compressed) is an index file when
// is_index_file says so, else a table; anything else is text. Throws std::runtime_error
// "cannot open PATH" when it is not a readable regular file, and "PATH: reason" for a FITS
// file whose headers cannot be read.
InputKind input_kind(const std::string& path);

// Given an input path. Returns the files it names: the path itself, or for a folder its
// regular files in byte order of their names (names starting with '.' and sub-folders
// left out). Throws std::runtime_error "cannot open PATH" for what is neither, and
// "PATH: a folder without files" for an empty folder.
std::vector<std::string> input_files(const std::string& path);

// How the inputs are read: the column map, whether bad lines and rows are skipped (listed
// on standard error) rather than fatal, the catalogue epoch and the filters.
struct InputOptions {
    ColumnMap columns;
    bool skip_bad_lines = false;
    RowRules rules;
};

// What reading the inputs gave, for the build summary.
struct InputsSummary {
    std::vector<std::size_t> read;        // stars read from each input (a folder is one input)
    std::vector<std::string> described;   // per input: "PATH: kind, magnitudes from COLUMN"
    std::size_t duplicates = 0;           // later stars within kDuplicateRadiusArcsec of earlier ones
    std::size_t skipped = 0;              // bad lines and rows skipped
    RowCounts rows;                       // over every input
    // Stars read less the duplicates dropped.
    std::size_t stars_read() const { return rows.stars - duplicates; }
};

// Given the input paths in order and the options. Returns the merged stars that pass the
// filters: every file is read in turn; the table files of one folder (the parts of one
// export) make one list, each index file a list of its own (healpix tiles overlap at
// their margins), and the lists are merged by merge_star_lists. Throws std::runtime_error
// on the first input that cannot be read or has bad rows not skipped.
std::vector<InputStar> read_star_inputs(const std::vector<std::string>& paths, const InputOptions& options,
                                        ProgressBar& bar, InputsSummary& summary);

}  // namespace vesquin
