/*
 * Turns input stars and built quads into the byte layouts of stars.bin and of a quad file, then
 * writes them. lay_out_stars encodes each star in fixed point and counting-sorts the records into
 * tile order behind a cumulative directory. lay_out_quads drops quads whose codes are not finite,
 * renumbers their stars through a compact ascending star table, and files the records by code
 * bucket the same way. The two write functions stream a header, the directory and the records
 * through OutputFile, which creates its path exclusively, buffers up to a megabyte and syncs the
 * file on finish.
 */
#include "tools/catalogue_builder/catalogue_writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <stdexcept>

#include "catalogue/byte_order.h"
#include "catalogue/sky_tiling.h"
#include "platform/files.h"
#include "platform/open_file.h"
#include "platform/process.h"

namespace vesquin {

// Example: mag 12.3456 gives 17.3456 x 1000 = 17345.6, which rounds to 17346; mag -7 gives -2000,
// which clamps to 0.
std::uint16_t mag_key(double mag) {
    return static_cast<std::uint16_t>(clamped_floor(std::nearbyint((mag + 5.0) * 1000.0), 0, 65535));
}

namespace {

StarRecord encode_star(const InputStar& s) {
    StarRecord r;
    // ra 360 - tiny rounds to 2^32 units: the wrap to 0 is the same direction.
    r.ra_fixed = static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(clamped_floor(std::nearbyint(s.ra_deg / ra_deg_per_unit), 0, 4294967296LL)) &
        0xffffffffu);
    // Dec is rounded to the nearest unit and clamped into int32's range.
    r.dec_fixed = static_cast<std::int32_t>(
        clamped_floor(std::nearbyint(s.dec_deg / dec_deg_per_unit), -2147483648LL, 2147483647LL));
    r.pm_ra = s.pm_ra;
    r.pm_dec = s.pm_dec;
    r.mag = mag_key(s.mag);
    return r;
}

}  // namespace

// Star numbers are the positions after sorting. tiling.band_first_tile[180] is taken as the number
// of tiles. Each tile's stars are counted in slot tile+1 and then summed, so directory[t] is the
// first star of tile t and directory[t+1] - directory[t] is its count.
StarsLayout lay_out_stars(const std::vector<InputStar>& stars) {
    const SkyTiling tiling = make_sky_tiling();
    const std::size_t tiles = static_cast<std::size_t>(tiling.band_first_tile[180]);
    std::vector<StarRecord> encoded(stars.size());
    std::vector<std::uint32_t> tile(stars.size());
    for (std::size_t i = 0; i < stars.size(); ++i) {
        encoded[i] = encode_star(stars[i]);
        // The tile of the stored position, so that the reader finds the star where it looks.
        tile[i] = static_cast<std::uint32_t>(tile_of(tiling, encoded[i].ra_fixed * ra_deg_per_unit,
                                                     encoded[i].dec_fixed * dec_deg_per_unit));
    }
    std::vector<std::uint32_t> order(stars.size());
    std::iota(order.begin(), order.end(), 0u);
    // stable_sort keeps input order among stars with equal tile and magnitude key, which the
    // layout's stated order relies on.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (tile[a] != tile[b]) return tile[a] < tile[b];
        return encoded[a].mag < encoded[b].mag;
    });
    StarsLayout layout;
    layout.records.resize(stars.size());
    layout.directory.assign(tiles + 1, 0);
    for (std::size_t n = 0; n < order.size(); ++n) {
        layout.records[n] = encoded[order[n]];
        ++layout.directory[tile[order[n]] + 1];
    }
    // Counts the non-empty tiles while turning counts into prefix sums. Example: counts 3, 0, 2
    // for tiles 0 to 2 give directory 0, 3, 3, 5 and tiles_used 2.
    for (std::size_t t = 0; t < tiles; ++t) {
        layout.tiles_used += layout.directory[t + 1] > 0;
        layout.directory[t + 1] += layout.directory[t];
    }
    return layout;
}

