/*
 * Reads stars from a FITS table. It picks the first table that holds the ra column, maps its
 * columns to star fields, and checks that the table fits the file and that each used column is
 * numeric. The rows are then read in blocks of 65536, one column at a time, and assembled into
 * StarRow values for the sink.
 */
#include "tools/catalogue_builder/fits_table_stars.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "tools/catalogue_builder/fits_file.h"

namespace vesquin {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The first table with the ra column.
const FitsTable& star_table(const std::vector<FitsTable>& tables, const ColumnMap& columns, const std::string& path) {
    const auto mapped = columns.find("ra");
    // Both the mapped name and the table's names are lowercased, so "RA" and "ra" match.
    const std::string ra = lower(mapped == columns.end() ? "ra" : mapped->second);
    for (const FitsTable& t : tables)
        for (const std::string& name : t.names)
            if (lower(name) == ra) return t;
    throw std::runtime_error(path + ": no table with a column \"" + ra + "\"");
}

}  // namespace

std::string read_fits_table_stars(const std::string& path, const ColumnMap& columns, StarSink& sink,
                                  const std::function<void(double)>& progress) {
    FitsFile f(path);
    const std::vector<FitsTable> tables = list_fits_tables(f);
    const FitsTable& t = star_table(tables, columns, path);
    const StarColumns c = find_star_columns(t.names, columns, {"mag", "phot_g_mean_mag"},
                                            sink.rules.catalogue_epoch, true, path);
    check_table_fits_file(f, t, "of stars");
    // The order here fixes which values[k] feeds which StarRow field below.
    const std::size_t used[6] = {c.ra, c.dec, c.pmra, c.pmdec, c.mag, c.ref_epoch};
    for (std::size_t column : used)
        if (column != kNoColumn) check_numeric_column(f, t, column);

    const long long block = 1 << 16;
    std::vector<double> values[6];
    // An unmapped column is never read, so its buffer stays NaN for every block; a missing
    // ref_epoch then yields default_epoch.
    for (std::vector<double>& v : values) v.assign(block, NAN);
    // `first` counts from 0 and is passed as first + 1 because cfitsio rows start at 1. For
    // example, 150000 rows are read as 65536, 65536 and 18928, and progress reports about 0.437,
    // 0.874 and 1.0.
    for (long long first = 0; first < t.rows; first += block) {
        const long long count = std::min(block, t.rows - first);
        for (int k = 0; k < 6; ++k)
            if (used[k] != kNoColumn) read_table_column(f, t, used[k], first + 1, count, values[k].data());
        for (long long i = 0; i < count; ++i) {
            StarRow row;
            row.ra = values[0][i];
            row.dec = values[1][i];
            row.pmra = values[2][i];
            row.pmdec = values[3][i];
            row.mag = values[4][i];
            row.epoch = std::isnan(values[5][i]) ? c.default_epoch : values[5][i];
            const std::string reason = sink.take(row);
            // Row numbers in the note count from 1, as FITS rows do.
            if (!reason.empty()) sink.note_bad(path + ": row " + std::to_string(first + i + 1), reason);
        }
        if (progress) progress(static_cast<double>(first + count) / static_cast<double>(t.rows));
    }
    return c.mag_name;
}

}  // namespace vesquin
