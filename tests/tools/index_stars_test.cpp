// The stars of astrometry.net index files: files made by astrometry.net's own
// build-astrometry-index from tables written here (two series, a folder of healpix tiles,
// proper motions, another magnitude column), hand-made files of Debian's Tycho-2 layout
// with hostile sizes and truncation, and the Debian package file when installed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

#include "catalogue/catalogue.h"
#include "platform/files.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/fits_table.h"
#include "tools/render/fits_writer.h"
#include "tests/support/run_program.h"
#include "tests/support/sky_distance.h"
#include "tools/catalogue_builder/index_stars.h"
#include "tools/catalogue_builder/star_inputs.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

// What reading one index file gave.
struct IndexRead {
    std::vector<InputStar> stars;
    RowCounts counts;
    SkippedLines bad;
    IndexFileInfo info;
};

IndexRead read_index(const std::string& path, const ColumnMap& columns = {}, double epoch = 2000.0,
                     const std::function<void(double)>& progress = nullptr) {
    IndexRead r;
    const RowRules rules{epoch, {}};
    StarSink sink{rules, r.stars, {}, {}};
    r.info = read_index_stars(path, columns, sink, progress);
    r.counts = sink.counts;
    r.bad = sink.bad;
    return r;
}

// ---- Files in the layout of Debian's Tycho-2 file, made byte by byte to damage them.

struct TychoStar {
    double ra_deg, dec_deg;
    float mag;
};

// What a test file holds, with knobs to damage it.
struct TychoLayout {
    std::vector<TychoStar> stars;
    double scale = 2147483647.5;          // as in the Debian file: (2^32 - 1) / 2
    long long data_rows = -1;             // NAXIS2 of kdtree_data_stars (-1: the star count)
    int data_row_bytes = 12;
    int range_rows = 7;
    long long mag_rows = -1;              // NAXIS2 of the tag-along table (-1: the star count)
    bool with_mags = true;
    bool zero_vectors = false;            // every value 0: the corner (-1, -1, -1), not a unit vector
    bool big_endian = false;              // tree numbers big-endian, with the ENDIAN card saying so
};

std::string quoted(const std::string& s) { return "'" + s + "'"; }

void pad(std::string& bytes, char with) { bytes.append((2880 - bytes.size() % 2880) % 2880, with); }

// One binary-table extension of one column named `name`, with extra cards.
std::string table(const std::string& name, const std::string& form, long long row_bytes, long long rows,
                  std::string data, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> cards = {
        render::card("XTENSION", quoted("BINTABLE")), render::card("BITPIX", "8"), render::card("NAXIS", "2"),
        render::card("NAXIS1", std::to_string(row_bytes)), render::card("NAXIS2", std::to_string(rows)),
        render::card("PCOUNT", "0"), render::card("GCOUNT", "1"), render::card("TFIELDS", "1"),
        render::card("TTYPE1", quoted(name)), render::card("TFORM1", quoted(form))};
    cards.insert(cards.end(), extra.begin(), extra.end());
    std::string bytes = render::fits_header_from_cards(cards);
    pad(data, '\0');
    return bytes + data;
}

void put_number(std::string& out, std::uint64_t v, int bytes, bool big) {
    for (int k = 0; k < bytes; ++k) out += static_cast<char>(v >> (8 * (big ? bytes - 1 - k : k)) & 0xff);
}

