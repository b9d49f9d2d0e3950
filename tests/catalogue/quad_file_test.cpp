/*
 * Exercises the format-2 quad file: the 16-byte record's bit packing, the header checks made by
 * open_catalogue, and the lookups done by find_quads. Each case writes a folder holding a ten-star
 * stars.bin and quad bytes built by the test fixture. It opens the folder with open_catalogue at
 * epoch 2000, then checks either the exact error text or which star quadruples come back. Header
 * faults throw at opening, while faults in the directory, records and star table surface only when
 * find_quads reaches them. Queries are rebuilt from stored record fields with stored_code, so
 * expected matches can sit exactly on a boundary.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "catalogue/catalogue.h"
#include "catalogue/quad_file.h"
#include "tests/support/catalogue_fixture.h"
#include "tools/render/fits_writer.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

using QuadList = std::vector<std::array<std::uint32_t, 4>>;

// Writes the low width bytes of value at offset, least significant byte first, over the bytes
// already there; offset + width must lie inside bytes.
void patch(std::string& bytes, std::size_t offset, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// A catalogue folder with 10 stars and the given quad file bytes.
struct QuadFolder {
    test::TempDir dir;
    // stars.bin gets ten stars along dec 5 at RA 10 to 19 with mags 0 to 9, so valid star ids are
    // 0 to 9; an empty quad_bytes writes no quad file at all, which gives a catalogue without a
    // quad index.
    explicit QuadFolder(const std::string& quad_bytes) {
        std::vector<test::TestStar> stars;
        for (int i = 0; i < 10; ++i) stars.push_back({10.0 + i, 5.0, 0, 0, static_cast<std::uint16_t>(i)});
        render::write_bytes(dir.file("stars.bin"), test::stars_bin_bytes(stars, 2000.0));
        if (!quad_bytes.empty()) render::write_bytes(dir.file("quads_1000_2000_v2.bin"), quad_bytes);
    }
    // Turns the outcome of opening into one string, the runtime_error text or "opened", so each
    // case is a single comparison; other exception types pass through.
    std::string open_error() const {
        try {
            open_catalogue(dir.path, 2000.0);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "opened";
    }
};

// Grid E = 2, cell 0.5: codes are binary fractions, so distances come out exact.
// Quad 0 in bucket 0 with fractions (255, 256, 10) and last 4096; quad 1 in bucket 7.
test::TestQuadFile small_file() {
    test::TestQuadFile f;
    // Record star indices point into this table: quad 0's indices 0 1 2 3 give stars 9 3 5 7, and
    // quad 1's indices 2 3 4 5 give 5 7 0 1.
    f.star_table = {9, 3, 5, 7, 0, 1};
    f.quads = {{{0, 1, 2, 3}, {255, 256, 10}, 4096}, {{2, 3, 4, 5}, {0, 511, 100}, 8191}};
    // Bucket 7 is the last of the 2 × 2 × 2 cells, so the two quads sit in opposite corner cells
    // of the grid.
    f.bucket_of = {0, 7};
    return f;
}

// The plain code stored by record fractions in bucket cell (i, j, k).
QuadCode stored_code(std::array<std::uint32_t, 3> cell, const test::TestQuad& q, double cell_size) {
    // Each of the first three components is the cell corner plus the centre of the fraction's
    // 1/512 bin, scaled by the cell size; for quad 0, fraction 255 gives (255.5 / 512) × 0.5 =
    // 0.24951171875. The fourth is last / 8191, and components 1 and 3 are then shifted down by
    // 0.5, so the query frame is offset from the grid on those two axes.
    QuadCode c;
    for (int a = 0; a < 3; ++a) c.c[a] = (cell[a] + (q.fraction[a] + 0.5) / 512.0) * cell_size;
    c.c[3] = q.last / 8191.0;
    c.c[1] -= 0.5;
    c.c[3] -= 0.5;
    return c;
}

// Decoding and then re-encoding must reproduce the fixture's 16 bytes exactly, which catches both
// a field read from the wrong bits and a stray bit left set elsewhere in the record.
TEST(QuadRecord, BitLayoutRoundTrips) {
    // Each field at its maximum alone, then all together: the fixture sets bits one by one.
    std::vector<test::TestQuad> quads = {{{0x3fffff, 0, 0, 0}, {0, 0, 0}, 0}, {{0, 0x3fffff, 0, 0}, {0, 0, 0}, 0},
                                         {{0, 0, 0x3fffff, 0}, {0, 0, 0}, 0}, {{0, 0, 0, 0x3fffff}, {0, 0, 0}, 0},
                                         {{0, 0, 0, 0}, {511, 0, 0}, 0},       {{0, 0, 0, 0}, {0, 511, 0}, 0},
                                         {{0, 0, 0, 0}, {0, 0, 511}, 0},       {{0, 0, 0, 0}, {0, 0, 0}, 8191},
                                         {{1, 2, 0x2aaaaa, 4}, {5, 6, 7}, 4097}};
    for (const test::TestQuad& q : quads) {
        const std::string bytes = test::quad_record_bytes(q);
        const QuadRecord r = decode_quad_record(reinterpret_cast<const unsigned char*>(bytes.data()));
        EXPECT_EQ(r.star, q.star);
        EXPECT_EQ(r.fraction, q.fraction);
        EXPECT_EQ(r.last, q.last);
        unsigned char again[16];
        encode_quad_record(r, again);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(again), 16), bytes);
    }
}

// Each case changes one field of an otherwise valid file, and the expected text shows which check
// catches it. A short file, a wrong magic, format or field width reads as 'not format 2'. A bad
// grid, cell size or count reads as 'header is corrupt'. A consistent header whose derived length
// differs from the file reads as 'size does not match'.
TEST(QuadFile, OpeningRejectsEveryCorruptHeader) {
    const std::string good = test::quad_file_bytes(small_file());
    auto with = [&](std::size_t offset, std::uint64_t value, int width) {
        std::string b = good;
        patch(b, offset, value, width);
        return b;
    };
    // Replaces the 8-byte cell size at offset 28 with the raw bits of v, so NaN and infinity reach
    // the reader unchanged.
    auto cell = [&](double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        return with(28, bits, 8);
    };
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
    };
    // The count cases claim one entry more than the whole file could hold: size / 4 + 1 four-byte
    // table ids, or size / 16 + 1 sixteen-byte records. An all-ones quad count must also be
    // rejected as corrupt, and a cell of 0.49 gives a grid extent of 2 × 0.49 = 0.98 instead of
    // 1.0.
    const Case cases[] = {
        {"short", good.substr(0, 63), "quad file: not format 2"},
        {"magic", with(6, 1, 1), "quad file: not format 2"},
        {"format", with(8, 1, 4), "quad file: not format 2"},
        {"index bits", with(52, 21, 4), "quad file: not format 2"},
        {"fraction bits", with(56, 10, 4), "quad file: not format 2"},
        {"last code bits", with(60, 12, 4), "quad file: not format 2"},
        {"grid 0", with(24, 0, 4), "quad file: header is corrupt"},
        {"grid 1025", with(24, 1025, 4), "quad file: header is corrupt"},
        {"grid 2^32-1", with(24, 0xffffffffu, 4), "quad file: header is corrupt"},
        {"cell 0", cell(0.0), "quad file: header is corrupt"},
        {"cell negative", cell(-0.5), "quad file: header is corrupt"},
        {"cell NaN", cell(std::numeric_limits<double>::quiet_NaN()), "quad file: header is corrupt"},
        {"cell infinite", cell(std::numeric_limits<double>::infinity()), "quad file: header is corrupt"},
        {"grid too small for the codes", cell(0.49), "quad file: header is corrupt"},
        {"star table past the file", with(20, good.size() / 4 + 1, 4), "quad file: header is corrupt"},
        {"quad count past the file", with(12, good.size() / 16 + 1, 8), "quad file: header is corrupt"},
        {"quad count huge", with(12, ~0ull, 8), "quad file: header is corrupt"},
        {"grid 1024 in a small file", with(24, 1024, 4), "quad file: size does not match"},
        {"extra byte", good + std::string(1, '\0'), "quad file: size does not match"},
        {"one quad fewer", with(12, 1, 8), "quad file: size does not match"},
    };
    for (const Case& c : cases) {
        QuadFolder folder(c.bytes);
        EXPECT_EQ(folder.open_error(), c.message) << c.name;
    }
    // A zero-length quad file exists but cannot be mapped, so opening fails with the mapping
    // message naming that file rather than with a header message.
    QuadFolder zero_bytes("");
    render::write_bytes(zero_bytes.dir.file("quads_1000_2000_v2.bin"), "");
    EXPECT_EQ(zero_bytes.open_error(), "cannot map " + zero_bytes.dir.file("quads_1000_2000_v2.bin"));
    // With no quad file at all, opening succeeds and the catalogue reports that it has no quad
    // index.
    QuadFolder none("");
    EXPECT_FALSE(open_catalogue(none.dir.path, 2000.0).has_any_quad_file());
}

TEST(FindQuads, DistanceTestIsInclusiveAndUsesAllFourComponents) {
    const test::TestQuadFile f = small_file();
    QuadFolder folder(test::quad_file_bytes(f));
    const Catalogue c = open_catalogue(folder.dir.path, 2000.0);
    ASSERT_TRUE(c.has_quad_file(legacy_quad_class));
    EXPECT_EQ(c.quads[legacy_quad_class].grid_size, 2u);
    const double t = 1.0 / 1024.0;  // exact in binary, as are the stored codes
    QuadList out = {{1, 1, 1, 1}};
    const QuadCode q0 = stored_code({0, 0, 0}, f.quads[0], 0.5);

    // The query equals quad 0's code, so it matches at zero distance; the results are star ids
    // taken from the table, not the record's raw indices.
    c.find_quads(legacy_quad_class, q0, t, out);
    EXPECT_EQ(out, (QuadList{{9, 3, 5, 7}}));  // the old content was emptied

    struct Case {
        const char* name;
        int component;
        double shift;
        std::size_t found;
    };
    // A shift of exactly t must still match, so the bound is inclusive; a shift a relative 1e-7
    // beyond t must not; and a move of 2t on the fourth component alone rejects the quad, so that
    // component is compared as well.
    const Case cases[] = {{"exactly at t on component 0", 0, t, 1},
                          {"exactly at t on component 3", 3, -t, 1},
                          {"just past t on component 0", 0, t * 1.0000001, 0},
                          {"fourth component differs", 3, 2 * t, 0}};
    for (const Case& k : cases) {
        QuadCode q = q0;
        q.c[k.component] += k.shift;
        c.find_quads(legacy_quad_class, q, t, out);
        EXPECT_EQ(out.size(), k.found) << k.name;
    }
    // Quad 1 lies in the last bucket; a query beyond the grid still searches the edge cells.
    const QuadCode q1 = stored_code({1, 1, 1}, f.quads[1], 0.5);
    QuadCode far = q1;
    // Quad 0's first component is 0.2495, so it lies 4.75 from this query, and quad 1's lies about
    // 4.0 away; both are within the tolerance of 5.0 on every component, so both come back.
    far.c[0] = 5.0;
    c.find_quads(legacy_quad_class, far, 5.0, out);
    EXPECT_EQ(out, (QuadList{{9, 3, 5, 7}, {5, 7, 0, 1}}));  // bucket order
    // A tight query at quad 1's own code returns only that quad, mapped through the table to 5 7 0
    // 1.
    c.find_quads(legacy_quad_class, q1, 0.01, out);
    EXPECT_EQ(out, (QuadList{{5, 7, 0, 1}}));
}

TEST(FindQuads, NonFiniteCodesAndAbsentIndexFindNothing) {
    const test::TestQuadFile f = small_file();
    QuadFolder folder(test::quad_file_bytes(f));
    const Catalogue c = open_catalogue(folder.dir.path, 2000.0);
    QuadList out;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Each component in turn is set to NaN, +inf or -inf; any non-finite component must yield no
    // match.
    for (int a = 0; a < 4; ++a)
        for (double bad : {nan, inf, -inf}) {
            QuadCode q = stored_code({0, 0, 0}, f.quads[0], 0.5);
            q.c[a] = bad;
            c.find_quads(legacy_quad_class, q, 0.01, out);
            EXPECT_TRUE(out.empty()) << "component " << a << " = " << bad;
        }
    // A NaN tolerance also yields nothing, even for a query equal to a stored code.
    c.find_quads(legacy_quad_class, stored_code({0, 0, 0}, f.quads[0], 0.5), nan, out);
    EXPECT_TRUE(out.empty());
    // A folder without a quad file answers a lookup with an empty list instead of throwing.
    QuadFolder bare("");
    const Catalogue none = open_catalogue(bare.dir.path, 2000.0);
    none.find_quads(legacy_quad_class, stored_code({0, 0, 0}, f.quads[0], 0.5), 1.0, out);
    EXPECT_TRUE(out.empty());
}

// Every case keeps the header valid, so opening succeeds, and corrupts only data that a lookup
// reads; each fault must then surface as its own message when find_quads runs.
TEST(FindQuads, CorruptDirectoryRecordsAndTableFailAtLookup) {
    struct Case {
        const char* name;
        test::TestQuadFile file;
        std::string message;
    };
    std::vector<Case> cases;
    {
        test::TestQuadFile f = small_file();
        // The directory holds one start offset per bucket plus a final end, 9 entries for 8
        // buckets; entries must not decrease and must not exceed the quad count.
        f.directory = {0, 1, 1, 1, 1, 1, 1, 1, 3};  // last entry past quad_count (2)
        cases.push_back({"directory past quad count", f, "quad file: bucket directory is corrupt"});
        f.directory = {1, 0, 1, 1, 1, 1, 1, 1, 2};  // bucket 0 decreasing
        cases.push_back({"directory decreasing", f, "quad file: bucket directory is corrupt"});
    }
    {
        test::TestQuadFile f = small_file();
        // Record indices must be below the table length, so 6 is the first value out of range, and
        // 0x3fffff is the largest that 22 bits hold.
        f.quads[0].star[3] = 6;  // the table has 6 entries
        cases.push_back({"index past the table", f, "quad file: record is corrupt"});
        f.quads[0].star[3] = 0x3fffff;
        cases.push_back({"largest index", f, "quad file: record is corrupt"});
    }
    {
        test::TestQuadFile f = small_file();
        // Table entries are star ids into stars.bin and must be below its star count.
        f.star_table[2] = 10;  // stars.bin holds 10 stars
        cases.push_back({"star id equal to the star count", f, "quad file: star id past stars.bin"});
        f.star_table[2] = 0xffffffffu;
        cases.push_back({"star id huge", f, "quad file: star id past stars.bin"});
    }
    for (const Case& k : cases) {
        QuadFolder folder(test::quad_file_bytes(k.file));
        const Catalogue c = open_catalogue(folder.dir.path, 2000.0);  // opening does not scan
        QuadList out;
        try {
            c.find_quads(legacy_quad_class, QuadCode{{0.5, 0.0, 0.5, 0.0}}, 10.0, out);  // visits every bucket
            ADD_FAILURE() << k.name;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), k.message) << k.name;
        }
    }
}

TEST(FindQuads, LocalIndexAnswersInsteadOfTheFile) {
    const test::TestQuadFile f = small_file();
    QuadFolder folder(test::quad_file_bytes(f));
    Catalogue c = open_catalogue(folder.dir.path, 2000.0);
    // One local quad in bucket 0 with the same code as file quad 0.
    const QuadCode q0 = stored_code({0, 0, 0}, f.quads[0], 0.5);
    // The local offsets follow the file directory's layout: 9 entries, 0 and then 1, so bucket 0
    // holds local quad 0 and buckets 1 to 7 are empty.
    c.quads[legacy_quad_class].local_bucket_offsets.assign(9, 1);
    c.quads[legacy_quad_class].local_bucket_offsets[0] = 0;
    c.quads[legacy_quad_class].local_quads = {{1, 2, 3, 4}};
    // Local codes are kept without the 0.5 shift that stored_code applies to components 1 and 3,
    // so adding it back places this entry exactly at the query's code.
    c.quads[legacy_quad_class].local_codes = {{q0.c[0], q0.c[1] + 0.5, q0.c[2], q0.c[3] + 0.5}};
    c.quads[legacy_quad_class].use_local_index = true;
    QuadList out;
    // The match comes back as the local quad's stored stars 1 2 3 4, not looked up through the
    // file's star table, which would give other ids.
    c.find_quads(legacy_quad_class, q0, 0.001, out);
    EXPECT_EQ(out, (QuadList{{1, 2, 3, 4}}));
    // The file holds quad 1 in bucket 7, yet its code finds nothing, because with use_local_index
    // set only the local buckets are searched and local bucket 7 is empty.
    c.find_quads(legacy_quad_class, stored_code({1, 1, 1}, f.quads[1], 0.5), 0.001, out);
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace vesquin
