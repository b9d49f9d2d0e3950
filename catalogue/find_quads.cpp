// Code-space lookup: the quads whose index-form code lies within a tolerance of a query.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "catalogue/byte_order.h"
#include "catalogue/catalogue.h"
#include "catalogue/quad_file.h"

namespace vesquin {

namespace {

using QuadList = std::vector<std::array<std::uint32_t, 4>>;

[[noreturn]] void fail(const char* reason) { throw std::runtime_error(std::string("quad file: ") + reason); }

// The inclusive test distance <= t. Most records are far: the squared distance rejects them
// without a square root, with a margin so that the exact test decides every close case.
bool within(const std::array<double, 4>& a, const std::array<double, 4>& b, double t, double t2_margin) {
    const double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2], d3 = a[3] - b[3];
    const double s = d0 * d0 + d1 * d1 + d2 * d2 + d3 * d3;
    return s <= t2_margin && std::sqrt(s) <= t;
}

void scan_local_bucket(const QuadIndex& q, std::uint64_t m, const std::array<double, 4>& query, double t,
                       double t2_margin, QuadList& out) {
    for (std::uint32_t r = q.local_bucket_offsets[m]; r < q.local_bucket_offsets[m + 1]; ++r)
        if (within(q.local_codes[r], query, t, t2_margin)) out.push_back(q.local_quads[r]);
}

// Every offset read is checked against the header's counts, which opening matched to
// the file size, so a hostile directory or record cannot lead outside the mapping.
void scan_file_bucket(const QuadIndex& q, std::uint64_t star_count, std::uint64_t m, const std::uint32_t cell[3],
                      const std::array<double, 4>& query, double t, double t2_margin, QuadList& out) {
    const unsigned char* view = q.quad_file.data();
    const std::uint32_t s = load_u32(view + q.quad_header_size + 4 * m);
    const std::uint32_t e = load_u32(view + q.quad_header_size + 4 * (m + 1));
    if (e < s || e > q.quad_count) fail("bucket directory is corrupt");
    const unsigned char* table = view + q.star_table_offset;
    for (std::uint32_t r = s; r < e; ++r) {
        const unsigned char* record = view + q.quad_records_offset + quad_record_size * r;
        // The code fields all lie in the upper 64 bits (bits 88-127); the star indices are
        // decoded only for the few records that match.
        const std::uint64_t hi = load_u64(record + 8);
        const std::array<double, 4> code = {(cell[0] + (((hi >> 24) & 511) + 0.5) / 512.0) * q.cell_size,
                                            (cell[1] + (((hi >> 33) & 511) + 0.5) / 512.0) * q.cell_size,
                                            (cell[2] + (((hi >> 42) & 511) + 0.5) / 512.0) * q.cell_size,
                                            static_cast<double>(hi >> 51) / 8191.0};
        if (!within(code, query, t, t2_margin)) continue;
        const QuadRecord rec = decode_quad_record(record);
        std::array<std::uint32_t, 4> stars{};
        for (int i = 0; i < 4; ++i) {
            if (rec.star[i] >= q.star_table_length) fail("record is corrupt");
            stars[i] = load_u32(table + 4 * std::uint64_t{rec.star[i]});
            if (stars[i] >= star_count) fail("star id past stars.bin");
        }
        out.push_back(stars);
    }
}

// Memory latency dominates a lookup in the whole-sky file: a few directory places and
// record ranges far apart in the mapping. This pass only touches them early so that their
// misses overlap. It reads only directory entries of the visited buckets, prefetches only
// records that a checked run holds, and decides nothing: the scan that follows repeats
// every check in the order of the buckets.
// Given cell ranges with lo <= hi on every axis and at most max_runs (i, j) pairs.
constexpr std::uint64_t max_runs = 16;
void prefetch_file_runs(const QuadIndex& q, const std::uint32_t lo[3], const std::uint32_t hi[3]) {
    const unsigned char* dir = q.quad_file.data() + q.quad_header_size;
    const unsigned char* records = q.quad_file.data() + q.quad_records_offset;
    const std::uint64_t e = q.grid_size;
    // Each (i, j) pair's buckets lo[2] ... hi[2] are neighbours in the directory, and so
    // are their records: one run from entry m_lo to entry m_hi + 1 <= E^3.
    std::uint64_t first[max_runs];
    std::uint32_t run_start[max_runs], run_end[max_runs];
    std::size_t n = 0;
    for (std::uint64_t i = lo[0]; i <= hi[0]; ++i)
        for (std::uint64_t j = lo[1]; j <= hi[1]; ++j) {
            first[n] = (i * e + j) * e + lo[2];
            __builtin_prefetch(dir + 4 * first[n]);
            __builtin_prefetch(dir + 4 * (first[n] + (hi[2] - lo[2]) + 1));
            ++n;
        }
    for (std::size_t r = 0; r < n; ++r) {
        run_start[r] = load_u32(dir + 4 * first[r]);
        run_end[r] = load_u32(dir + 4 * (first[r] + (hi[2] - lo[2]) + 1));
    }
    for (std::size_t r = 0; r < n; ++r) {
        if (run_end[r] < run_start[r] || run_end[r] > q.quad_count) continue;  // the scan reports it
        // At most a few lines per run: the first ones are the misses worth hiding.
        const std::uint64_t from = quad_record_size * run_start[r];
        const std::uint64_t to = std::min<std::uint64_t>(quad_record_size * run_end[r], from + 256);
        for (std::uint64_t b = from & ~std::uint64_t{63}; b < to; b += 64) __builtin_prefetch(records + b);
    }
    // GCC finds a function of loads and prefetches free of effects and drops its call.
    asm volatile("");
}

void find_in_index(const QuadIndex& q, std::uint64_t star_count, const QuadCode& code, double tolerance,
                   QuadList& out) {
    out.clear();
    const std::array<double, 4> query = {code.c[0], code.c[1] + 0.5, code.c[2], code.c[3] + 0.5};
    for (double v : query)
        if (!std::isfinite(v)) return;  // a code that is not a number matches nothing
    if (!q.use_local_index && q.quad_file.empty()) return;

    std::uint32_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = code_cell(query[a] - tolerance, q.cell_size, q.grid_size);
        hi[a] = code_cell(query[a] + tolerance, q.cell_size, q.grid_size);
    }
    const std::uint64_t e = q.grid_size;
    const double t2_margin = tolerance * tolerance * (1.0 + 1e-9);  // NaN when t is: nothing passes
    // A negative tolerance can leave lo above hi: nothing to visit then.
    if (!q.use_local_index && lo[0] <= hi[0] && lo[1] <= hi[1] && lo[2] <= hi[2] &&
        std::uint64_t{hi[0] - lo[0] + 1} * (hi[1] - lo[1] + 1) <= max_runs)
        prefetch_file_runs(q, lo, hi);
    std::uint32_t cell[3];
    for (cell[0] = lo[0]; cell[0] <= hi[0]; ++cell[0])
        for (cell[1] = lo[1]; cell[1] <= hi[1]; ++cell[1])
            for (cell[2] = lo[2]; cell[2] <= hi[2]; ++cell[2]) {
                const std::uint64_t m = (cell[0] * e + cell[1]) * e + cell[2];
                if (q.use_local_index)
                    scan_local_bucket(q, m, query, tolerance, t2_margin, out);
                else
                    scan_file_bucket(q, star_count, m, cell, query, tolerance, t2_margin, out);
            }
}

}  // namespace

void Catalogue::find_quads(int quad_class, const QuadCode& code, double tolerance, QuadList& out) const {
    find_in_index(quads[quad_class], star_count, code, tolerance, out);
}

}  // namespace vesquin
