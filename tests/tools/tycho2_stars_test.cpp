// The Tycho-2 star table of Debian's astrometry.net index files: small files in the same
// layout written here, hostile sizes and truncation, and the package file when installed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>

#include "platform/files.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/fits_writer.h"
#include "tests/support/sky_distance.h"
#include "tools/catalogue_builder/star_inputs.h"
#include "tools/catalogue_builder/tycho2_stars.h"

namespace vesquin {
namespace {

// One star as the writer takes it: position in degrees and the magnitude that goes into MAG_VT.
struct TychoStar {
    double ra_deg, dec_deg;
    float mag;
};

// What a test file holds, with knobs to damage it.
struct TychoLayout {
    std::vector<TychoStar> stars;
    double scale = 2147483647.5;          // as in the Debian file: (2^32 - 1) / 2
    long long data_rows = -1;             // NAXIS2 of kdtree_data_stars (-1: the star count)
    // Three 4-byte integers take 12 bytes; any wider row is filled out with zero bytes after them.
    int data_row_bytes = 12;
    // Six box bounds plus the scale, each written as one 8-byte double per row.
    int range_rows = 7;
    long long mag_rows = -1;              // NAXIS2 of MAG_VT (-1: the star count)
    bool with_mags = true;
    bool zero_vectors = false;            // every value 0: the corner (-1, -1, -1), not a unit vector
};

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Fills up to the next 2880-byte block: a size of 100 gets 2780 bytes, and a size of 2880 gets
// none because of the outer modulo.
void pad(std::string& bytes, char with) { bytes.append((2880 - bytes.size() % 2880) % 2880, with); }

// One binary-table extension of one column named `name`.
std::string table(const std::string& name, const std::string& form, long long row_bytes, long long rows,
                  std::string data) {
    // The data is padded with zeros so that the next header starts on a block boundary.
    std::string bytes = test::fits_header_from_cards(
        {test::card("XTENSION", quoted("BINTABLE")), test::card("BITPIX", "8"), test::card("NAXIS", "2"),
         test::card("NAXIS1", std::to_string(row_bytes)), test::card("NAXIS2", std::to_string(rows)),
         test::card("PCOUNT", "0"), test::card("GCOUNT", "1"), test::card("TFIELDS", "1"),
         test::card("TTYPE1", quoted(name)), test::card("TFORM1", quoted(form))});
    pad(data, '\0');
    return bytes + data;
}

// Writes the low `bytes` bytes of v, least significant first: v = 0x0102 with 4 bytes gives 02 01
// 00 00.
void put_little(std::string& out, std::uint64_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) out += static_cast<char>(v >> (8 * k) & 0xff);
}

std::string tycho_bytes(const TychoLayout& t) {
    const long long n = static_cast<long long>(t.stars.size());
    std::string data, range, mags;
    for (const TychoStar& s : t.stars) {
        const double ra = s.ra_deg * M_PI / 180, dec = s.dec_deg * M_PI / 180;
        const double v[3] = {std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)};
        // Each component in [-1, 1] maps to [0, 2 * scale]; with the default scale, 1 gives
        // 4294967295 and -1 gives 0. With zero_vectors set, every component is 0, which the scale
        // turns back into -1.
        for (double c : v) put_little(data, t.zero_vectors ? 0 : static_cast<std::uint32_t>(std::llround((c + 1.0) * t.scale)), 4);
        data.append(t.data_row_bytes - 12, '\0');
        std::uint32_t bits;
        // The float's bits go out most significant byte first, unlike the little-endian vectors
        // and range values.
        std::memcpy(&bits, &s.mag, 4);
        for (int k = 3; k >= 0; --k) mags += static_cast<char>(bits >> (8 * k) & 0xff);  // big-endian
    }
    // Lower corner, upper corner, then the scale; k % 7 repeats these values when more than seven
    // rows are asked for.
    const double range_values[7] = {-1, -1, -1, 1, 1, 1, t.scale};
    for (int k = 0; k < t.range_rows; ++k) {
        std::uint64_t bits;
        std::memcpy(&bits, &range_values[k % 7], 8);
        put_little(range, bits, 8);
    }
    std::string bytes = test::fits_header_from_cards(
        {test::card("SIMPLE", "T"), test::card("BITPIX", "8"), test::card("NAXIS", "0"), test::card("EXTEND", "T")});
    // Tables the reader must pass over, as in the real file.
    bytes += table("quads", "16A", 16, 1, std::string(16, '\x01'));
    bytes += table("kdtree_range_codes", "8A", 8, 1, std::string(8, '\x02'));
    bytes += table("kdtree_range_stars", "8A", 8, t.range_rows, range);
    bytes += table("kdtree_data_stars", std::to_string(t.data_row_bytes) + "A", t.data_row_bytes,
                   t.data_rows < 0 ? n : t.data_rows, data);
    bytes += table("sweep", "1B", 1, n, std::string(n, '\x03'));
    // MAG_VT comes last, so cutting the final block removes its data.
    if (t.with_mags) bytes += table("MAG_VT", "1E", 4, t.mag_rows < 0 ? n : t.mag_rows, mags);
    return bytes;
}