std::string tycho_bytes(const TychoLayout& t) {
    const long long n = static_cast<long long>(t.stars.size());
    std::string data, range, mags;
    for (const TychoStar& s : t.stars) {
        const double ra = s.ra_deg * M_PI / 180, dec = s.dec_deg * M_PI / 180;
        const double v[3] = {std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)};
        for (double c : v)
            put_number(data, t.zero_vectors ? 0 : static_cast<std::uint32_t>(std::llround((c + 1.0) * t.scale)), 4,
                       t.big_endian);
        data.append(t.data_row_bytes - 12, '\0');
        std::uint32_t bits;
        std::memcpy(&bits, &s.mag, 4);
        put_number(mags, bits, 4, true);  // FITS columns are big-endian
    }
    const double range_values[7] = {-1, -1, -1, 1, 1, 1, t.scale};
    for (int k = 0; k < t.range_rows; ++k) {
        std::uint64_t bits;
        std::memcpy(&bits, &range_values[k % 7], 8);
        put_number(range, bits, 8, t.big_endian);
    }
    std::vector<std::string> primary = {render::card("SIMPLE", "T"), render::card("BITPIX", "8"), render::card("NAXIS", "0"),
                                        render::card("EXTEND", "T")};
    if (t.big_endian) primary.push_back(render::card("ENDIAN", quoted("01:02:03:04")));
    std::string bytes = render::fits_header_from_cards(primary);
    // Tables the reader must pass over, as in the real file.
    bytes += table("quads", "16A", 16, 1, std::string(16, '\x01'));
    bytes += table("kdtree_range_codes", "8A", 8, 1, std::string(8, '\x02'));
    bytes += table("kdtree_range_stars", "8A", 8, t.range_rows, range);
    bytes += table("kdtree_data_stars", std::to_string(t.data_row_bytes) + "A", t.data_row_bytes,
                   t.data_rows < 0 ? n : t.data_rows, data);
    bytes += table("sweep", "1B", 1, n, std::string(n, '\x03'));
    if (t.with_mags)
        bytes += table("MAG_VT", "1E", 4, t.mag_rows < 0 ? n : t.mag_rows, mags,
                       {render::card("AN_FILE", quoted("TAGALONG"))});
    return bytes;
}

const std::vector<TychoStar> kStars = {
    {0.0, 0.0, 5.5f},          {359.9999, -0.5, 7.25f}, {123.456789, 45.678912, 11.875f},
    {210.0, -89.95, 9.0f},     {17.5, 89.99, 0.137f},   {270.000001, -30.0, 12.5f},
};

TEST(IndexStars, TychoLayoutGivesPositionsAndMagnitudesOfEveryStarInOrder) {
    test::TempDir dir;
    for (const bool big : {false, true}) {
        TychoLayout layout;
        layout.stars = kStars;
        layout.big_endian = big;
        ASSERT_TRUE(render::write_bytes(dir.file("index.fits"), tycho_bytes(layout)));
        EXPECT_EQ(input_kind(dir.file("index.fits")), InputKind::index);
        double last_progress = 0.0;
        const IndexRead r = read_index(dir.file("index.fits"), {}, 2000.0, [&](double f) { last_progress = f; });
        ASSERT_EQ(r.stars.size(), kStars.size());
        EXPECT_EQ(last_progress, 1.0);
        EXPECT_EQ(r.info.mag_name, "MAG_VT");
        for (std::size_t i = 0; i < r.stars.size(); ++i) {
            const InputStar& s = r.stars[i];
            // One step of the stored integers is 1 / 2.1e9 of the axis: under 0.001 arcsec.
            EXPECT_LT(test::separation_deg(s.ra_deg, s.dec_deg, kStars[i].ra_deg, kStars[i].dec_deg) * 3600, 0.001)
                << i << (big ? " big-endian" : "");
            EXPECT_GE(s.ra_deg, 0.0);
            EXPECT_LT(s.ra_deg, 360.0);
            EXPECT_EQ(s.mag, static_cast<double>(kStars[i].mag)) << i;
            EXPECT_EQ(s.pm_ra, 0);
            EXPECT_EQ(s.pm_dec, 0);
        }
    }
}

