// Star tables in text, plain or gzip-compressed: CSV as exported from Gaia, VizieR or a
// spreadsheet (a header line naming the columns, one star per line), and ECSV (the same
// after a "# %ECSV" header of '#' lines, comma- or space-delimited), as the Gaia archive
// writes them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/catalogue_builder/input_star.h"
#include "tools/catalogue_builder/star_rows.h"

namespace vesquin {

// Given the path, the column map and a progress callback (fraction of the file read, 0-1).
// Reads every row into the sink in file order (see StarSink for the rules of a row).
// Blank lines and lines starting with '#' are skipped; the first other line is the header;
// ECSV's "# delimiter:" line picks the delimiter (ECSV's default is a space, runs of
// which count as one). The magnitude column is the one mapped to mag, else "mag", else
// "phot_g_mean_mag". A field that is not a number, or a line with another field count than
// the header, is a bad line, noted as "FILE:LINE: reason". Throws std::runtime_error
// naming the file for a missing or unusable header and for read errors (a gzip stream cut
// short included). Returns the magnitude column's name.
std::string read_csv_stars(const std::string& path, const ColumnMap& columns, StarSink& sink,
                    const std::function<void(double)>& progress);

// Splits one line at the delimiter outside double quotes; quotes are removed ("" is one
// quote) and blanks around a field trimmed. With a space delimiter, runs of blanks
// separate fields.
std::vector<std::string> split_csv_line(const std::string& line, char delimiter = ',');

}  // namespace vesquin
