/*
 * Checks the sky tiling and the format-1 stars.bin reader. The tiling splits the sky into 180
 * declination bands whose tile counts mirror each other about the equator and add up to 41252. A
 * stars.bin here holds a 40-byte header, a tile directory of 41253 four-byte offsets, and then
 * 16-byte star records. Each test writes a file with the fixture and opens it through
 * open_catalogue at a chosen epoch. It then checks the decoded positions after proper motion, or
 * the exact error text for a corrupted header or directory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "catalogue/catalogue.h"
#include "catalogue/sky_tiling.h"
#include "tests/support/catalogue_fixture.h"
#include "tools/render/fits_writer.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

// Writes the low width bytes of value at offset, least significant byte first.
void patch(std::string& bytes, std::size_t offset, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Returns the runtime_error text from opening, or "opened", so each corruption case is a single
// string comparison.
std::string open_error(const std::string& folder) {
    try {
        open_catalogue(folder, 2000.0);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "opened";
}

TEST(SkyTiling, BandCountsAndTotal) {
    const SkyTiling t = make_sky_tiling();
    const int expected_first[] = {3, 9, 16, 22, 28};
    for (int b = 0; b < 5; ++b) {
        EXPECT_EQ(t.band_tiles[b], expected_first[b]) << "band " << b;
        EXPECT_EQ(t.band_tiles[179 - b], expected_first[b]) << "band " << 179 - b;
    }
    EXPECT_EQ(t.band_tiles[89], 360);
    EXPECT_EQ(t.band_first_tile[0], 0);
    // band_first_tile has 181 entries, the start of each band plus the total at index 180.
    EXPECT_EQ(t.band_first_tile[180], 41252);
    // Dec 90 falls in the top band rather than past it, and NaN goes to band 0; clamped_floor pins
    // values far outside [0, 10] to the nearest end.
    EXPECT_EQ(band_of_dec(90.0), 179);
    EXPECT_EQ(band_of_dec(-90.0), 0);
    EXPECT_EQ(band_of_dec(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(clamped_floor(1e300, 0, 10), 10);
    EXPECT_EQ(clamped_floor(-1e300, 0, 10), 0);
    EXPECT_EQ(clamped_floor(3.7, 0, 10), 3);
}

TEST(StarsFile, OpensAndDecodesPositionsWithProperMotion) {
    test::TempDir dir;
    // 3600 mas/yr over 10 years is 36 arcsec, 0.01 degree.
    const std::vector<test::TestStar> stars = {{10.0, 20.0, 3600, -3600, 500}, {359.9, -89.5, 0, 0, 7},
                                               {180.0, 60.0, 1800, 0, 65535}};
    std::vector<std::uint32_t> number;
    // number receives each input star's index in the written file; the lookups below use it
    // instead of the input position.
    ASSERT_TRUE(render::write_bytes(dir.file("stars.bin"), test::stars_bin_bytes(stars, 2000.0, &number)));
    // Opening at 2010 a file whose epoch is 2000 applies ten years of proper motion.
    const Catalogue c = open_catalogue(dir.path, 2010.0);
    EXPECT_EQ(c.star_count, 3u);
    EXPECT_EQ(c.tile_count, 41252u);
    // The records start after the header and the directory: 40 + 4 × 41253 = 165052.
    EXPECT_EQ(c.records_offset, 165052u);
    EXPECT_DOUBLE_EQ(c.epoch_offset, 10.0);
    EXPECT_FALSE(c.has_any_quad_file());

    const SkyPosition p0 = c.star_position(number[0]);
    const double dec0 = 20.0 - 0.01;
    EXPECT_NEAR(p0.dec_deg, dec0, 1e-7);
    // The RA motion is divided by the cosine of the already-moved dec, 19.99 degrees, so an on-sky
    // step of 0.01 degree becomes a slightly larger RA step.
    EXPECT_NEAR(p0.ra_deg, 10.0 + 0.01 / std::cos(dec0 * M_PI / 180.0), 1e-7);
    EXPECT_NEAR(c.star_position(number[1]).ra_deg, 359.9, 1e-7);
    // Star 2 moves 1800 mas/yr × 10 yr = 0.005 degree on the sky, which at dec 60 is 0.005 / 0.5 =
    // 0.01 degree of RA.
    EXPECT_NEAR(c.star_position(number[2]).ra_deg, 180.0 + 0.005 / std::cos(M_PI / 3), 1e-7);
    EXPECT_EQ(c.mag(number[0]), 500);
    EXPECT_EQ(c.mag(number[2]), 65535);
}

TEST(StarsFile, EveryCorruptionGetsItsMessage) {
    const std::vector<test::TestStar> stars = {{10.0, 20.0, 0, 0, 5}, {11.0, 20.0, 0, 0, 6}};
    const std::string good = test::stars_bin_bytes(stars, 2000.0);
    // The directory starts at byte 40, and its last entry, index 41252, sits at last; with two
    // stars the first entry must be 0, the last must equal 2, and no entry may decrease.
    const std::size_t dir = 40, last = dir + 4 * 41252;
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
    };
    auto with = [&](std::size_t offset, std::uint64_t value, int width) {
        std::string b = good;
        patch(b, offset, value, width);
        return b;
    };
    const std::uint64_t nan_bits = 0x7ff8000000000000ull, inf_bits = 0x7ff0000000000000ull;
    // Identity fields, the band count and a non-finite epoch read as 'not a format 1 catalogue'. A
    // star count too large for the file reads as 'star count does not match'. Any other mismatch
    // between counts and byte length, one extra byte included, reads as 'tile directory does not
    // match'. Bad offsets read as 'tile directory is corrupt'.
    const Case cases[] = {
        {"short", good.substr(0, 39), "stars.bin: not a format 1 catalogue"},
        {"magic", with(5, 1, 1), "stars.bin: not a format 1 catalogue"},
        {"format", with(8, 2, 4), "stars.bin: not a format 1 catalogue"},
        {"bands", with(16, 181, 4), "stars.bin: not a format 1 catalogue"},
        {"NaN epoch", with(32, nan_bits, 8), "stars.bin: not a format 1 catalogue"},
        {"infinite epoch", with(32, inf_bits, 8), "stars.bin: not a format 1 catalogue"},
        {"star count past the file", with(24, good.size() / 16 + 1, 8), "stars.bin: star count does not match"},
        {"star count huge", with(24, ~0ull, 8), "stars.bin: star count does not match"},
        {"tile count", with(20, 41251, 4), "stars.bin: tile directory does not match"},
        {"tile count huge", with(20, 0xffffffffu, 4), "stars.bin: tile directory does not match"},
        {"extra byte", good + std::string(1, '\0'), "stars.bin: tile directory does not match"},
        {"star count below records", with(24, 1, 8), "stars.bin: tile directory does not match"},
        {"first entry", with(dir, 1, 4), "stars.bin: tile directory is corrupt"},
        {"decreasing", with(dir + 4 * 500, 3, 4), "stars.bin: tile directory is corrupt"},
        {"last one below", with(last, 1, 4), "stars.bin: tile directory is corrupt"},
        {"last one above", with(last, 3, 4), "stars.bin: tile directory is corrupt"},
    };
    for (const Case& c : cases) {
        test::TempDir folder;
        ASSERT_TRUE(render::write_bytes(folder.file("stars.bin"), c.bytes));
        EXPECT_EQ(open_error(folder.path), c.message) << c.name;
    }
    test::TempDir folder;
    // A missing file fails at open and an empty one at mapping; a folder path given with a
    // trailing slash must still name the file the same way.
    EXPECT_EQ(open_error(folder.path), "cannot open " + folder.file("stars.bin"));
    ASSERT_TRUE(render::write_bytes(folder.file("stars.bin"), ""));
    EXPECT_EQ(open_error(folder.path), "cannot map " + folder.file("stars.bin"));
    EXPECT_EQ(open_error(folder.path + "/"), "cannot map " + folder.file("stars.bin"));  // one separator
}

}  // namespace
}  // namespace vesquin