TEST(IndexStars, HostileSizesAndDamageGiveClearErrors) {
    test::TempDir dir;
    const std::string path = dir.file("index.fits");
    struct Case {
        const char* name;
        void (*damage)(TychoLayout&);
        std::size_t cut_bytes;  // taken off the end of the file
        std::string message;
    };
    const Case cases[] = {
        {"rows beyond the file", [](TychoLayout& t) { t.data_rows = 1000000000000LL; }, 0, "do not fit the file"},
        {"truncated", [](TychoLayout&) {}, 2880, ""},
        {"truncated inside a header", [](TychoLayout&) {}, 2880 * 2 + 100, ""},
        {"no magnitudes", [](TychoLayout& t) { t.with_mags = false; }, 0, "no tag-along table"},
        {"magnitude rows differ", [](TychoLayout& t) { t.mag_rows = 5; }, 0, "tag-along table: 5 rows, not 6"},
        {"range rows", [](TychoLayout& t) { t.range_rows = 6; }, 0, "kdtree_range_stars: 6 rows, not 7"},
        {"row width", [](TychoLayout& t) { t.data_row_bytes = 16; }, 0, "rows of 16 bytes, not 12"},
        {"zero scale", [](TychoLayout& t) { t.scale = 0.0; }, 0, "scale above 0"},
        {"nan scale", [](TychoLayout& t) { t.scale = std::nan(""); }, 0, "scale above 0"},
        {"not unit vectors", [](TychoLayout& t) { t.zero_vectors = true; }, 0, "star 1: not a unit vector"},
        {"no stars", [](TychoLayout& t) { t.stars.clear(); }, 0, "no rows"},
    };
    for (const Case& c : cases) {
        TychoLayout layout;
        layout.stars = kStars;
        c.damage(layout);
        std::string bytes = tycho_bytes(layout);
        bytes.resize(bytes.size() - c.cut_bytes);
        ASSERT_TRUE(render::write_bytes(path, bytes));
        try {
            read_index(path);
            ADD_FAILURE() << c.name << ": read without error";
        } catch (const std::runtime_error& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind(path + ": ", 0), 0u) << c.name << ": " << text;
            EXPECT_NE(text.find(c.message), std::string::npos) << c.name << ": " << text;
        }
    }
    // A magnitude that is not a number is a star without one: skipped and counted (cfitsio
    // reads every IEEE special value as a null, infinities too).
    TychoLayout layout;
    layout.stars = kStars;
    layout.stars[2].mag = std::numeric_limits<float>::quiet_NaN();
    layout.stars[4].mag = std::numeric_limits<float>::infinity();
    ASSERT_TRUE(render::write_bytes(path, tycho_bytes(layout)));
    const IndexRead r = read_index(path);
    EXPECT_EQ(r.stars.size(), 4u);
    EXPECT_EQ(r.counts.missing, 2u);
    EXPECT_EQ(r.bad.count, 0u);
    // Only FITS files are read as index files; anything else is a text table.
    render::write_bytes(path, "SIMPLE  = T garbage");
    EXPECT_THROW(read_index(path), std::runtime_error);
    render::write_bytes(path, "ra,dec,pmra,pmdec,mag\n");
    EXPECT_EQ(input_kind(path), InputKind::text);
    EXPECT_THROW(input_kind(dir.file("missing")), std::runtime_error);
}

TEST(IndexStars, BuilderTellsTheKindByContentAndWritesNothingFromADamagedFile) {
    test::TempDir dir;
    TychoLayout layout;
    layout.stars = kStars;
    const std::string bytes = tycho_bytes(layout);
    // Named like a CSV list: the content decides.
    ASSERT_TRUE(render::write_bytes(dir.file("stars.csv"), bytes));
    std::string errors, output;
    ASSERT_EQ(test::run_catalogue_builder(VESQUIN_CATALOGUE_EXE,
                                          {"--input", dir.file("stars.csv"), "--out", dir.file("good"), "--no-quads"},
                                          &errors, &output),
              0)
        << errors;
    EXPECT_NE(output.find("stars: 6 of 6 read"), std::string::npos) << output;
    EXPECT_NE(output.find("astrometry.net index, magnitudes from MAG_VT"), std::string::npos) << output;

    ASSERT_TRUE(render::write_bytes(dir.file("cut.fits"), bytes.substr(0, bytes.size() - 2880)));
    EXPECT_EQ(test::run_catalogue_builder(VESQUIN_CATALOGUE_EXE,
                                          {"--input", dir.file("cut.fits"), "--out", dir.file("bad")}, &errors),
              1);
    EXPECT_NE(errors.find("vesquin-catalogue: " + dir.file("cut.fits") + ": "), std::string::npos) << errors;
    EXPECT_FALSE(directory_exists(dir.file("bad"))) << "a failed read must not create the folder";
}

