/*
 * Reads star tables from delimited text, plain or gzip-compressed, and hands each data row to a
 * StarSink. LineReader pulls 64 KB blocks through zlib and yields lines. read_csv_stars skips
 * blank and '#' lines, picking up an ECSV delimiter from them, and takes the first other line as
 * the header, resolving columns from it with find_star_columns. Each later line is split by
 * split_csv_line, parsed by parse_row and passed to sink.take, and a bad row goes to sink.note_bad
 * with a path:line location.
 */
#include "tools/catalogue_builder/csv_stars.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace vesquin {

namespace {

// Strips spaces, tabs and carriage returns from both ends, so CRLF line endings leave no '\r' in
// the last field.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Whole field as a finite double; false for empty text, trailing characters or inf/nan.
bool parse_number(const std::string& text, double& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    // The '+' is skipped because from_chars refuses it. "+1.5" parses, but "+" alone leaves first
    // == last and fails.
    if (first != last && *first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last && first != last && std::isfinite(value);
}

// Reads a gzip or plain file line by line (zlib passes plain text through unchanged).
struct LineReader {
    gzFile file = nullptr;
    std::uint64_t size = 0;
    std::string buffer;
    std::size_t pos = 0;
    bool eof = false;
    explicit LineReader(const std::string& path) {
        struct stat st{};
        // Only regular files are accepted; a folder or a missing path fails here before zlib opens
        // it.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) throw std::runtime_error("cannot open " + path);
        size = static_cast<std::uint64_t>(st.st_size);
        file = gzopen(path.c_str(), "rb");
        if (file == nullptr) throw std::runtime_error("cannot open " + path);
        gzbuffer(file, 1 << 20);
    }
    ~LineReader() {
        if (file) gzclose(file);
    }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    // Progress is the compressed offset over the file's size on disk, capped at 1; an empty file
    // reports 1.
    double fraction() const { return size ? std::min(1.0, static_cast<double>(gzoffset(file)) / size) : 1.0; }
    // False at the end of the file; throws on a read error (a truncated gzip stream too).
    bool next(std::string& line, const std::string& path) {
        // Serves lines from buffer at pos. Only when no newline is left does it discard the
        // consumed text and read another block, so a line split across blocks is joined. After the
        // end, a last line without a newline is returned once.
        for (;;) {
            const std::size_t nl = buffer.find('\n', pos);
            if (nl != std::string::npos) {
                line.assign(buffer, pos, nl - pos);
                pos = nl + 1;
                return true;
            }
            if (eof) {
                if (pos >= buffer.size()) return false;
                line.assign(buffer, pos, std::string::npos);
                pos = buffer.size();
                return true;
            }
            buffer.erase(0, pos);
            pos = 0;
            // The kept partial line grows until a newline arrives; past 16 MB the input is refused
            // instead of buffered further.
            if (buffer.size() > (std::size_t{1} << 24))
                throw std::runtime_error(path + ": a line longer than 16 MB; not a star list");
            char block[1 << 16];
            const int n = gzread(file, block, sizeof block);
            if (n < 0) {
                int code = 0;
                throw std::runtime_error(path + ": read error (" + gzerror(file, &code) + ")");
            }
            // n == 0 comes at the end of input or on an error gzread did not report; Z_BUF_ERROR
            // here marks truncated compressed data.
            if (n == 0) {
                int code = 0;
                gzerror(file, &code);
                if (code != Z_OK && code != Z_BUF_ERROR) throw std::runtime_error(path + ": read error");
                // A gzip stream cut short ends without error from gzread; zlib flags it here.
                if (code == Z_BUF_ERROR) throw std::runtime_error(path + ": compressed data end early");
                eof = true;
            }
            // Appending zero bytes at the end changes nothing, and the next pass returns the
            // remaining text or false.
            buffer.append(block, static_cast<std::size_t>(n));
        }
    }
};

// The delimiter an ECSV header line "# delimiter: ','" names; 0 for other lines.
char ecsv_delimiter(const std::string& line) {
    const std::string key = "# delimiter:";
    if (line.rfind(key, 0) != 0) return 0;
    std::string value = trim(line.substr(key.size()));
    // Example: "# delimiter: ','" trims to "','", which is unquoted to ","; an unquoted single
    // character is taken as it is.
    if (value.size() == 3 && (value[0] == '\'' || value[0] == '"') && value[2] == value[0]) value = value.substr(1, 1);
    return value.size() == 1 ? value[0] : 0;
}

// One field as a number for the row: NaN when missing; false when it is not a number.
bool field_value(const std::vector<std::string>& fields, std::size_t column, double& value) {
    // A column absent from the header (kNoColumn) or a missing-value text yields NaN, not an
    // error, so the row is still passed on.
    if (column == kNoColumn || is_missing_text(fields[column])) {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    return parse_number(fields[column], value);
}

// The row of one data line; returns the reason when it is bad, empty when it is good.
std::string parse_row(const std::vector<std::string>& fields, const StarColumns& c, std::size_t header_size,
                      StarRow& row) {
    if (fields.size() != header_size)
        return std::to_string(fields.size()) + " fields where the header has " + std::to_string(header_size);
    // Parallel tables pair each field's column with its destination and name, so all six fields
    // are read in one loop; the first bad field names itself in the reason.
    const std::size_t where[6] = {c.ra, c.dec, c.pmra, c.pmdec, c.mag, c.ref_epoch};
    double* const value[6] = {&row.ra, &row.dec, &row.pmra, &row.pmdec, &row.mag, &row.epoch};
    const char* const name[6] = {"ra", "dec", "pmra", "pmdec", "mag", "ref_epoch"};
    for (int f = 0; f < 6; ++f)
        if (!field_value(fields, where[f], *value[f]))
            return std::string("\"") + fields[where[f]] + "\" is not a number (" + name[f] + ")";
    // Rows without their own ref_epoch take the default epoch of the resolved columns.
    if (std::isnan(row.epoch)) row.epoch = c.default_epoch;
    return "";
}

}  // namespace

// Splits a line into trimmed fields. Double quotes group text that contains delimiters, and ""
// inside quotes gives one quote. With the space delimiter, runs of spaces and tabs count as one
// separator, and leading or trailing blanks make no empty fields: "  1.5   2 " gives {"1.5","2"},
// while with ',' the text "a,,b" gives {"a","","b"}.
std::vector<std::string> split_csv_line(const std::string& line, char delimiter) {
    const bool blanks = delimiter == ' ';
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false, started = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = started = true;
        } else if (blanks ? (c == ' ' || c == '\t') : c == delimiter) {
            // In blank mode a quoted empty field still counts, because the opening quote sets
            // started.
            if (!blanks || started) fields.push_back(trim(field));
            field.clear();
            started = false;
        } else {
            field += c;
            started = started || c != ' ';
        }
    }
    if (!blanks || started) fields.push_back(trim(field));
    return fields;
}

