/*
 * Reads the stars of a Tycho-2 astrometry.net index file through cfitsio. It takes the file size
 * with stat, lists the binary tables by their first column's name, and checks the three tables it
 * needs against their headers and that size before any memory is sized from them. The range
 * table's offsets and scale turn each star's three quantised uint32 values into a unit vector,
 * which becomes ra and dec. The magnitude table is read in step with the star table, 65536 rows at
 * a time, with progress reported after each block. Any damaged value throws, so no partial list is
 * returned.
 */
#include "tools/catalogue_builder/tycho2_stars.h"

#include <fitsio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>

namespace vesquin {

namespace {

// An open FITS file, closed on every path.
struct FitsFile {
    // Set by fits_open_diskfile. When the open fails, fail throws from the constructor, so the
    // destructor never runs for a half-built object.
    fitsfile* file = nullptr;
    std::string path;
    explicit FitsFile(const std::string& p) : path(p) {
        int status = 0;
        // The disk-file form: no extended file-name syntax, so any name is taken literally.
        if (fits_open_diskfile(&file, path.c_str(), READONLY, &status) != 0) fail(status, "cannot read it as FITS");
    }
    ~FitsFile() {
        int status = 0;
        if (file) fits_close_file(file, &status);
    }
    // Copying is refused because a copy would close the same cfitsio handle a second time.
    FitsFile(const FitsFile&) = delete;
    FitsFile& operator=(const FitsFile&) = delete;
    // Turns a cfitsio status into "PATH: what (status text)" and clears cfitsio's error message
    // stack, so old messages do not pile up behind later errors.
    [[noreturn]] void fail(int status, const std::string& what) const {
        char text[FLEN_STATUS] = "";
        fits_get_errstatus(status, text);
        fits_clear_errmsg();
        throw std::runtime_error(path + ": " + what + " (" + text + ")");
    }
};

// One binary table: its HDU number and the sizes its header gives.
struct Table {
    // hdu is the absolute HDU number for fits_movabs_hdu; data_start and data_end are byte offsets
    // in the file from fits_get_hduaddrll.
    int hdu = 0;
    long long row_bytes = 0, rows = 0;
    int columns = 0;
    long long data_start = 0, data_end = 0;
};

// Only a regular file passes; a missing path, directory or device gives "cannot open PATH" before
// cfitsio is asked to open it. The size bounds every table check below.
long long file_size(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) throw std::runtime_error("cannot open " + path);
    return static_cast<long long>(st.st_size);
}

// The binary tables of the file by their first column's name (the first of a name wins).
std::map<std::string, Table> list_tables(FitsFile& f) {
    int status = 0, count = 0;
    if (fits_get_num_hdus(f.file, &count, &status) != 0) f.fail(status, "cannot count its parts");
    std::map<std::string, Table> tables;
    // HDU 1 is the primary array, which is never a binary table, so the search starts at 2.
    for (int hdu = 2; hdu <= count; ++hdu) {
        int type = 0;
        if (fits_movabs_hdu(f.file, hdu, &type, &status) != 0) f.fail(status, "cannot read part " + std::to_string(hdu));
        if (type != BINARY_TBL) continue;
        char name[FLEN_VALUE] = "";
        // A binary table without TTYPE1 has no name to be found by. Its status is reset to 0 and
        // its message cleared, because cfitsio calls do nothing while the status they are given is
        // nonzero.
        if (fits_read_key(f.file, TSTRING, "TTYPE1", name, nullptr, &status) != 0) {
            status = 0;
            fits_clear_errmsg();
            continue;
        }
        Table t;
        t.hdu = hdu;
        if (fits_read_key(f.file, TLONGLONG, "NAXIS1", &t.row_bytes, nullptr, &status) != 0 ||
            fits_read_key(f.file, TLONGLONG, "NAXIS2", &t.rows, nullptr, &status) != 0 ||
            fits_read_key(f.file, TINT, "TFIELDS", &t.columns, nullptr, &status) != 0)
            f.fail(status, std::string("table ") + name + ": no table size");
        long long head = 0;
        if (fits_get_hduaddrll(f.file, &head, &t.data_start, &t.data_end, &status) != 0)
            f.fail(status, std::string("table ") + name + ": no data address");
        // emplace leaves an existing entry untouched, so the first table of a repeated name is the
        // one kept.
        tables.emplace(name, t);
    }
    return tables;
}

// The table of that name, checked: one column, rows of `row_bytes`, `rows` rows when
// given (else at least one), and all of its data inside the file.
const Table& checked_table(const std::map<std::string, Table>& tables, const std::string& name, long long row_bytes,
                           long long rows, long long size, const std::string& path) {
    const auto it = tables.find(name);
    if (it == tables.end()) throw std::runtime_error(path + ": no table \"" + name + "\"; not a Tycho-2 index file");
    const Table& t = it->second;
    const std::string where = path + ": table " + name + ": ";
    if (t.columns != 1) throw std::runtime_error(where + std::to_string(t.columns) + " columns, not 1");
    if (t.row_bytes != row_bytes)
        throw std::runtime_error(where + "rows of " + std::to_string(t.row_bytes) + " bytes, not " +
                                 std::to_string(row_bytes));
    // A negative `rows` means any count is accepted.
    if (rows >= 0 && t.rows != rows)
        throw std::runtime_error(where + std::to_string(t.rows) + " rows, not " + std::to_string(rows));
    // A table with no rows is refused. The fit test that follows divides the room after data_start
    // by row_bytes instead of multiplying rows by it, so a huge NAXIS2 cannot overflow: data at
    // byte 880 of a 1000-byte file leaves room for (1000 - 880) / 12 = 10 rows of 12 bytes.
    if (t.rows < 1) throw std::runtime_error(where + "no rows");
    // Sizes from the header must fit the file before anything is allocated for them.
    if (t.data_start < 0 || t.data_start > size || t.rows > (size - t.data_start) / row_bytes)
        throw std::runtime_error(where + std::to_string(t.rows) + " rows of " + std::to_string(row_bytes) +
                                 " bytes do not fit the file of " + std::to_string(size) + " bytes (truncated?)");
    return t;
}

// `count` rows of raw bytes from row `first` (1-based) of the table.
void read_rows(FitsFile& f, const Table& t, long long first, long long count, unsigned char* out) {
    // Moves to the table's HDU on every call because reads of the star and magnitude tables
    // alternate. fits_read_tblbytes copies the bytes unconverted from byte 1 of each row, which is
    // why the decoders below handle byte order themselves.
    int status = 0, type = 0;
    if (fits_movabs_hdu(f.file, t.hdu, &type, &status) != 0 ||
        fits_read_tblbytes(f.file, first, 1, count * t.row_bytes, out, &status) != 0)
        f.fail(status, "cannot read rows " + std::to_string(first) + " ... " + std::to_string(first + count - 1));
}

// Assembled from the bytes, least significant first, so the result does not depend on the host's
// byte order.
std::uint32_t little_u32(const unsigned char* b) {
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

double little_double(const unsigned char* b) {
    std::uint64_t bits = 0;
    // Byte 7 is shifted in first and so ends up most significant.
    for (int k = 7; k >= 0; --k) bits = bits << 8 | b[k];
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The four bytes arrive most significant first, as FITS stores a float32; the bit pattern is
// copied into a float with memcpy.
float big_float(const unsigned char* b) {
    const std::uint32_t bits = static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
                               static_cast<std::uint32_t>(b[2]) << 8 | static_cast<std::uint32_t>(b[3]);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

}  // namespace

std::vector<InputStar> read_tycho2_stars(const std::string& path, const std::function<void(double)>& progress) {
    const long long size = file_size(path);
    FitsFile f(path);
    const std::map<std::string, Table> tables = list_tables(f);
    // Twelve bytes per star row hold three uint32s. The range table must be exactly seven 8-byte
    // doubles. MAG_VT must have as many rows as the star table, so row i of both is the same star.
    const Table& data = checked_table(tables, "kdtree_data_stars", 12, -1, size, path);
    const Table& range = checked_table(tables, "kdtree_range_stars", 8, 7, size, path);
    const Table& mags = checked_table(tables, "MAG_VT", 4, data.rows, size, path);
    if (data.rows > 0xfffffffeLL) throw std::runtime_error(path + ": more stars than 32-bit star numbers can count");

    unsigned char range_bytes[56];
    read_rows(f, range, 1, 7, range_bytes);
    // Bytes 0-23 hold the minimum x, y, z and bytes 48-55 the scale. The maxima in bytes 24-47 are
    // not needed.
    double lo[3], scale = little_double(range_bytes + 48);
    for (int k = 0; k < 3; ++k) lo[k] = little_double(range_bytes + 8 * k);
    // The test is written as a negation so that a NaN scale or minimum also fails.
    if (!(std::isfinite(scale) && scale > 0.0) || !std::isfinite(lo[0]) || !std::isfinite(lo[1]) ||
        !std::isfinite(lo[2]))
        throw std::runtime_error(path + ": table kdtree_range_stars: the range is not finite with a scale above 0");

    std::vector<InputStar> stars(static_cast<std::size_t>(data.rows));
    // 65536 rows per block keeps the buffers at 786432 and 262144 bytes, whatever the size of the
    // file.
    const long long block = 1 << 16;
    std::vector<unsigned char> row_bytes(block * 12), mag_bytes(block * 4);
    for (long long first = 0; first < data.rows; first += block) {
        // The last block takes only the rows that are left.
        const long long count = std::min(block, data.rows - first);
        read_rows(f, data, first + 1, count, row_bytes.data());
        read_rows(f, mags, first + 1, count, mag_bytes.data());
        for (long long i = 0; i < count; ++i) {
            double v[3];
            // Each axis is minimum + value / scale. With a minimum of -1 and a scale of 2^31, a
            // stored 2^31 gives -1 + 1 = 0.
            for (int k = 0; k < 3; ++k) v[k] = lo[k] + little_u32(&row_bytes[i * 12 + 4 * k]) / scale;
            // The length is compared with 1 in negated form below, so a NaN length also counts as
            // not a star.
            const double norm = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            const float mag = big_float(&mag_bytes[i * 4]);
            // Quantised unit vectors are unit to about 1e-9; anything far off is not a star.
            if (!(std::abs(norm - 1.0) < 1e-3) || !std::isfinite(mag))
                throw std::runtime_error(path + ": star " + std::to_string(first + i + 1) +
                                         (std::isfinite(mag) ? ": not a unit vector" : ": magnitude not a number"));
            InputStar& s = stars[static_cast<std::size_t>(first + i)];
            // atan2 gives (-180, 180]. A tiny negative angle plus 360 can round to exactly 360.0,
            // which is stored as 0 so ra stays in [0, 360).
            double ra = std::atan2(v[1], v[0]) * 180.0 / M_PI;
            if (ra < 0.0) ra += 360.0;
            s.ra_deg = ra >= 360.0 ? 0.0 : ra;
            // Using atan2 of z against the xy length, instead of asin(z), keeps dec within [-90,
            // 90] for a vector slightly off unit length and stays accurate near the poles.
            s.dec_deg = std::atan2(v[2], std::hypot(v[0], v[1])) * 180.0 / M_PI;
            s.mag = mag;
        }
        // Reported after each block, so the last call gives 1.0.
        if (progress) progress(static_cast<double>(first + count) / static_cast<double>(data.rows));
    }
    return stars;
}

}  // namespace vesquin