// ---- Index files made by astrometry.net's build-astrometry-index.

const char* const kIndexBuilder = "/usr/bin/build-astrometry-index";

// A random sky of `count` stars, uniform on the sphere, with columns for each series.
struct TruthStar {
    double ra, dec, pmra, pmdec;
    float g, bp, j;
};

std::vector<TruthStar> random_sky(std::uint32_t seed, int count) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0), motion(-300.0, 300.0);
    std::vector<TruthStar> stars;
    for (int i = 0; i < count; ++i) {
        TruthStar s;
        s.ra = 360.0 * unit(rng);
        s.dec = std::asin(2.0 * unit(rng) - 1.0) * 180.0 / M_PI;
        s.pmra = motion(rng);
        s.pmdec = motion(rng);
        s.g = static_cast<float>(6.0 + 10.0 * unit(rng));
        s.bp = i % 9 == 4 ? std::numeric_limits<float>::quiet_NaN() : s.g + 0.5f;
        s.j = s.g - 1.25f;
        // Gaia gives no proper motion for some faint stars.
        if (i % 7 == 3) s.pmra = s.pmdec = std::numeric_limits<double>::quiet_NaN();
        stars.push_back(s);
    }
    return stars;
}

// The input table of build-astrometry-index: RA, DEC and the series' tag-along columns.
bool write_series_table(const std::string& path, const std::vector<TruthStar>& sky, int series) {
    std::vector<test::TableColumn> columns = {{"RA", "1D", {}, {}}, {"DEC", "1D", {}, {}}};
    if (series == 5200) {
        columns.push_back({"phot_g_mean_mag", "1E", {}, {}});
        columns.push_back({"phot_bp_mean_mag", "1E", {}, {}});
        columns.push_back({"pmra", "1D", {}, {}});
        columns.push_back({"pmdec", "1D", {}, {}});
        columns.push_back({"ref_epoch", "1D", {}, {}});
    } else {
        columns.push_back({"j_mag", "1E", {}, {}});
    }
    for (const TruthStar& s : sky) {
        columns[0].values.push_back(s.ra);
        columns[1].values.push_back(s.dec);
        if (series == 5200) {
            const double values[5] = {s.g, s.bp, s.pmra, s.pmdec, 2016.0};
            for (int k = 0; k < 5; ++k) columns[2 + k].values.push_back(values[k]);
        } else {
            columns[2].values.push_back(s.j);
        }
    }
    return test::write_fits_table(path, columns);
}

// Runs build-astrometry-index in memory with the largest quads (-P 19), which few stars
// suffice for, and up to 100 stars per uniformization cell so that every star is kept.
void make_index(const std::string& table, const std::string& index, int series, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"-i", table, "-o", index, "-P", "19", "-E", "-M", "-n", "100", "-S",
                                     series == 5200 ? "phot_g_mean_mag" : "j_mag", "-I", std::to_string(series + 19)};
    args.insert(args.end(), extra.begin(), extra.end());
    const test::ProgramResult r = test::run_program(kIndexBuilder, args);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
}

// The truth star at a read star's place (within 0.001 arcsec), or nullptr.
const TruthStar* truth_at(const std::vector<TruthStar>& sky, const InputStar& s) {
    for (const TruthStar& t : sky)
        if (test::separation_deg(s.ra_deg, s.dec_deg, t.ra, t.dec) * 3600 < 0.001) return &t;
    return nullptr;
}

