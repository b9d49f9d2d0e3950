/*
 * Wraps cfitsio for reading star tables. The constructor opens a file read-only and records its
 * logical size, and fail turns any cfitsio status into a std::runtime_error that names the path.
 * list_fits_tables walks the extensions and collects each table's header sizes, column names and
 * data offsets. check_table_fits_file tests those sizes against the real size before anything is
 * allocated from them. The read and check functions each move to the table's HDU first, so calls
 * on different tables may be mixed in any order.
 */
#include "tools/catalogue_builder/fits_file.h"

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace vesquin {

FitsFile::FitsFile(const std::string& p) : path(p) {
    struct stat st{};
    // Checking with stat first gives a plain "cannot open" for a missing path or a directory,
    // before cfitsio reports it in its own terms.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) throw std::runtime_error("cannot open " + path);
    int status = 0;
    // The disk-file form: no extended file-name syntax, so any name is taken literally.
    if (fits_open_diskfile(&file, path.c_str(), READONLY, &status) != 0) {
        file = nullptr;
        fail(status, "cannot read it as FITS");
    }
    // The logical size: that of the decompressed stream for a gzip file.
    size = file->Fptr->logfilesize;
}

FitsFile::~FitsFile() {
    int status = 0;
    // The closing status is ignored, since a destructor must not throw.
    if (file) fits_close_file(file, &status);
}

void FitsFile::fail(int status, const std::string& what) const {
    char text[FLEN_STATUS] = "";
    fits_get_errstatus(status, text);
    // Clearing cfitsio's message stack keeps old messages from being attached to a later error.
    fits_clear_errmsg();
    throw std::runtime_error(path + ": " + what + " (" + text + ")");
}

bool FitsFile::primary_card(const char* keyword, std::string& value) {
    int status = 0, type = 0;
    char text[FLEN_VALUE] = "";
    // The current HDU moves to the primary header, so callers that read tables must move back; the
    // read functions below do this themselves.
    if (fits_movabs_hdu(file, 1, &type, &status) != 0) fail(status, "cannot read its primary header");
    // A missing keyword is not an error here, so the message is cleared and the status dropped
    // with the local variable.
    if (fits_read_key(file, TSTRING, keyword, text, nullptr, &status) != 0) {
        fits_clear_errmsg();
        return false;
    }
    value = text;
    return true;
}

std::vector<FitsTable> list_fits_tables(FitsFile& f) {
    int status = 0, count = 0;
    // The same status is passed to each call below, and cfitsio routines do nothing when they are
    // entered with a nonzero status, so every tolerated failure must reset it to 0.
    if (fits_get_num_hdus(f.file, &count, &status) != 0) f.fail(status, "cannot count its parts");
    std::vector<FitsTable> tables;
    // HDU 1 is the primary array, so tables can start only at 2.
    for (int hdu = 2; hdu <= count; ++hdu) {
        int type = 0;
        if (fits_movabs_hdu(f.file, hdu, &type, &status) != 0) f.fail(status, "cannot read part " + std::to_string(hdu));
        if (type != BINARY_TBL && type != ASCII_TBL) continue;
        FitsTable t;
        t.hdu = hdu;
        int columns = 0;
        if (fits_read_key(f.file, TLONGLONG, "NAXIS1", &t.row_bytes, nullptr, &status) != 0 ||
            fits_read_key(f.file, TLONGLONG, "NAXIS2", &t.rows, nullptr, &status) != 0 ||
            fits_read_key(f.file, TINT, "TFIELDS", &columns, nullptr, &status) != 0)
            f.fail(status, "part " + std::to_string(hdu) + ": no table size");
        for (int c = 1; c <= columns; ++c) {
            char name[FLEN_VALUE] = "";
            const std::string key = "TTYPE" + std::to_string(c);
            // A missing TTYPE card leaves the name "", so names[c - 1] still belongs to column c.
            if (fits_read_key(f.file, TSTRING, key.c_str(), name, nullptr, &status) != 0) {
                status = 0;
                fits_clear_errmsg();
            }
            t.names.push_back(name);
        }
        char an_file[FLEN_VALUE] = "";
        if (fits_read_key(f.file, TSTRING, "AN_FILE", an_file, nullptr, &status) != 0) {
            status = 0;
            fits_clear_errmsg();
        }
        t.an_file = an_file;
        long long head = 0;
        // Gives the byte offsets where this table's data begin and end, which
        // check_table_fits_file compares with the file size.
        if (fits_get_hduaddrll(f.file, &head, &t.data_start, &t.data_end, &status) != 0)
            f.fail(status, "part " + std::to_string(hdu) + ": no data address");
        tables.push_back(t);
    }
    // cfitsio counts only complete parts: a header cut short leaves bytes after the last.
    long long head = 0, start = 0, end = 0;
    if (fits_movabs_hdu(f.file, count, nullptr, &status) != 0 ||
        fits_get_hduaddrll(f.file, &head, &start, &end, &status) != 0)
        f.fail(status, "cannot read part " + std::to_string(count));
    // For example, a logical size of 5760 with the last complete part ending at 2880 reports 2880
    // bytes after it.
    if (f.size > end)
        throw std::runtime_error(f.path + ": " + std::to_string(f.size - end) +
                                 " bytes after its last complete part (truncated inside a header?)");
    return tables;
}

void check_table_fits_file(const FitsFile& f, const FitsTable& t, const std::string& name) {
    const std::string where = f.path + ": table " + name + ": ";
    if (t.rows < 0 || t.row_bytes < 0) throw std::runtime_error(where + "negative size");
    // Dividing, rather than multiplying rows by row_bytes, cannot overflow. For example, a size of
    // 1000, data_start 200 and rows of 12 bytes allow at most 66 rows. A zero row size skips the
    // division.
    if (t.data_start < 0 || t.data_start > f.size ||
        (t.row_bytes > 0 && t.rows > (f.size - t.data_start) / t.row_bytes))
        throw std::runtime_error(where + std::to_string(t.rows) + " rows of " + std::to_string(t.row_bytes) +
                                 " bytes do not fit the file of " + std::to_string(f.size) + " bytes (truncated?)");
}

void read_table_bytes(FitsFile& f, const FitsTable& t, long long first, long long count, unsigned char* out) {
    int status = 0, type = 0;
    if (fits_movabs_hdu(f.file, t.hdu, &type, &status) != 0 ||
        fits_read_tblbytes(f.file, first, 1, count * t.row_bytes, out, &status) != 0)
        f.fail(status, "cannot read rows " + std::to_string(first) + " ... " + std::to_string(first + count - 1));
}

void read_table_column(FitsFile& f, const FitsTable& t, std::size_t column, long long first, long long count,
                       double* out) {
    int status = 0, type = 0, any_null = 0;
    double null_value = std::numeric_limits<double>::quiet_NaN();
    if (fits_movabs_hdu(f.file, t.hdu, &type, &status) != 0 ||
        fits_read_col(f.file, TDOUBLE, static_cast<int>(column) + 1, first, 1, count, &null_value, out, &any_null,
                      &status) != 0)
        f.fail(status, "column " + t.names[column] + ": cannot read rows " + std::to_string(first) + " ... " +
                           std::to_string(first + count - 1));
}

void check_numeric_column(FitsFile& f, const FitsTable& t, std::size_t column) {
    int status = 0, type = 0, code = 0;
    long repeat = 0, width = 0;
    if (fits_movabs_hdu(f.file, t.hdu, &type, &status) != 0 ||
        fits_get_coltype(f.file, static_cast<int>(column) + 1, &code, &repeat, &width, &status) != 0)
        f.fail(status, "column " + t.names[column] + ": no type");
    // Text and bit columns hold no numbers; complex and logical ones no plain number either.
    const bool number = code == TBYTE || code == TSBYTE || code == TSHORT || code == TUSHORT || code == TINT ||
                        code == TUINT || code == TLONG || code == TULONG || code == TLONGLONG || code == TULONGLONG ||
                        code == TFLOAT || code == TDOUBLE;
    // repeat must be 1, so a vector column such as 3E is refused even though its type is numeric.
    if (!number || repeat != 1)
        throw std::runtime_error(f.path + ": column " + t.names[column] + " is not a column of one number per row");
}

}  // namespace vesquin
