/*
 * Recognises and reads xylists with cfitsio. The handle opens the path literally and closes itself
 * on every return or throw. read_xylist takes the image size from the primary header and lets the
 * table's cards override it. It reads X, Y and an optional FLUX as doubles, orders the rows by the
 * sort column, and keeps finite positions up to max_stars.
 */
#include "app/solve_field/xylist_file.h"

#include <fitsio.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <stdexcept>

namespace vesquin {

namespace {

struct FitsClose {
    void operator()(fitsfile* f) const {
        int status = 0;
        fits_close_file(f, &status);
    }
};
using FitsFile = std::unique_ptr<fitsfile, FitsClose>;

FitsFile open_fits(const std::string& path, int& status) {
    fitsfile* f = nullptr;
    // The disk-file form reads the name as it is: brackets or a "+1" in it are no filters.
    fits_open_diskfile(&f, path.c_str(), READONLY, &status);
    return FitsFile(status == 0 ? f : nullptr);
}

// Moves to the first binary table; false when there is none.
bool first_binary_table(fitsfile* f) {
    int status = 0, hdus = 0;
    fits_get_num_hdus(f, &hdus, &status);
    // Starts at the second HDU: the first is the primary array, never a table.
    for (int h = 2; h <= hdus && status == 0; ++h) {
        int type = 0;
        fits_movabs_hdu(f, h, &type, &status);
        if (status == 0 && type == BINARY_TBL) return true;
    }
    return false;
}

std::vector<double> read_column(fitsfile* f, const std::string& path, const std::string& name, long rows) {
    int status = 0, column = 0;
    fits_get_colnum(f, CASEINSEN, const_cast<char*>(name.c_str()), &column, &status);
    if (status != 0) throw std::runtime_error(path + ": no column " + name);
    std::vector<double> values(static_cast<std::size_t>(rows));
    // cfitsio converts each column's stored type to double; with zero rows the read is skipped and
    // the vector stays empty.
    if (rows > 0) fits_read_col(f, TDOUBLE, column, 1, 1, rows, nullptr, values.data(), nullptr, &status);
    if (status != 0) throw std::runtime_error(path + ": column " + name + " cannot be read");
    return values;
}

// IMAGEW and IMAGEH of the current header; 0 when absent or not a positive size.
void image_size(fitsfile* f, int& width, int& height) {
    for (auto [key, out] : {std::pair<const char*, int*>{"IMAGEW", &width}, {"IMAGEH", &height}}) {
        int status = 0;
        double value = 0.0;
        fits_read_key(f, TDOUBLE, key, &value, nullptr, &status);
        // A value is taken only from 1 up to below 1e9, rounded to the nearest integer, and only
        // into a size still at 0.
        if (status == 0 && value >= 1.0 && value < 1e9 && *out == 0) *out = static_cast<int>(std::lround(value));
    }
}

}  // namespace

bool is_xylist(const std::string& path) {
    int status = 0;
    FitsFile f = open_fits(path, status);
    if (!f) return false;
    int naxis = 0;
    fits_get_img_dim(f.get(), &naxis, &status);
    // An xylist's primary header has NAXIS 0; a file with data in the primary array counts as an
    // image.
    if (status != 0 || naxis != 0 || !first_binary_table(f.get())) return false;
    // A tile-compressed image is a binary table too, marked ZIMAGE = T.
    int compressed = 0;
    fits_read_key(f.get(), TLOGICAL, "ZIMAGE", &compressed, nullptr, &status);
    // A missing ZIMAGE card sets status, and the table then counts as an ordinary one.
    return status != 0 || compressed == 0;
}

Xylist read_xylist(const std::string& path, const std::string& x_column, const std::string& y_column,
                   const std::string& sort_column, bool ascending, std::size_t max_stars) {
    int status = 0;
    FitsFile f = open_fits(path, status);
    if (!f) throw std::runtime_error("cannot open " + path);
    Xylist list;
    image_size(f.get(), list.width, list.height);
    if (!first_binary_table(f.get())) throw std::runtime_error(path + ": no binary table");
    int table_width = 0, table_height = 0;
    // The primary header's size was read while the file was still at its first HDU; the table's
    // cards, read into fresh zeros, override it where present.
    image_size(f.get(), table_width, table_height);
    if (table_width > 0) list.width = table_width;
    if (table_height > 0) list.height = table_height;
    long rows = 0;
    fits_get_num_rows(f.get(), &rows, &status);
    if (status != 0 || rows < 0) throw std::runtime_error(path + ": the table cannot be read");
    const std::vector<double> x = read_column(f.get(), path, x_column, rows);
    const std::vector<double> y = read_column(f.get(), path, y_column, rows);
    std::vector<double> flux;
    int column = 0;
    // FLUX is optional: when it is absent the lookup only sets status, and flux stays empty.
    if (fits_get_colnum(f.get(), CASEINSEN, const_cast<char*>("FLUX"), &column, &status) == 0)
        flux = read_column(f.get(), path, "FLUX", rows);
    std::vector<std::size_t> order(static_cast<std::size_t>(rows));
    std::iota(order.begin(), order.end(), 0);
    if (!sort_column.empty()) {
        const std::vector<double> key = read_column(f.get(), path, sort_column, rows);
        // Stable, NaN last, so equal keys keep the file's order whichever the direction.
        std::stable_sort(order.begin(), order.end(), [&key, ascending](std::size_t a, std::size_t b) {
            // When either key is NaN, a comes before b only if a is a number and b is NaN; so keys
            // 5, NaN, 7 sorted descending give 7, 5, NaN.
            if (std::isnan(key[a]) || std::isnan(key[b])) return !std::isnan(key[a]) && std::isnan(key[b]);
            return ascending ? key[a] < key[b] : key[a] > key[b];
        });
    }
    for (std::size_t i : order) {
        // The cap counts kept stars, so rows skipped for a non-finite position do not use it up;
        // flux stays aligned with stars because it is pushed alongside.
        if (list.stars.size() >= max_stars) break;
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
        list.stars.add(x[i] - 1.0, y[i] - 1.0, 0);  // FITS pixel centres are 1-based
        if (!flux.empty()) list.flux.push_back(flux[i]);
    }
    return list;
}

}  // namespace vesquin
