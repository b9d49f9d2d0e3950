// Star tables in FITS files (binary or ASCII table extensions), as the Gaia archive and
// VizieR export them: one star per row, columns found by name.
#pragma once

#include <functional>
#include <string>

#include "tools/catalogue_builder/star_rows.h"

namespace vesquin {

// Given the path, the column map, the sink and a progress callback (fraction read, 0-1).
// Reads every row of the file's first table that has the ra column (by its mapped name,
// case-insensitively) into the sink in row order (see StarSink). The magnitude column is
// the one mapped to mag, else "mag", else "phot_g_mean_mag"; the columns read must hold one
// number per row (null values count as missing). A bad row is noted as "PATH: row N".
// Returns the magnitude column's name. Throws std::runtime_error "PATH: reason" for a file
// without such a table, a missing column, a table that does not fit the file, or a read
// error.
std::string read_fits_table_stars(const std::string& path, const ColumnMap& columns, StarSink& sink,
                                  const std::function<void(double)>& progress);

}  // namespace vesquin