// Each of the first three components becomes its offset within the bucket cell in 512ths, minus a
// half, so the centre (f + 0.5) / 512 of step f maps back to f. Example: an offset of 0.25 cell
// gives 128 - 0.5 = 127.5, which default round-to-even nearbyint takes to 128.
void quantise_code(const std::array<double, 4>& code, double cell_size, std::uint32_t grid_size, QuadRecord& r) {
    for (int a = 0; a < 3; ++a) {
        const double cell = code_cell(code[a], cell_size, grid_size);
        r.fraction[a] = static_cast<std::uint32_t>(
            clamped_floor(std::nearbyint((code[a] / cell_size - cell) * 512.0 - 0.5), 0, 511));
    }
    r.last = static_cast<std::uint32_t>(clamped_floor(std::nearbyint(code[3] * 8191.0), 0, 8191));
}

QuadFileContents lay_out_quads(const std::vector<BuiltQuad>& quads) {
    QuadFileContents f;
    std::vector<const BuiltQuad*> usable;
    for (const BuiltQuad& q : quads) {
        if (std::isfinite(q.code[0]) && std::isfinite(q.code[1]) && std::isfinite(q.code[2]) && std::isfinite(q.code[3]))
            usable.push_back(&q);
        else
            ++f.dropped;
    }
    // Directory entries and cursors are 32-bit record positions, so the quad count must stay below
    // 2^32.
    if (usable.size() >= (std::uint64_t{1} << 32)) throw std::runtime_error("too many quads for one quad file");
    // The table lists the used star numbers ascending; a slot per star number maps each to
    // its place without a search.
    std::uint32_t highest = 0;
    for (const BuiltQuad* q : usable)
        for (std::uint32_t s : q->stars) highest = std::max(highest, s);
    constexpr std::uint32_t unused = 0xffffffffu;
    // slot is sized by the highest star number used, so its memory follows that number and not the
    // quad count. The first pass marks used numbers with 0; the second gives each marked number
    // its rank in ascending order.
    std::vector<std::uint32_t> slot(usable.empty() ? 0 : std::size_t{highest} + 1, unused);
    for (const BuiltQuad* q : usable)
        for (std::uint32_t s : q->stars) slot[s] = 0;
    for (std::size_t s = 0; s < slot.size(); ++s)
        if (slot[s] != unused) {
            slot[s] = static_cast<std::uint32_t>(f.star_table.size());
            f.star_table.push_back(static_cast<std::uint32_t>(s));
        }
    if (f.star_table.size() > max_star_table_length)
        throw std::runtime_error("the quads use " + std::to_string(f.star_table.size()) +
                                 " stars, more than a quad file can index (4194304); use --mag-limit or --region");

    // The same counting sort as for stars, over e^3 buckets. Each cursor starts at its bucket's
    // first record and advances as records are placed, which keeps build order within a bucket.
    const std::uint64_t e = f.grid_size, buckets = e * e * e;
    std::vector<std::uint64_t> bucket(usable.size());
    f.directory.assign(buckets + 1, 0);
    for (std::size_t r = 0; r < usable.size(); ++r) {
        bucket[r] = code_bucket(usable[r]->code, f.cell_size, f.grid_size);
        ++f.directory[bucket[r] + 1];
    }
    for (std::uint64_t m = 1; m <= buckets; ++m) f.directory[m] += f.directory[m - 1];
    std::vector<std::uint32_t> cursor(f.directory.begin(), f.directory.end() - 1);
    f.records.resize(usable.size());
    for (std::size_t r = 0; r < usable.size(); ++r) {
        QuadRecord& rec = f.records[cursor[bucket[r]]++];
        // Star numbers are replaced by their positions in the star table.
        for (int i = 0; i < 4; ++i) rec.star[i] = slot[usable[r]->stars[i]];
        quantise_code(usable[r]->code, f.cell_size, f.grid_size, rec);
    }
    return f;
}

