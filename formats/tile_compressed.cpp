// The keywords are those of the tiled image compression convention (Pence et al. 2010) as
// cfitsio 4.2 reads them in imcomp_get_compressed_image_par; the tile loop follows
// imcomp_decompress_tile. Only layouts that cfitsio writes are accepted.
#include "formats/tile_compressed.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>

#include "formats/tile_streams.h"

namespace vesquin {

namespace {

// Tiles larger than this are refused: cfitsio keeps a tile's pixels in int-sized counts and
// 8-byte buffers.
constexpr std::int64_t kMaxTilePixels = std::int64_t{1} << 28;

[[noreturn]] void refuse(const std::string& reason) { throw std::runtime_error(reason); }

enum class Codec { rice, gzip1, gzip2, plio, hcompress };

struct Column {
    std::string name;  // TTYPE in upper case
    char type = 0;     // the TFORM letter
    char element = 0;  // for P and Q: the element type
    std::uint64_t offset = 0, width = 0;
    bool scaled = false;  // TSCAL, TZERO or TNULL: values would not be read as stored
};

struct Table {
    std::uint64_t row_bytes = 0, rows = 0;
    std::uint64_t heap = 0, heap_end = 0;  // heap start and the end of the data, from the data start
    std::vector<Column> columns;
    const Column* column(const std::string& name) const {
        const Column* found = nullptr;
        for (const Column& c : columns)
            if (c.name == name) {
                if (found != nullptr) refuse("two " + name + " columns");
                found = &c;
            }
        return found;
    }
};

struct Parameters {
    Codec codec = Codec::rice;
    std::string name;
    std::int64_t bitpix = 0;
    std::vector<std::int64_t> axes, tiles;
    int rice_block = 0, rice_bytes = 4;
};

std::uint64_t element_bytes(char type) {
    switch (type) {
        case 'L': case 'B': case 'A': return 1;
        case 'I': return 2;
        case 'J': case 'E': return 4;
        case 'K': case 'D': case 'C': case 'P': return 8;
        case 'M': case 'Q': return 16;
        default: return 0;
    }
}

bool all_digits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// TFORM: [repeat]letter, or [1]P|Q element [(max)].
Column column_form(const std::string& form, const std::string& keyword) {
    Column column;
    std::size_t at = 0;
    while (at < form.size() && std::isdigit(static_cast<unsigned char>(form[at]))) ++at;
    const std::string count = form.substr(0, at);
    if (at >= form.size() || (count.size() > 1 && count[0] == '0') || count.size() > 9) refuse("bad " + keyword);
    const std::uint64_t repeat = count.empty() ? 1 : std::stoull(count);
    column.type = form[at++];
    const std::string rest = form.substr(at);
    if (column.type == 'P' || column.type == 'Q') {
        // cfitsio tells the descriptor size by the first two characters only.
        if (repeat != 1 || rest.empty() || element_bytes(rest[0]) == 0 || rest[0] == 'P' || rest[0] == 'Q')
            refuse("bad " + keyword);
        column.element = rest[0];
        const std::string max = rest.substr(1);
        if (!max.empty() && (max.size() < 3 || max.front() != '(' || max.back() != ')' ||
                             !all_digits(max.substr(1, max.size() - 2))))
            refuse("bad " + keyword);
        column.width = element_bytes(column.type);
    } else if (column.type == 'X' && rest.empty()) {
        column.width = (repeat + 7) / 8;
    } else if (element_bytes(column.type) != 0 && rest.empty()) {
        column.width = repeat * element_bytes(column.type);
    } else {
        refuse("bad " + keyword);
    }
    return column;
}

// Column keywords whose number cfitsio reads with strtol: TFORM01 would be column 1 to it.
void check_column_keyword_names(const HduHeader& t) {
    for (const HeaderCard& card : t.cards) {
        const std::string& n = card.name;
        std::string suffix;
        for (const char* stem : {"TTYPE", "TFORM", "TBCOL", "TSCAL", "TZERO", "TNULL", "TDIM"})
            if (n.rfind(stem, 0) == 0) suffix = n.substr(std::string(stem).size());
        if (suffix.empty()) continue;
        const std::string digits = suffix[0] == '+' || suffix[0] == '-' ? suffix.substr(1) : suffix;
        if (all_digits(digits) && (digits != suffix || digits[0] == '0')) refuse("non-standard " + n + " card");
    }
}

Table table_layout(const HduHeader& t, std::uint64_t size) {
    if (t.bitpix != 8 || t.axes.size() != 2) refuse("a compressed image table that is not a binary table");
    if (t.data_start + t.data_bytes > size) refuse("truncated data");
    if (t.cards.size() < 8 || t.cards[7].name != "TFIELDS") refuse("no TFIELDS card where the standard puts it");
    const std::int64_t fields = t.integer("TFIELDS").value_or(-1);
    if (fields < 1 || fields > 999) refuse("bad TFIELDS");
    check_column_keyword_names(t);
    Table table;
    table.row_bytes = static_cast<std::uint64_t>(t.axes[0]);
    table.rows = static_cast<std::uint64_t>(t.axes[1]);
    std::uint64_t offset = 0;
    for (std::int64_t n = 1; n <= fields; ++n) {
        const std::string number = std::to_string(n);
        const auto form = t.text("TFORM" + number);
        if (!form) refuse("no TFORM" + number);
        Column column = column_form(*form, "TFORM" + number);
        std::string name = t.text("TTYPE" + number).value_or("");
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        column.name = name;
        column.scaled = t.has("TSCAL" + number) || t.has("TZERO" + number) || t.has("TNULL" + number);
        column.offset = offset;
        offset += column.width;
        table.columns.push_back(column);
    }
    if (offset != table.row_bytes) refuse("NAXIS1 is not the sum of the column widths");
    const std::uint64_t rows_bytes = table.row_bytes * table.rows;  // both below 2^40
    const std::int64_t heap = t.integer("THEAP").value_or(static_cast<std::int64_t>(rows_bytes));
    if (heap < 0 || static_cast<std::uint64_t>(heap) < rows_bytes || static_cast<std::uint64_t>(heap) > t.data_bytes)
        refuse("bad THEAP");
    table.heap = static_cast<std::uint64_t>(heap);
    table.heap_end = t.data_bytes;
    return table;
}

Codec codec_of(const std::string& name) {
    // cfitsio compares these exactly (case matters).
    if (name == "RICE_1" || name == "RICE_ONE") return Codec::rice;
    if (name == "GZIP_1") return Codec::gzip1;
    if (name == "GZIP_2") return Codec::gzip2;
    if (name == "PLIO_1") return Codec::plio;
    if (name == "HCOMPRESS_1") return Codec::hcompress;
    refuse("compression " + name + " is not supported");
}

Parameters parameters_of(const HduHeader& t) {
    Parameters p;
    p.name = t.text("ZCMPTYPE").value_or("");
    if (p.name.empty()) refuse("no ZCMPTYPE");
    p.codec = codec_of(p.name);
    p.bitpix = t.integer("ZBITPIX").value_or(0);
    if (p.bitpix != 8 && p.bitpix != 16 && p.bitpix != 32 && p.bitpix != -32 && p.bitpix != -64) refuse("bad ZBITPIX");
    const std::int64_t naxis = t.integer("ZNAXIS").value_or(0);
    if (naxis != 2 && naxis != 3) refuse("not a 2-D image or a cube of 2-D planes");
    std::int64_t tile_pixels = 1;
    for (std::int64_t n = 1; n <= naxis; ++n) {
        const std::string number = std::to_string(n);
        const std::int64_t axis = t.integer("ZNAXIS" + number).value_or(0);
        if (axis < 1 || axis > INT32_MAX) refuse("bad ZNAXIS" + number);
        const std::int64_t tile = t.integer("ZTILE" + number).value_or(n == 1 ? axis : 1);
        if (tile < 1 || tile > axis) refuse("ZTILE" + number + " out of range");
        p.axes.push_back(axis);
        p.tiles.push_back(tile);
        tile_pixels *= tile;
        if (tile_pixels > kMaxTilePixels) refuse("tiles too large");
    }
    if (p.codec == Codec::plio && p.bitpix < 0) refuse("PLIO_1 tiles of floating-point pixels");
    if (p.codec == Codec::rice) {
        std::int64_t block = t.integer("ZVAL1").value_or(-1);
        std::int64_t bytes = 4;
        if (t.text("ZNAME2").value_or("") != "NOISEBIT") bytes = t.integer("ZVAL2").value_or(4);
        if (block < 16 && bytes > 8) std::swap(block, bytes);  // cfitsio's fix for very old files
        if (block < 1 || block > 65536) refuse("bad Rice block size");
        if (bytes != 1 && bytes != 2 && bytes != 4 && bytes != 8) refuse("bad Rice BYTEPIX");
        // cfitsio reads floating-point tiles as 4-byte integers when they are not quantized.
        if (p.bitpix < 0 && bytes < 4) refuse("bad Rice BYTEPIX for floating-point pixels");
        p.rice_block = static_cast<int>(block);
        p.rice_bytes = static_cast<int>(bytes);
    }
    if (p.codec == Codec::hcompress) {
        if (!t.real("ZVAL1")) refuse("no HCOMPRESS scale (ZVAL1)");
        t.integer("ZVAL2");
    }
    // The dither offset indexes cfitsio's table of random numbers.
    const std::int64_t dither = t.integer("ZDITHER0").value_or(1);
    if (dither < 1 || dither > 10000) refuse("bad ZDITHER0");
    return p;
}

// A tile's variable-length array: element count and heap offset, checked to lie in the heap.
struct Slice {
    std::uint64_t count = 0, offset = 0;  // offset from the data start
};

std::uint64_t big_endian(const unsigned char* p, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | p[i];
    return value;
}

Slice slice_of(const unsigned char* data, const Table& table, std::uint64_t row, const Column& column) {
    const unsigned char* at = data + row * table.row_bytes + column.offset;
    const int word = column.type == 'P' ? 4 : 8;
    const std::uint64_t count = big_endian(at, word), offset = big_endian(at + word, word);
    const std::uint64_t room = table.heap_end - table.heap;
    const std::uint64_t size = element_bytes(column.element);
    if (count > room / size || offset > room || count * size > room - offset) refuse("a tile outside the heap");
    return {count, table.heap + offset};
}

// The pixel count of tile `row`: tiles run along the first axis fastest; edge tiles are cut.
std::int64_t tile_pixels(const Parameters& p, std::uint64_t row) {
    std::int64_t pixels = 1;
    for (std::size_t i = 0; i < p.axes.size(); ++i) {
        const std::int64_t across = (p.axes[i] + p.tiles[i] - 1) / p.tiles[i];
        const auto index = static_cast<std::int64_t>(row % static_cast<std::uint64_t>(across));
        row /= static_cast<std::uint64_t>(across);
        pixels *= std::min(p.tiles[i], p.axes[i] - index * p.tiles[i]);
    }
    return pixels;
}

// The number of tiles; 0 when it is beyond any table (each factor is below 2^31).
std::uint64_t tile_count(const Parameters& p) {
    std::uint64_t count = 1;
    for (std::size_t i = 0; i < p.axes.size(); ++i) {
        count *= static_cast<std::uint64_t>((p.axes[i] + p.tiles[i] - 1) / p.tiles[i]);
        if (count > (std::uint64_t{1} << 40)) return 0;
    }
    return count;
}

// A gzip tile must unfold to whole pixels of the size cfitsio will read them as.
bool gzip_size_fits(std::int64_t size, std::int64_t pixels, std::int64_t bitpix) {
    if (bitpix > 0) return size == pixels * (bitpix / 8);
    return size == pixels * 4 || size == pixels * 8;
}

// The compressed data of one tile against its codec; false when it would break the decoder.
bool tile_fits(const unsigned char* data, const Slice& s, const Parameters& p, std::int64_t pixels) {
    const unsigned char* bytes = data + s.offset;
    switch (p.codec) {
        case Codec::rice: return rice_tile_fits(bytes, s.count, pixels, p.rice_block, p.rice_bytes);
        case Codec::plio: return plio_tile_fits(bytes, s.count, pixels);
        case Codec::hcompress: return hcompress_tile_fits(bytes, s.count, pixels, p.bitpix != 8 && p.bitpix != 16);
        case Codec::gzip1:
        case Codec::gzip2:
            return gzip_size_fits(gzip_tile_size(bytes, s.count, static_cast<std::uint64_t>(pixels) * 8), pixels,
                                  p.bitpix);
    }
    return false;
}

// A tile stored without compression (an empty COMPRESSED_DATA cell): cfitsio reads it from
// UNCOMPRESSED_DATA, else from GZIP_COMPRESSED_DATA.
bool stored_tile_fits(const unsigned char* data, const Table& table, std::uint64_t row, std::int64_t pixels,
                      std::uint64_t& used) {
    if (const Column* raw = table.column("UNCOMPRESSED_DATA")) {
        if (raw->type != 'P' && raw->type != 'Q') refuse("bad UNCOMPRESSED_DATA column");
        const Slice s = slice_of(data, table, row, *raw);
        used += s.count * element_bytes(raw->element);
        return s.count == static_cast<std::uint64_t>(pixels);
    }
    if (const Column* packed = table.column("GZIP_COMPRESSED_DATA")) {
        if ((packed->type != 'P' && packed->type != 'Q') || packed->element != 'B' || packed->scaled)
            refuse("bad GZIP_COMPRESSED_DATA column");
        const Slice s = slice_of(data, table, row, *packed);
        used += s.count;
        const std::int64_t size = gzip_tile_size(data + s.offset, s.count, static_cast<std::uint64_t>(pixels) * 8);
        return size == pixels * 4 || size == pixels * 8;
    }
    return false;
}

}  // namespace

CompressedImage check_compressed_image(const unsigned char* bytes, std::uint64_t size, const HduHeader& t) {
    const Table table = table_layout(t, size);
    const Parameters p = parameters_of(t);
    if (table.rows != tile_count(p)) refuse("the table's rows are not the image's tiles");
    const Column* compressed = table.column("COMPRESSED_DATA");
    if (compressed == nullptr) refuse("no COMPRESSED_DATA column");
    const char element = p.codec == Codec::plio ? 'I' : 'B';
    if ((compressed->type != 'P' && compressed->type != 'Q') || compressed->element != element || compressed->scaled)
        refuse("bad COMPRESSED_DATA column");

    const unsigned char* data = bytes + t.data_start;
    // The tiles together may use the heap once over: tiles sharing bytes would let a small
    // file make the decoders work through it many times.
    std::uint64_t used = 0;
    for (std::uint64_t row = 0; row < table.rows; ++row) {
        const std::int64_t pixels = tile_pixels(p, row);
        const Slice s = slice_of(data, table, row, *compressed);
        used += s.count * element_bytes(compressed->element);
        const bool fits = s.count == 0 ? stored_tile_fits(data, table, row, pixels, used) : tile_fits(data, s, p, pixels);
        if (used > table.heap_end - table.heap) refuse("tiles overlap in the heap");
        if (!fits)
            refuse("tile " + std::to_string(row + 1) + " of " + std::to_string(table.rows) + " is damaged (" + p.name +
                   " data)");
    }
    return {p.bitpix, p.axes};
}

}  // namespace vesquin
