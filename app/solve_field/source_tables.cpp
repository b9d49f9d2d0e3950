/*
 * Builds the columns of the .axy and .corr tables in memory, moving 0-based positions to FITS's
 * 1-based pixels, and hands them to one writer. That writer makes a file with an empty primary
 * array and a single binary table, both carrying IMAGEW and IMAGEH. Fluxes are looked up by source
 * index.
 */
#include "app/solve_field/source_tables.h"

#include <fitsio.h>

#include <cmath>

#include "platform/files.h"
#include "solve/geometry.h"

namespace vesquin {

namespace {

// One table column: its TFORM code sets the stored type, while the values are held as doubles
// until written.
struct Column {
    const char* name;
    const char* form;  // "1D", "1E" or "1J"
    const char* unit;
    std::vector<double> values;
};

// Writes the table to path + ".tmp", then renames it over the target.
bool write_table(const std::string& path, const char* extname, std::vector<Column>& columns, int width, int height) {
    const std::string temporary = path + ".tmp";
    // A temporary file left by an earlier failed write is removed first, since cfitsio will not
    // create a file that already exists.
    remove_file(temporary);
    fitsfile* f = nullptr;
    // cfitsio routines do nothing once status is non-zero, so the first error is kept and checked
    // only after closing.
    int status = 0;
    fits_create_diskfile(&f, temporary.c_str(), &status);
    if (status != 0) return false;
    long no_axes[1] = {0};
    fits_create_img(f, BYTE_IMG, 0, no_axes, &status);
    auto size_cards = [&] {
        fits_write_key(f, TINT, "IMAGEW", &width, "image width", &status);
        fits_write_key(f, TINT, "IMAGEH", &height, "image height", &status);
    };
    // The size cards go into the primary header here and into the table header once it is created.
    size_cards();
    std::vector<char*> names, forms, units;
    for (Column& c : columns) {
        names.push_back(const_cast<char*>(c.name));
        forms.push_back(const_cast<char*>(c.form));
        units.push_back(const_cast<char*>(c.unit));
    }
    // The row count comes from the first column; both callers fill every column with one value per
    // row.
    const long rows = columns.empty() ? 0 : static_cast<long>(columns[0].values.size());
    fits_create_tbl(f, BINARY_TBL, 0, static_cast<int>(columns.size()), names.data(), forms.data(), units.data(),
                    extname, &status);
    size_cards();
    for (std::size_t c = 0; c < columns.size() && rows > 0; ++c) {
        // cfitsio converts the doubles to each column's own type.
        fits_write_col(f, TDOUBLE, static_cast<int>(c + 1), 1, 1, rows, columns[c].values.data(), &status);
    }
    fits_close_file(f, &status);
    // The target is touched only when status is still zero after closing; otherwise the partial
    // temporary file is removed.
    if (status != 0 || !replace_file(temporary, path)) {
        remove_file(temporary);
        return false;
    }
    return true;
}

// Gives 0 for an index past the end (an empty flux list, or a source not found in the list) and
// for a NaN or infinite value.
double value_or_zero(const std::vector<double>& values, std::size_t i) {
    return i < values.size() && std::isfinite(values[i]) ? values[i] : 0.0;
}

// The source of the list at (x, y); the list's size when none is.
std::size_t source_at(const StarList& stars, double x, double y) {
    // Matches by exact equality of both coordinates, so a matched star is found only when its
    // position is the very value stored in the list.
    for (std::size_t i = 0; i < stars.size(); ++i)
        if (stars.x[i] == x && stars.y[i] == y) return i;
    return stars.size();
}

}  // namespace

bool write_axy_file(const std::string& path, const StarList& stars, const SourceFluxes& fluxes, int width,
                    int height) {
    std::vector<Column> columns = {{"X", "1E", "pix", {}}, {"Y", "1E", "pix", {}},
                                   {"FLUX", "1E", "unknown", {}}, {"BACKGROUND", "1E", "unknown", {}}};
    for (std::size_t i = 0; i < stars.size(); ++i) {
        columns[0].values.push_back(stars.x[i] + 1.0);
        columns[1].values.push_back(stars.y[i] + 1.0);
        columns[2].values.push_back(value_or_zero(fluxes.flux, i));
        columns[3].values.push_back(value_or_zero(fluxes.background, i));
    }
    return write_table(path, "SOURCES", columns, width, height);
}

bool write_corr_file(const std::string& path, const Solution& solution, int width, int height,
                     const StarList& stars, const SourceFluxes& fluxes) {
    std::vector<Column> columns = {
        {"field_x", "1D", "pixels", {}},   {"field_y", "1D", "pixels", {}},   {"field_ra", "1D", "degrees", {}},
        {"field_dec", "1D", "degrees", {}}, {"index_x", "1D", "pixels", {}},  {"index_y", "1D", "pixels", {}},
        {"index_ra", "1D", "degrees", {}}, {"index_dec", "1D", "degrees", {}}, {"index_id", "1J", "none", {}},
        {"field_id", "1J", "none", {}},    {"match_weight", "1D", "none", {}}, {"FLUX", "1E", "unknown", {}},
        {"BACKGROUND", "1E", "unknown", {}}};
    // index_id is the row number k and match_weight is 1 on every row; the row array must give its
    // 13 values in the column order above.
    for (std::size_t k = 0; k < solution.matched_stars.size(); ++k) {
        const MatchedStar& m = solution.matched_stars[k];
        const SkyCoord sky = pixel_to_sky(solution, width, height, m.x, m.y);
        const std::size_t source = source_at(stars, m.x, m.y);
        const double row[] = {m.x + 1.0, m.y + 1.0, sky.ra, sky.dec, m.predicted_x + 1.0, m.predicted_y + 1.0,
                              m.ra, m.dec, static_cast<double>(k),
                              source < stars.size() ? static_cast<double>(source) : -1.0, 1.0,
                              value_or_zero(fluxes.flux, source), value_or_zero(fluxes.background, source)};
        for (std::size_t c = 0; c < columns.size(); ++c) columns[c].values.push_back(row[c]);
    }
    return write_table(path, nullptr, columns, width, height);
}

}  // namespace vesquin