// The positions include RA next to the 0/360 wrap, both poles and values that are not round;
// 0.137f cannot be stored exactly, so the test compares the widened float.
const std::vector<TychoStar> kStars = {
    {0.0, 0.0, 5.5f},          {359.9999, -0.5, 7.25f}, {123.456789, 45.678912, 11.875f},
    {210.0, -89.95, 9.0f},     {17.5, 89.99, 0.137f},   {270.000001, -30.0, 12.5f},
};

TEST(Tycho2Stars, ReadsPositionsAndMagnitudesOfEveryStarInOrder) {
    test::TempDir dir;
    TychoLayout layout;
    layout.stars = kStars;
    ASSERT_TRUE(test::write_bytes(dir.file("index.fits"), tycho_bytes(layout)));
    // The kind comes from the file's content, before any star is read.
    EXPECT_EQ(input_kind(dir.file("index.fits")), InputKind::tycho2);
    double last_progress = 0.0;
    const std::vector<InputStar> stars =
        read_tycho2_stars(dir.file("index.fits"), [&](double f) { last_progress = f; });
    ASSERT_EQ(stars.size(), kStars.size());
    // The callback's last report must be exactly 1.0 once every row is read.
    EXPECT_EQ(last_progress, 1.0);
    for (std::size_t i = 0; i < stars.size(); ++i) {
        // One step of the stored integers is 1 / 2.1e9 of the axis: under 0.001 arcsec.
        EXPECT_LT(test::separation_deg(stars[i].ra_deg, stars[i].dec_deg, kStars[i].ra_deg, kStars[i].dec_deg) * 3600,
                  0.001)
            << i;
        // An input of 359.9999 must still come back inside [0, 360), not as a negative or wrapped
        // value.
        EXPECT_GE(stars[i].ra_deg, 0.0);
        EXPECT_LT(stars[i].ra_deg, 360.0);
        // An exact match: the reader must give the float's own value widened to double.
        EXPECT_EQ(stars[i].mag, static_cast<double>(kStars[i].mag)) << i;
        // The table has no proper motions, so both come back as zero.
        EXPECT_EQ(stars[i].pm_ra, 0);
        EXPECT_EQ(stars[i].pm_dec, 0);
    }
}

