// Test fixture: FITS binary tables of named columns, written through cfitsio, as star
// exports and the input catalogues of astrometry.net's build-astrometry-index are.
#pragma once

#include <string>
#include <vector>

namespace vesquin::test {

// One column: its name, its FITS form ("1D", "1E", "1J", "1K", or "NA" for text of N
// characters) and its values (numbers, NaN allowed in float columns; or `text`).
struct TableColumn {
    std::string name;
    std::string form;
    std::vector<double> values;
    std::vector<std::string> text;
};

// Writes a FITS file of an empty primary header and one binary-table extension holding the
// columns (as many rows as the first column has values). Returns false on any failure.
bool write_fits_table(const std::string& path, const std::vector<TableColumn>& columns);

}  // namespace vesquin::test