TEST(IndexStars, ReadsIndexFilesOfTwoSeriesAsAstrometryNetWritesThem) {
    if (!file_exists(kIndexBuilder)) GTEST_SKIP() << kIndexBuilder << " is absent (package astrometry.net)";
    test::TempDir dir;
    const std::vector<TruthStar> sky = random_sky(11, 600);
    struct Case {
        const char* name;
        int series;
        ColumnMap columns;
        const char* mag_name;
        float TruthStar::*mag;
        std::size_t missing;  // stars without the magnitude
    };
    const Case cases[] = {
        {"2MASS-like 4200", 4200, {}, "j_mag", &TruthStar::j, 0},
        {"Gaia-like 5200", 5200, {}, "phot_g_mean_mag", &TruthStar::g, 0},
        {"5200 with --mag-column", 5200, {{"mag", "PHOT_BP_MEAN_MAG"}}, "phot_bp_mean_mag", &TruthStar::bp, 67},
    };
    for (const Case& c : cases) {
        const std::string table = dir.file("table.fits"), index = dir.file("index.fits");
        ASSERT_TRUE(write_series_table(table, sky, c.series));
        make_index(table, index, c.series, {});
        EXPECT_EQ(input_kind(index), InputKind::index);
        // At the table's own epoch nothing moves, so every star is compared as written.
        const IndexRead r = read_index(index, c.columns, 2016.0);
        EXPECT_EQ(r.info.series, c.series) << c.name;
        EXPECT_EQ(r.info.mag_name, c.mag_name) << c.name;
        EXPECT_EQ(r.stars.size() + r.counts.missing, sky.size()) << c.name;
        EXPECT_EQ(r.counts.missing, c.missing) << c.name;
        std::size_t found = 0;
        for (const InputStar& s : r.stars) {
            const TruthStar* t = truth_at(sky, s);
            if (t == nullptr) continue;
            ++found;
            EXPECT_EQ(s.mag, static_cast<double>(t->*c.mag)) << c.name;
            const bool moves = c.series == 5200 && !std::isnan(t->pmra);
            EXPECT_EQ(s.pm_ra, moves ? std::nearbyint(t->pmra) : 0) << c.name;
            EXPECT_EQ(s.pm_dec, moves ? std::nearbyint(t->pmdec) : 0) << c.name;
        }
        EXPECT_EQ(found, r.stars.size()) << c.name << ": stars read that were never written";
    }
    // The Gaia-like file at the catalogue epoch 2000.0: stars with a motion move from their
    // ref_epoch 2016.0 by 16 years of it, the others stay.
    const IndexRead moved = read_index(dir.file("index.fits"), {}, 2000.0);
    EXPECT_EQ(moved.counts.moved + moved.counts.unmoved, sky.size());
    EXPECT_EQ(moved.counts.unmoved, 86u);  // every seventh star
    double worst_miss = 0.0;
    for (const InputStar& s : moved.stars) {
        const TruthStar* best = nullptr;
        double best_arcsec = 1e9;
        for (const TruthStar& t : sky) {
            const double years = std::isnan(t.pmra) ? 0.0 : -16.0;
            const double dec = t.dec + (std::isnan(t.pmdec) ? 0.0 : t.pmdec) * years / 3.6e6;
            const double ra = t.ra + (std::isnan(t.pmra) ? 0.0 : t.pmra) * years / 3.6e6 / std::cos(dec * M_PI / 180);
            const double arcsec = test::separation_deg(s.ra_deg, s.dec_deg, ra, dec) * 3600;
            if (arcsec < best_arcsec) best_arcsec = arcsec, best = &t;
        }
        ASSERT_NE(best, nullptr);
        // The straight line in space and this linear step differ by far less than 1 mas
        // over 16 years at 300 mas/yr away from the poles; near them by more.
        if (std::abs(best->dec) < 60) worst_miss = std::max(worst_miss, best_arcsec);
    }
    EXPECT_LT(worst_miss, 0.001) << "arcsec";
}

