/*
 * Reads the stars of an astrometry.net index file. It recognises the file by its tables or primary
 * card and reads the tree's byte order and the INDEXID and HEALPIX cards. It then checks the tree
 * data, tree range and tag-along tables against their headers and the file. Each star's three
 * quantised coordinates are scaled by the range into a unit vector, converted to RA and Dec, and
 * joined with the tag-along row of the same number. The magnitude is chosen from a list that
 * begins with the names for the index series and continues with any tag-along column mentioning
 * "mag". Reads go in blocks of 65536 stars, and progress is reported after each block.
 */
#include "tools/catalogue_builder/index_stars.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "tools/catalogue_builder/fits_file.h"

namespace vesquin {

namespace {

// The byte order of the tree's numbers, from the ENDIAN card ("u32 0x01020304 written in
// the order it is stored in memory"); files without the card are little-endian, as
// Debian's Tycho-2 file.
bool big_endian_tree(FitsFile& f) {
    std::string endian;
    // A missing card or the little-endian mark means little-endian; any text other than the two
    // marks is refused.
    if (!f.primary_card("ENDIAN", endian) || endian == "04:03:02:01") return false;
    if (endian == "01:02:03:04") return true;
    throw std::runtime_error(f.path + ": ENDIAN card \"" + endian + "\" is no byte order");
}

std::uint64_t unsigned_from(const unsigned char* b, int bytes, bool big) {
    std::uint64_t v = 0;
    // For example, the bytes 01 02 03 04 give 0x01020304 when big and 0x04030201 when little.
    for (int k = 0; k < bytes; ++k) v = v << 8 | b[big ? k : bytes - 1 - k];
    return v;
}

double double_from(const unsigned char* b, bool big) {
    const std::uint64_t bits = unsigned_from(b, 8, big);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

const FitsTable& table_named(const std::vector<FitsTable>& tables, const std::string& first_column,
                             const std::string& path) {
    for (const FitsTable& t : tables)
        if (!t.names.empty() && t.names[0] == first_column) return t;
    throw std::runtime_error(path + ": no table \"" + first_column + "\"; not an astrometry.net index file");
}

// The star-tree table of that name, checked: one column, rows of `row_bytes`, `rows` rows
// when given (else at least one), and all of its data inside the file.
const FitsTable& tree_table(const FitsFile& f, const std::vector<FitsTable>& tables, const std::string& name,
                            long long row_bytes, long long rows) {
    const FitsTable& t = table_named(tables, name, f.path);
    const std::string where = f.path + ": table " + name + ": ";
    if (t.names.size() != 1) throw std::runtime_error(where + std::to_string(t.names.size()) + " columns, not 1");
    if (t.row_bytes != row_bytes)
        throw std::runtime_error(where + "rows of " + std::to_string(t.row_bytes) + " bytes, not " +
                                 std::to_string(row_bytes));
    // A negative `rows` means any count, but an empty table is still refused on the next line.
    if (rows >= 0 && t.rows != rows)
        throw std::runtime_error(where + std::to_string(t.rows) + " rows, not " + std::to_string(rows));
    if (t.rows < 1) throw std::runtime_error(where + "no rows");
    check_table_fits_file(f, t, name);
    return t;
}

// The tag-along table: marked by astrometry.net's AN_FILE card, one row per star.
const FitsTable& tag_along_table(const FitsFile& f, const std::vector<FitsTable>& tables, long long stars) {
    for (const FitsTable& t : tables) {
        if (t.an_file != "TAGALONG") continue;
        // The counts must match because tag-along row i is read as the data of star i.
        if (t.rows != stars)
            throw std::runtime_error(f.path + ": tag-along table: " + std::to_string(t.rows) + " rows, not " +
                                     std::to_string(stars));
        check_table_fits_file(f, t, "tag-along");
        return t;
    }
    throw std::runtime_error(f.path + ": no tag-along table (AN_FILE = 'TAGALONG'), so no magnitudes");
}

int primary_int(FitsFile& f, const char* keyword, int otherwise) {
    std::string text;
    if (!f.primary_card(keyword, text)) return otherwise;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number from -1 to 999999999, so "12abc" or an empty card gives
    // `otherwise`.
    return end != text.c_str() && *end == '\0' && v >= -1 && v < 1000000000 ? static_cast<int>(v) : otherwise;
}

bool has_mag(const std::string& name) {
    std::string n = name;
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The match ignores case, so "MAG_VT" and "j_mag" both count.
    return n.find("mag") != std::string::npos;
}

}  // namespace

bool is_index_file(FitsFile& f, const std::vector<FitsTable>& tables) {
    // Index files mark their primary header 'QUAD' (other astrometry.net files, such as the
    // star lists of solve-field, carry other marks and are tables).
    std::string an_file;
    // Either mark is enough; the table test runs only when the primary card does not say 'QUAD'.
    if (f.primary_card("AN_FILE", an_file) && an_file == "QUAD") return true;
    return std::any_of(tables.begin(), tables.end(),
                       [](const FitsTable& t) { return !t.names.empty() && t.names[0] == "kdtree_data_stars"; });
}

bool is_index_path(const std::string& path) {
    FitsFile f(path);
    return is_index_file(f, list_fits_tables(f));
}

std::vector<std::string> index_magnitude_columns(int series) {
    if (series == 4100) return {"MAG_VT", "MAG_HP", "MAG_BT", "mag"};
    if (series == 4200) return {"j_mag", "jmag", "j_m", "mag"};
    if (series == 5000 || series == 5200) return {"phot_g_mean_mag", "mag"};
    return {"mag"};
}

IndexFileInfo read_index_stars(const std::string& path, const ColumnMap& columns, StarSink& sink,
                               const std::function<void(double)>& progress) {
    FitsFile f(path);
    const std::vector<FitsTable> tables = list_fits_tables(f);
    const bool big = big_endian_tree(f);
    IndexFileInfo info;
    const int id = primary_int(f, "INDEXID", -1);
    // For example, INDEXID 4107 gives series 4100, while a missing or unusable card stays -1.
    info.series = id < 0 ? -1 : id / 100 * 100;
    info.healpix = primary_int(f, "HEALPIX", -1);

    const FitsTable& data = tree_table(f, tables, "kdtree_data_stars", 12, -1);
    const FitsTable& range = tree_table(f, tables, "kdtree_range_stars", 8, 7);
    if (data.rows > 0xfffffffeLL) throw std::runtime_error(path + ": more stars than 32-bit star numbers can count");
    const FitsTable& tags = tag_along_table(f, tables, data.rows);
    std::vector<std::string> mags = index_magnitude_columns(info.series);
    for (const std::string& name : tags.names)
        if (has_mag(name)) mags.push_back(name);
    const StarColumns c = find_star_columns(tags.names, columns, mags, sink.rules.catalogue_epoch, false, path);
    info.mag_name = c.mag_name;
    // The position comes from the tree, so only these four fields are read from the tag-along
    // table, in the order used by values[k] below.
    const std::size_t used[4] = {c.mag, c.pmra, c.pmdec, c.ref_epoch};
    for (std::size_t column : used)
        if (column != kNoColumn) check_numeric_column(f, tags, column);

    // Seven rows of 8 bytes: minimum x, y, z at offsets 0, 8 and 16, the maxima (unused here) at
    // 24 to 40, and the scale at 48.
    unsigned char range_bytes[56];
    read_table_bytes(f, range, 1, 7, range_bytes);
    double lo[3], scale = double_from(range_bytes + 48, big);
    for (int k = 0; k < 3; ++k) lo[k] = double_from(range_bytes + 8 * k, big);
    // Writing !(scale > 0) also rejects a NaN scale.
    if (!(std::isfinite(scale) && scale > 0.0) || !std::isfinite(lo[0]) || !std::isfinite(lo[1]) ||
        !std::isfinite(lo[2]))
        throw std::runtime_error(path + ": table kdtree_range_stars: the range is not finite with a scale above 0");

    const long long block = 1 << 16;
    std::vector<unsigned char> tree_bytes(block * 12);
    std::vector<double> values[4];
    for (std::vector<double>& v : values) v.assign(block, NAN);
    for (long long first = 0; first < data.rows; first += block) {
        const long long count = std::min(block, data.rows - first);
        read_table_bytes(f, data, first + 1, count, tree_bytes.data());
        for (int k = 0; k < 4; ++k)
            if (used[k] != kNoColumn) read_table_column(f, tags, used[k], first + 1, count, values[k].data());
        for (long long i = 0; i < count; ++i) {
            double v[3];
            // For example, with a minimum of -1 and a scale of 2147483648, the stored value
            // 3221225472 gives -1 + 1.5 = 0.5.
            for (int k = 0; k < 3; ++k) v[k] = lo[k] + unsigned_from(&tree_bytes[i * 12 + 4 * k], 4, big) / scale;
            const double norm = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            // Quantised unit vectors are unit to about 1e-9; anything far off is not a star.
            if (!(std::abs(norm - 1.0) < 1e-3))
                throw std::runtime_error(path + ": star " + std::to_string(first + i + 1) + ": not a unit vector");
            StarRow row;
            const double ra = std::atan2(v[1], v[0]) * 180.0 / M_PI;
            // atan2 returns -180 to 180, so negative angles are moved into 0 to 360; for example,
            // (0, -1, 0) gives -90 and then 270.
            row.ra = ra < 0.0 ? ra + 360.0 : ra;
            // Using atan2 with hypot keeps Dec within ±90 even when the norm is slightly off 1,
            // where asin of z could fail.
            row.dec = std::atan2(v[2], std::hypot(v[0], v[1])) * 180.0 / M_PI;
            row.mag = values[0][i];
            row.pmra = values[1][i];
            row.pmdec = values[2][i];
            row.epoch = std::isnan(values[3][i]) ? c.default_epoch : values[3][i];
            const std::string reason = sink.take(row);
            if (!reason.empty()) sink.note_bad(path + ": star " + std::to_string(first + i + 1), reason);
        }
        if (progress) progress(static_cast<double>(first + count) / static_cast<double>(data.rows));
    }
    return info;
}

}  // namespace vesquin
