// Opening the quad file and coding its records.
#include "catalogue/quad_file.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "catalogue/byte_order.h"
#include "catalogue/sky_tiling.h"

namespace vesquin {

// Records pack 128 bits low to high as four 22-bit star indices (bits 0-87), three 9-bit fractions
// (88-114) and a 13-bit last component (115-127), so that hi holds everything from star 3 onward
// at offsets shifted down by 64.
QuadRecord decode_quad_record(const unsigned char* p) {
    // One 128-bit little-endian number, as two 64-bit halves.
    const std::uint64_t lo = load_u64(p), hi = load_u64(p + 8);
    constexpr std::uint64_t m22 = (1u << 22) - 1, m9 = (1u << 9) - 1, m13 = (1u << 13) - 1;
    QuadRecord r;
    r.star[0] = static_cast<std::uint32_t>(lo & m22);
    r.star[1] = static_cast<std::uint32_t>((lo >> 22) & m22);
    // lo >> 44 supplies the 20 low bits of star 2 and hi << 20 moves hi's two lowest bits up to
    // bits 20-21.
    r.star[2] = static_cast<std::uint32_t>(((lo >> 44) | (hi << 20)) & m22);  // straddles the halves
    r.star[3] = static_cast<std::uint32_t>((hi >> 2) & m22);
    r.fraction[0] = static_cast<std::uint32_t>((hi >> 24) & m9);
    r.fraction[1] = static_cast<std::uint32_t>((hi >> 33) & m9);
    r.fraction[2] = static_cast<std::uint32_t>((hi >> 42) & m9);
    r.last = static_cast<std::uint32_t>((hi >> 51) & m13);
    return r;
}

// This is the exact inverse of decode_quad_record. A field wider than its width would overwrite
// its neighbour, because nothing is masked here.
void encode_quad_record(const QuadRecord& r, unsigned char* p) {
    const std::uint64_t s2 = r.star[2];
    const std::uint64_t lo = std::uint64_t{r.star[0]} | (std::uint64_t{r.star[1]} << 22) | (s2 << 44);
    const std::uint64_t hi = (s2 >> 20) | (std::uint64_t{r.star[3]} << 2) | (std::uint64_t{r.fraction[0]} << 24) |
                             (std::uint64_t{r.fraction[1]} << 33) | (std::uint64_t{r.fraction[2]} << 42) |
                             (std::uint64_t{r.last} << 51);
    store_le(p, lo, 8);
    store_le(p + 8, hi, 8);
}

// For example, v = 0.5 with cell 0.0072 and E = 139 gives 69.44, so the result is cell 69.
std::uint32_t code_cell(double v, double cell_size, std::uint32_t grid_size) {
    return static_cast<std::uint32_t>(clamped_floor(v / cell_size, 0, std::int64_t{grid_size} - 1));
}

// Component 3 takes no part in the bucket. With E = 139, cells (1, 2, 3) give bucket (1 * 139 + 2)
// * 139 + 3 = 19602.
std::uint64_t code_bucket(const std::array<double, 4>& code, double cell_size, std::uint32_t grid_size) {
    const std::uint64_t e = grid_size;
    return (code_cell(code[0], cell_size, grid_size) * e + code_cell(code[1], cell_size, grid_size)) * e +
           code_cell(code[2], cell_size, grid_size);
}

namespace {

[[noreturn]] void fail(const char* reason) { throw std::runtime_error(std::string("quad file: ") + reason); }

}  // namespace

void open_quad_file(QuadIndex& q, const std::string& path) {
    q.quad_file = MappedFile::open(path);
    const unsigned char* view = q.quad_file.data();
    const std::uint64_t size = q.quad_file.size();
    // The three bit widths must match the layout decode_quad_record assumes, or every record would
    // be read wrongly.
    if (size < quad_header_bytes || std::memcmp(view, quad_magic, 8) != 0 || load_u32(view + 8) != 2 ||
        load_u32(view + 52) != quad_index_bits || load_u32(view + 56) != quad_fraction_bits ||
        load_u32(view + 60) != quad_last_code_bits)
        fail("not format 2");

    // The header fields sit at byte 12 (count), 20 (star-table length), 24 (E) and 28 (cell size).
    q.quad_count = load_u64(view + 12);
    q.star_table_length = load_u32(view + 20);
    q.grid_size = load_u32(view + 24);
    q.cell_size = load_f64(view + 28);
    // The grid must be finite and cover the unit cube of index-form codes; the checks are
    // ordered so that no product is formed from an unchecked value.
    if (q.grid_size < 1 || q.grid_size > max_grid_size || !std::isfinite(q.cell_size) || !(q.cell_size > 0.0) ||
        q.grid_size * q.cell_size < 1.0 || q.star_table_length > size / 4 || q.quad_count > size / quad_record_size)
        fail("header is corrupt");

    // E <= 1024, so E^3 + 1 <= 2^30 + 1 and every sum below fits easily in 64 bits.
    const std::uint64_t e = q.grid_size;
    // For E = 139, the directory holds 2685620 entries (10742480 bytes), so the star table starts
    // at byte 10742544.
    q.star_table_offset = quad_header_bytes + 4 * (e * e * e + 1);
    q.quad_records_offset = q.star_table_offset + 4 * std::uint64_t{q.star_table_length};
    // The file must end exactly after the last record, so both trailing and missing bytes fail.
    if (quad_record_size * q.quad_count + q.quad_records_offset != size) fail("size does not match");
}

}  // namespace vesquin