TEST(Tycho2Stars, HostileSizesAndDamageGiveClearErrors) {
    test::TempDir dir;
    const std::string path = dir.file("index.fits");
    struct Case {
        const char* name;
        void (*damage)(TychoLayout&);
        std::size_t cut_bytes;  // taken off the end of the file
        std::string message;
    };
    // An empty message matches any text, since find of an empty string returns 0; those cases
    // check only the path prefix.
    const Case cases[] = {
        {"rows beyond the file", [](TychoLayout& t) { t.data_rows = 1000000000000LL; }, 0, "do not fit the file"},
        {"truncated", [](TychoLayout&) {}, 2880, ""},
        {"truncated inside a header", [](TychoLayout&) {}, 2880 * 2 + 100, ""},
        {"no magnitudes", [](TychoLayout& t) { t.with_mags = false; }, 0, "no table \"MAG_VT\""},
        {"magnitude rows differ", [](TychoLayout& t) { t.mag_rows = 5; }, 0, "table MAG_VT: 5 rows, not 6"},
        {"range rows", [](TychoLayout& t) { t.range_rows = 6; }, 0, "kdtree_range_stars: 6 rows, not 7"},
        {"row width", [](TychoLayout& t) { t.data_row_bytes = 16; }, 0, "rows of 16 bytes, not 12"},
        {"zero scale", [](TychoLayout& t) { t.scale = 0.0; }, 0, "scale above 0"},
        {"nan scale", [](TychoLayout& t) { t.scale = std::nan(""); }, 0, "scale above 0"},
        {"not unit vectors", [](TychoLayout& t) { t.zero_vectors = true; }, 0, "star 1: not a unit vector"},
        {"nan magnitude", [](TychoLayout& t) { t.stars[2].mag = std::numeric_limits<float>::quiet_NaN(); }, 0,
         "star 3: magnitude not a number"},
        {"no stars", [](TychoLayout& t) { t.stars.clear(); }, 0, "no rows"},
    };
    for (const Case& c : cases) {
        TychoLayout layout;
        layout.stars = kStars;
        c.damage(layout);
        std::string bytes = tycho_bytes(layout);
        // A cut of 0 leaves the file whole.
        bytes.resize(bytes.size() - c.cut_bytes);
        ASSERT_TRUE(test::write_bytes(path, bytes));
        try {
            // No progress callback is passed, so the reader must cope with an empty one.
            read_tycho2_stars(path, nullptr);
            ADD_FAILURE() << c.name << ": read without error";
        } catch (const std::runtime_error& e) {
            const std::string text = e.what();
            // rfind at position 0 returning 0 means the text begins with the path and ": ".
            EXPECT_EQ(text.rfind(path + ": ", 0), 0u) << c.name << ": " << text;
            EXPECT_NE(text.find(c.message), std::string::npos) << c.name << ": " << text;
        }
    }
    // Only FITS files are read as Tycho-2 tables; anything else is a CSV list.
    test::write_bytes(path, "SIMPLE  = T garbage");
    EXPECT_THROW(read_tycho2_stars(path, nullptr), std::runtime_error);
    test::write_bytes(path, "ra,dec,pmra,pmdec,mag\n");
    EXPECT_EQ(input_kind(path), InputKind::csv);
    // A missing path and a folder both throw, instead of falling back to CSV.
    EXPECT_THROW(input_kind(dir.file("missing")), std::runtime_error);
    EXPECT_THROW(input_kind(dir.path), std::runtime_error);
}

TEST(Tycho2Stars, BuilderTellsTheKindByContentAndWritesNothingFromADamagedFile) {
    test::TempDir dir;
    TychoLayout layout;
    layout.stars = kStars;
    const std::string bytes = tycho_bytes(layout);
    // Named like a CSV list: the content decides.
    ASSERT_TRUE(test::write_bytes(dir.file("stars.csv"), bytes));
    std::string errors, output;
    // The builder must exit with code 0 and report all six stars read.
    ASSERT_EQ(test::run_catalogue_builder(VESQUIN_CATALOGUE_EXE,
                                          {"--input", dir.file("stars.csv"), "--out", dir.file("good"), "--no-quads"},
                                          &errors, &output),
              0)
        << errors;
    EXPECT_NE(output.find("stars: 6 of 6 read"), std::string::npos) << output;

    ASSERT_TRUE(test::write_bytes(dir.file("cut.fits"), bytes.substr(0, bytes.size() - 2880)));
    // The cut file makes the builder exit with code 1 and name the file after the program's
    // prefix.
    EXPECT_EQ(test::run_catalogue_builder(VESQUIN_CATALOGUE_EXE,
                                          {"--input", dir.file("cut.fits"), "--out", dir.file("bad")}, &errors),
              1);
    EXPECT_NE(errors.find("vesquin-catalogue: " + dir.file("cut.fits") + ": "), std::string::npos) << errors;
    EXPECT_FALSE(directory_exists(dir.file("bad"))) << "a failed read must not create the folder";
}

// The package file itself, when astrometry-data-tycho2-07-littleendian is installed.
TEST(Tycho2Stars, DebianPackageFileWhenInstalled) {
    if (!file_exists(kDebianTycho2File))
        GTEST_SKIP() << kDebianTycho2File << " is absent (package astrometry-data-tycho2-07-littleendian)";
    const std::vector<InputStar> stars = read_tycho2_stars(kDebianTycho2File, nullptr);
    // The star count of the installed package file.
    ASSERT_EQ(stars.size(), 1871011u);
    double brightest = 99, faintest = -99;
    for (const InputStar& s : stars) {
        brightest = std::min(brightest, s.mag);
        faintest = std::max(faintest, s.mag);
    }
    EXPECT_NEAR(brightest, 0.137, 0.001);  // alpha Centauri
    EXPECT_NEAR(faintest, 15.193, 0.001);
    // Rigel (slow-moving) at its J2000 place, 78.634467 -8.201639, with VT about 0.28.
    bool found = false;
    for (const InputStar& s : stars)
        found = found || (s.mag < 0.5 && test::separation_deg(s.ra_deg, s.dec_deg, 78.634467, -8.201639) * 3600 < 1.0);
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace vesquin