std::string read_csv_stars(const std::string& path, const ColumnMap& columns, StarSink& sink,
                           const std::function<void(double)>& progress) {
    LineReader reader(path);
    std::string line;
    std::size_t line_number = 0, header_size = 0;
    StarColumns where;
    bool have_header = false, ecsv = false;
    char delimiter = ',';
    while (reader.next(line, path)) {
        ++line_number;
        if (line_number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // UTF-8 mark
        // Only a first line beginning "# %ECSV" switches to ECSV mode, whose delimiter is a space
        // until a header comment names another.
        if (line_number == 1 && line.rfind("# %ECSV", 0) == 0) {
            ecsv = true;
            delimiter = ' ';  // ECSV's default
        }
        const std::string text = trim(line);
        if (text.empty() || text[0] == '#') {
            // The delimiter is taken only from comment lines that come before the header line.
            if (ecsv && !have_header && ecsv_delimiter(text) != 0) delimiter = ecsv_delimiter(text);
            continue;
        }
        const std::vector<std::string> fields = split_csv_line(text, delimiter);
        // The first non-comment line is the header. Its field count becomes the count that every
        // data row must match.
        if (!have_header) {
            where = find_star_columns(fields, columns, {"mag", "phot_g_mean_mag"}, sink.rules.catalogue_epoch, true,
                                      path);
            header_size = fields.size();
            have_header = true;
            continue;
        }
        StarRow row;
        std::string reason = parse_row(fields, where, header_size, row);
        // A row that parses can still be refused by the sink; both kinds of reason are recorded
        // the same way.
        if (reason.empty()) reason = sink.take(row);
        if (!reason.empty()) sink.note_bad(path + ":" + std::to_string(line_number), reason);
        // Progress is reported every 65536 lines, and once more at 1.0 after the last line.
        if ((line_number & 0xffff) == 0 && progress) progress(reader.fraction());
    }
    // A file with only comment or blank lines fails here.
    if (!have_header) throw std::runtime_error(path + ": no header line");
    if (progress) progress(1.0);
    // Returns the name of the magnitude column that the header resolved to.
    return where.mag_name;
}

}  // namespace vesquin