namespace {

// A file written through a large buffer; every failure names the path.
struct OutputFile {
    std::string path;
    std::FILE* file = nullptr;
    std::vector<unsigned char> buffer;
    // The constructor throws if the path already exists or cannot be created, so this class never
    // writes over an existing file.
    explicit OutputFile(const std::string& p) : path(p) {
        file = open_file(path, "wbx");  // x: created exclusively, never shared
        if (file == nullptr) fail();
        buffer.reserve(1 << 20);
    }
    ~OutputFile() {
        if (file) std::fclose(file);
    }
    // errno is read when the exception is built, so this must be called straight after the failing
    // call.
    [[noreturn]] void fail() { throw std::runtime_error(path + ": " + system_error_text(errno)); }
    void flush_buffer() {
        if (!buffer.empty() && std::fwrite(buffer.data(), 1, buffer.size(), file) != buffer.size()) fail();
        buffer.clear();
    }
    void put(std::uint64_t v, int width) {
        unsigned char bytes[8];
        store_le(bytes, v, width);
        append(bytes, width);
    }
    void append(const unsigned char* p, std::size_t n) {
        buffer.insert(buffer.end(), p, p + n);
        // Writes out once the buffer reaches a megabyte; the reserve keeps appends below that from
        // reallocating.
        if (buffer.size() >= (1u << 20)) flush_buffer();
    }
    // Closes the file and flushes it to the disk.
    void finish() {
        flush_buffer();
        // file is cleared before fclose so that the destructor does not close it a second time
        // when fclose or the sync fails and fail() throws.
        std::FILE* f = file;
        file = nullptr;
        if (std::fclose(f) != 0) fail();
        if (!sync_path(path)) fail();
    }
};

}  // namespace

// The header fields go out in a fixed order (magic, 1, 0, band count, tile count, record count,
// epoch), then the directory and the records. A reader parses them in this order, so none may be
// moved.
void write_stars_file(const std::string& path, const StarsLayout& layout, double epoch) {
    OutputFile out(path);
    out.append(reinterpret_cast<const unsigned char*>(stars_magic), 8);
    out.put(1, 4);
    out.put(0, 4);
    out.put(sky_band_count, 4);
    out.put(layout.directory.size() - 1, 4);
    out.put(layout.records.size(), 8);
    unsigned char epoch_bytes[8];
    store_f64(epoch_bytes, epoch);
    out.append(epoch_bytes, 8);
    for (std::uint32_t d : layout.directory) out.put(d, 4);
    unsigned char record[star_record_size];
    for (const StarRecord& r : layout.records) {
        encode_star_record(r, record);
        out.append(record, star_record_size);
    }
    out.finish();
}

// The header is magic, record count, star-table length, grid size, cell size, 16 zero bytes and
// the three bit widths, then the directory, the star table and the records, in that order.
void write_quad_file(const std::string& path, const QuadFileContents& f) {
    OutputFile out(path);
    out.append(reinterpret_cast<const unsigned char*>(quad_magic), 8);
    out.put(2, 4);
    out.put(f.records.size(), 8);
    out.put(f.star_table.size(), 4);
    out.put(f.grid_size, 4);
    unsigned char cell[8];
    store_f64(cell, f.cell_size);
    out.append(cell, 8);
    for (int i = 0; i < 16; ++i) out.put(0, 1);
    out.put(quad_index_bits, 4);
    out.put(quad_fraction_bits, 4);
    out.put(quad_last_code_bits, 4);
    for (std::uint32_t d : f.directory) out.put(d, 4);
    for (std::uint32_t s : f.star_table) out.put(s, 4);
    unsigned char record[quad_record_size];
    for (const QuadRecord& r : f.records) {
        encode_quad_record(r, record);
        out.append(record, quad_record_size);
    }
    out.finish();
}

}  // namespace vesquin
