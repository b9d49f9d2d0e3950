/*
 * Finds the first non-image extension with X and Y columns. It reads those rows into 0-based
 * coordinates, with flux when present and the IMAGEW and IMAGEH keywords when present. FitsHandle
 * closes the cfitsio file on every exit, including exceptions thrown by fail.
 */
#include "formats/star_table.h"

#include <cmath>
#include <stdexcept>

#include <fitsio.h>


namespace vesquin {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
    throw std::runtime_error(path + ": " + reason);
}

// Owns the cfitsio handle.
struct FitsHandle {
    fitsfile* file = nullptr;
    ~FitsHandle() {
        // A fresh zero status is used, since cfitsio routines do nothing when they are handed a
        // nonzero status.
        int status = 0;
        if (file) fits_close_file(file, &status);
    }
};

// The column's values as doubles.
std::vector<double> column(fitsfile* file, int number, long rows, const std::string& path) {
    std::vector<double> values(static_cast<std::size_t>(rows));
    int status = 0, any_null = 0;
    // Null cells come back as NaN, which the row loop then skips as not finite.
    double null_value = NAN;
    if (rows > 0 && fits_read_col(file, TDOUBLE, number, 1, 1, rows, &null_value, values.data(), &any_null, &status))
        fail(path, "unreadable table column");
    return values;
}

}  // namespace

StarTable read_star_table(const std::string& path) {
    FitsHandle h;
    int status = 0;
    if (fits_open_diskfile(&h.file, path.c_str(), READONLY, &status)) fail(path, "cannot open as FITS");
    int hdus = 0;
    fits_get_num_hdus(h.file, &hdus, &status);
    for (int hdu = 2; hdu <= hdus; ++hdu) {
        int type = 0;
        // Status is reset for each unit, so a failure in one extension does not stop the search in
        // the next.
        status = 0;
        if (fits_movabs_hdu(h.file, hdu, &type, &status) || type == IMAGE_HDU) continue;
        int cx = 0, cy = 0, cf = 0;
        if (fits_get_colnum(h.file, CASEINSEN, const_cast<char*>("X"), &cx, &status)) continue;
        if (fits_get_colnum(h.file, CASEINSEN, const_cast<char*>("Y"), &cy, &status)) continue;
        int flux_status = 0;
        // FLUX has its own status, so a missing FLUX column leaves the shared status clean for the
        // row count. In that case cf stays 0, meaning there is no flux.
        if (fits_get_colnum(h.file, CASEINSEN, const_cast<char*>("FLUX"), &cf, &flux_status)) cf = 0;
        long rows = 0;
        if (fits_get_num_rows(h.file, &rows, &status)) fail(path, "unreadable table");
        const std::vector<double> x = column(h.file, cx, rows, path);
        const std::vector<double> y = column(h.file, cy, rows, path);
        const std::vector<double> flux = cf ? column(h.file, cf, rows, path) : std::vector<double>{};
        StarTable table;
        for (long r = 0; r < rows; ++r) {
            const double f = cf ? flux[r] : 0.0;
            // A row with a non-finite value in any used column is dropped from x, y and flux
            // alike, which keeps them the same length.
            if (!std::isfinite(x[r]) || !std::isfinite(y[r]) || !std::isfinite(f)) continue;
            table.x.push_back(x[r] - 1.0);  // FITS pixels count from 1
            table.y.push_back(y[r] - 1.0);
            if (cf) table.flux.push_back(f);
        }
        long w = 0, hgt = 0;
        int key_status = 0;
        // A missing, non-positive or too-large value leaves the width at 0.
        if (!fits_read_key(h.file, TLONG, "IMAGEW", &w, nullptr, &key_status) && w > 0 && w < INT32_MAX)
            table.width = static_cast<std::int32_t>(w);
        key_status = 0;
        if (!fits_read_key(h.file, TLONG, "IMAGEH", &hgt, nullptr, &key_status) && hgt > 0 && hgt < INT32_MAX)
            table.height = static_cast<std::int32_t>(hgt);
        return table;
    }
    // This is also reached by a file with only a primary unit.
    fail(path, "no table with X and Y columns");
}

}  // namespace vesquin