TEST(IndexStars, FolderOfHealpixTilesGivesEachStarOnceAndARegionOfThem) {
    if (!file_exists(kIndexBuilder)) GTEST_SKIP() << kIndexBuilder << " is absent (package astrometry.net)";
    test::TempDir dir;
    const std::vector<TruthStar> sky = random_sky(12, 600);
    ASSERT_TRUE(write_series_table(dir.file("table.fits"), sky, 4200));
    std::filesystem::create_directories(dir.file("tiles"));
    // The twelve base healpixes, each tile with a margin of stars of its neighbours.
    for (int hp = 0; hp < 12; ++hp)
        make_index(dir.file("table.fits"), dir.file("tiles/index-4219-" + std::to_string(100 + hp).substr(1) + ".fits"),
                   4200, {"-H", std::to_string(hp), "-s", "1", "-m", "2"});
    render::write_bytes(dir.file("tiles/.hidden"), "not read");
    std::size_t in_files = 0;
    for (const std::string& file : input_files(dir.file("tiles"))) in_files += read_index(file).stars.size();
    ASSERT_GT(in_files, sky.size()) << "the tiles should overlap at their margins";

    std::string errors, output;
    ASSERT_EQ(test::run_catalogue_builder(VESQUIN_CATALOGUE_EXE,
                                          {"--input", dir.file("tiles"), "--out", dir.file("all"), "--no-quads"},
                                          &errors, &output),
              0)
        << errors;
    EXPECT_NE(output.find("tiles (12 files): astrometry.net index, series 4200, magnitudes from j_mag"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("inputs: " + std::to_string(in_files) + " stars, " + std::to_string(in_files - sky.size()) +
                          " later ones within 3\" of earlier ones dropped"),
              std::string::npos)
        << output;
    const Catalogue all = open_catalogue(dir.file("all"), 2000.0);
    EXPECT_EQ(all.star_count, sky.size());
    std::size_t found = 0;
    for (const TruthStar& t : sky) found += all.cone_query(t.ra, t.dec, 0.01).size() == 1;
    EXPECT_EQ(found, sky.size());

    // A region of the folder: exactly the stars within it.
    ASSERT_EQ(test::run_catalogue_builder(VESQUIN_CATALOGUE_EXE,
                                          {"--input", dir.file("tiles"), "--out", dir.file("region"), "--region",
                                           "100", "30", "40", "--no-quads"},
                                          &errors),
              0)
        << errors;
    std::size_t inside = 0;
    for (const TruthStar& t : sky) inside += test::separation_deg(t.ra, t.dec, 100, 30) <= 40;
    EXPECT_EQ(open_catalogue(dir.file("region"), 2000.0).star_count, inside);
}

// The package file itself, when astrometry-data-tycho2-07-littleendian is installed.
TEST(IndexStars, DebianTycho2FileWhenInstalled) {
    if (!file_exists(kDebianTycho2File))
        GTEST_SKIP() << kDebianTycho2File << " is absent (package astrometry-data-tycho2-07-littleendian)";
    const IndexRead r = read_index(kDebianTycho2File);
    ASSERT_EQ(r.stars.size(), 1871011u);
    EXPECT_EQ(r.info.series, 4100);
    EXPECT_EQ(r.info.mag_name, "MAG_VT");
    double brightest = 99, faintest = -99;
    for (const InputStar& s : r.stars) {
        brightest = std::min(brightest, s.mag);
        faintest = std::max(faintest, s.mag);
    }
    EXPECT_NEAR(brightest, 0.137, 0.001);  // alpha Centauri
    EXPECT_NEAR(faintest, 15.193, 0.001);
    // Rigel (slow-moving) at its J2000 place, 78.634467 -8.201639, with VT about 0.28.
    bool found = false;
    for (const InputStar& s : r.stars)
        found = found || (s.mag < 0.5 && test::separation_deg(s.ra_deg, s.dec_deg, 78.634467, -8.201639) * 3600 < 1.0);
    EXPECT_TRUE(found);
}

}  // namespace
}  // namespace vesquin
