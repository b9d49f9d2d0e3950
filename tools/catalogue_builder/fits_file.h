// FITS files of star tables through cfitsio: the open file, its table extensions with their
// sizes and column names, and reads checked against the file's real size.
#pragma once

#include <fitsio.h>

#include <string>
#include <vector>

namespace vesquin {

// An open FITS file, closed on every path.
struct FitsFile {
    fitsfile* file = nullptr;
    std::string path;
    long long size = 0;  // bytes on disk

    // Given the path. Opens it read-only (the name taken literally); a gzip-compressed file
    // is opened decompressed. Throws std::runtime_error "cannot open PATH" for what is no
    // regular file and "PATH: cannot read it as FITS (...)" for the rest.
    explicit FitsFile(const std::string& path);
    ~FitsFile();
    FitsFile(const FitsFile&) = delete;
    FitsFile& operator=(const FitsFile&) = delete;
    // Throws std::runtime_error "PATH: what (cfitsio's text for status)".
    [[noreturn]] void fail(int status, const std::string& what) const;
    // The value of a card of the primary header; false when there is none.
    bool primary_card(const char* keyword, std::string& value);
};

// One table extension: its HDU number, the sizes its header gives and its column names.
struct FitsTable {
    int hdu = 0;
    long long row_bytes = 0, rows = 0;
    long long data_start = 0, data_end = 0;  // byte offsets of its data in the file
    std::vector<std::string> names;          // TTYPE1, TTYPE2, ...
    std::string an_file;                     // the AN_FILE card of astrometry.net files, or ""
};

// Given the open file. Returns its table extensions (binary and ASCII) in file order.
// Throws std::runtime_error naming the file when a header cannot be read or bytes follow
// the last complete part (a file cut inside a header).
std::vector<FitsTable> list_fits_tables(FitsFile& f);

// Given a table, checks that its data lie inside the file, so that sizes from a header are
// never trusted before anything is allocated for them. Throws std::runtime_error "PATH:
// table NAME: R rows of B bytes do not fit the file of S bytes (truncated?)".
void check_table_fits_file(const FitsFile& f, const FitsTable& t, const std::string& name);

// `count` rows of raw bytes from row `first` (1-based) of the table.
void read_table_bytes(FitsFile& f, const FitsTable& t, long long first, long long count, unsigned char* out);

// Column `column` (0-based) of rows first ... first + count - 1 (1-based) as doubles,
// null values as NaN. The column must be numeric with one value per row (see
// check_numeric_column).
void read_table_column(FitsFile& f, const FitsTable& t, std::size_t column, long long first, long long count,
                       double* out);

// Throws std::runtime_error "PATH: column NAME is not a number column" unless the column
// holds one number per row.
void check_numeric_column(FitsFile& f, const FitsTable& t, std::size_t column);

}  // namespace vesquin
