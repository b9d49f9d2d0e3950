// Star tables as archives export them (Gaia-style CSV, ECSV comma- and space-delimited,
// gzip or not, FITS tables, folders of parts): the same stars from every shape, the move to
// the catalogue epoch where astropy puts it, another magnitude column, and damaged files
// refused with a clear message and nothing published.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include "catalogue/catalogue.h"
#include "platform/files.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/fits_table.h"
#include "tools/render/fits_writer.h"
#include "tests/support/sky_distance.h"
#include "tools/catalogue_builder/star_inputs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/read_file.h"

namespace vesquin {
namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// A row of a Gaia-style export.
struct TableStar {
    long long id;
    // `id` fills both source_id and the designation text. `g` is the magnitude read by default and
    // `bp` is the one picked through the column map. `epoch` is written as ref_epoch. NaN in any
    // field marks a missing value.
    double ra, dec, pmra, pmdec, g, bp, epoch;
};

// Stars with every kind of gap: no proper motion, no G (skipped), no BP, no position
// (skipped), at the wrap of ra, near a pole.
const std::vector<TableStar> kExport = {
    {101, 83.8221, -5.3911, 1.25, -0.75, 9.5, 10.1, 2016.0},
    {102, 84.0, -5.0, kNone, kNone, 14.25, 15.0, 2016.0},
    {103, 84.1, -5.1, 3.0, 4.0, kNone, kNone, 2016.0},
    {104, 359.9999, 0.5, -12.6, 7.4, 11.0, kNone, 2016.0},
    {105, kNone, kNone, kNone, kNone, 16.0, 16.5, 2016.0},
    {106, 201.5, -89.5, 250.4, -180.6, 8.0, 8.4, 2016.0},
};

// Formats a value for the text shapes. NaN becomes the caller's missing-value text. "%.17g" prints
// enough digits for the double to read back exactly, which is what lets the 1e-12 position checks
// compare values as written.
std::string number(double v, const std::string& missing) {
    if (std::isnan(v)) return missing;
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// csv leaves missing fields empty. csv_nan writes "null" or "NaN" and ends lines with CRLF.
// ecsv_comma declares a comma delimiter and writes null. ecsv_space uses the ECSV default space
// delimiter and writes a quoted empty string.
enum class Shape { csv, csv_nan, ecsv_comma, ecsv_space };

// The export as text of the shape: columns in an order of their own, names in mixed case,
// a text column with the delimiter inside quotes.
std::string export_text(const std::vector<TableStar>& stars, Shape shape) {
    const bool ecsv = shape == Shape::ecsv_comma || shape == Shape::ecsv_space;
    const std::string d = shape == Shape::ecsv_space ? " " : ",";
    const std::string eol = shape == Shape::csv_nan ? "\r\n" : "\n";
    std::string text;
    if (ecsv) {
        text += "# %ECSV 1.0\n# ---\n";
        // Only the comma shape needs a delimiter line, since ECSV takes a space when none is
        // declared.
        if (shape == Shape::ecsv_comma) text += "# delimiter: ','\n";
        // The datatype block describes only three of the nine columns, while the header line after
        // it names all nine.
        text += "# datatype:\n# - {name: source_id, datatype: int64}\n# - {name: designation, datatype: string}\n"
                "# - {name: ra, datatype: float64, unit: deg}\n# schema: astropy-2.0\n";
    }
    // The order differs from the TableStar fields, and DEC, Ra and PMRA differ in case from the
    // FITS names. The same stars can only come out if columns are matched by name without regard
    // to case.
    const char* names[] = {"source_id", "designation", "phot_bp_mean_mag", "DEC", "pmdec", "Ra",
                           "ref_epoch", "phot_g_mean_mag", "PMRA"};
    // A delimiter goes before every name except the first; row values at 297 are joined the same
    // way.
    for (int k = 0; k < 9; ++k) text += (k ? d : "") + names[k];
    text += eol;
    // `none` is computed once per row, so `gap` counts rows. In csv_nan the missing values of the
    // first row read "null", those of the second "NaN", and so on alternately.
    int gap = 0;
    for (const TableStar& s : stars) {
        // Missing values as each exporter writes them.
        const std::string none = shape == Shape::csv          ? ""
                                 : shape == Shape::csv_nan    ? (gap++ % 2 ? "NaN" : "null")
                                 : shape == Shape::ecsv_comma ? "null"
                                                              : "\"\"";
        // The designation is quoted and contains both a comma and spaces, so in every shape the
        // quotes must hide the delimiter. The values follow the order of `names`.
        const std::string values[] = {std::to_string(s.id), "\"Gaia DR3 " + std::to_string(s.id) + ", part\"",
                                      number(s.bp, none), number(s.dec, none), number(s.pmdec, none),
                                      number(s.ra, none), number(s.epoch, none), number(s.g, none),
                                      number(s.pmra, none)};
        for (int k = 0; k < 9; ++k) text += (k ? d : "") + values[k];
        text += eol;
    }
    return text;
}

// The formats are FITS TFORM codes: 1K is a 64-bit integer, 24A a 24-character string, 1D a double
// and 1E a single float. G and BP are therefore stored as float32, which is why magnitudes are
// compared to 1e-6 only.
bool write_export_fits(const std::string& path, const std::vector<TableStar>& stars) {
    std::vector<test::TableColumn> c = {{"source_id", "1K", {}, {}}, {"designation", "24A", {}, {}},
                                        {"ra", "1D", {}, {}},        {"dec", "1D", {}, {}},
                                        {"pmra", "1D", {}, {}},      {"pmdec", "1D", {}, {}},
                                        {"phot_g_mean_mag", "1E", {}, {}}, {"phot_bp_mean_mag", "1E", {}, {}},
                                        {"ref_epoch", "1D", {}, {}}};
    for (const TableStar& s : stars) {
        // The ids are small enough to pass through a double exactly.
        c[0].values.push_back(static_cast<double>(s.id));
        c[1].text.push_back("Gaia DR3 " + std::to_string(s.id));
        const double v[] = {s.ra, s.dec, s.pmra, s.pmdec, s.g, s.bp, s.epoch};
        // The order of `v` matches the columns from index 2 onwards.
        for (int k = 0; k < 7; ++k) c[2 + k].values.push_back(v[k]);
    }
    return test::write_fits_table(path, c);
}

// `gzip -f` replaces `path` with `path.gz`, overwriting any existing one. If the command fails,
// only this helper returns; the calling test goes on.
void gzip(const std::string& path) { ASSERT_EQ(std::system(("gzip -f " + path).c_str()), 0); }

// Reads the inputs as the builder does, at a catalogue epoch.
std::vector<InputStar> read_inputs(const std::vector<std::string>& paths, double epoch, InputsSummary& summary,
                                   const ColumnMap& columns = {}) {
    InputOptions options;
    options.columns = columns;
    // The catalogue epoch decides whether stars move: rows whose ref_epoch equals it stay where
    // they were written.
    options.rules.catalogue_epoch = epoch;
    // A local bar that lives only for this call.
    ProgressBar bar;
    return read_star_inputs(paths, options, bar, summary);
}

TEST(StarTables, EveryExportShapeGivesTheSameStars) {
    test::TempDir dir;
    struct Case {
        const char* name;
        InputKind kind;
        // A plain function pointer; each lambda below captures nothing, so it converts to one.
        void (*write)(const std::string& path);
    };
    const Case cases[] = {
        {"CSV", InputKind::text, [](const std::string& p) { render::write_bytes(p, export_text(kExport, Shape::csv)); }},
        {"CSV gzip, NaN and null, CRLF", InputKind::text,
         [](const std::string& p) {
             render::write_bytes(p, export_text(kExport, Shape::csv_nan));
             gzip(p);
             // The compressed file is renamed back to the plain name, so only its content can show
             // that it is gzip.
             std::filesystem::rename(p + ".gz", p);
         }},
        {"ECSV comma gzip", InputKind::text,
         [](const std::string& p) {
             render::write_bytes(p, export_text(kExport, Shape::ecsv_comma));
             gzip(p);
             std::filesystem::rename(p + ".gz", p);
         }},
        {"ECSV space", InputKind::text,
         [](const std::string& p) { render::write_bytes(p, export_text(kExport, Shape::ecsv_space)); }},
        {"FITS table", InputKind::fits_table, [](const std::string& p) { ASSERT_TRUE(write_export_fits(p, kExport)); }},
    };
    for (const Case& c : cases) {
        // One name for every shape: the content tells the kind.
        const std::string path = dir.file("export.dat");
        // Each case starts from no file, so no bytes of the previous shape can remain.
        std::filesystem::remove(path);
        c.write(path);
        EXPECT_EQ(input_kind(path), c.kind) << c.name;
        InputsSummary summary;
        // At the export's own epoch nothing moves: every value is compared as written.
        const std::vector<InputStar> stars = read_inputs({path}, 2016.0, summary);
        // The two skipped rows are 103, which has no G, and 105, which has no position.
        EXPECT_EQ(summary.rows.missing, 2u) << c.name << ": the stars without G or position";
        EXPECT_EQ(summary.rows.moved, 0u) << c.name;
        ASSERT_EQ(stars.size(), 4u) << c.name;
        // The kept stars come out in input order: 101, 102, 104, 106.
        const TableStar* expected[] = {&kExport[0], &kExport[1], &kExport[3], &kExport[5]};
        for (std::size_t i = 0; i < stars.size(); ++i) {
            const TableStar& e = *expected[i];
            EXPECT_NEAR(stars[i].ra_deg, e.ra, 1e-12) << c.name << " star " << e.id;
            EXPECT_NEAR(stars[i].dec_deg, e.dec, 1e-12) << c.name << " star " << e.id;
            // Motions are kept as whole mas/yr, and a missing motion becomes 0. For example, 1.25
            // gives 1, -0.75 gives -1, -12.6 gives -13 and -180.6 gives -181.
            EXPECT_EQ(stars[i].pm_ra, std::isnan(e.pmra) ? 0 : std::nearbyint(e.pmra)) << c.name << " " << e.id;
            EXPECT_EQ(stars[i].pm_dec, std::isnan(e.pmdec) ? 0 : std::nearbyint(e.pmdec)) << c.name << " " << e.id;
            EXPECT_NEAR(stars[i].mag, e.g, 1e-6) << c.name << " star " << e.id;  // float32 in FITS
        }
        // Another magnitude column by name, in any case: stars without it are skipped.
        InputsSummary bp;
        // The name is given in upper case, while the file spells it in lower case. Rows 103 and
        // 104 lack BP and 105 lacks a position, so 3 are skipped and 3 kept. The first kept is
        // 101, with 10.1.
        const std::vector<InputStar> blue = read_inputs({path}, 2016.0, bp, {{"mag", "PHOT_BP_MEAN_MAG"}});
        ASSERT_EQ(blue.size(), 3u) << c.name;
        EXPECT_NEAR(blue[0].mag, 10.1, 1e-6) << c.name;
        EXPECT_EQ(bp.rows.missing, 3u) << c.name;
    }
}

// Gaia-epoch stars moved to J2000.0. The truth is astropy's (5.2), for a star 10 pc away
// without radial motion:
//   SkyCoord(ra, dec, pm_ra_cosdec, pm_dec, distance=10 pc, radial_velocity=0,
//            obstime=Time(epoch, format='jyear')).apply_space_motion(Time(2000.0, format='jyear'))
struct MovedStar {
    double ra, dec, pmra, pmdec, epoch;                    // as exported
    double ra2000, dec2000, pmra2000, pmdec2000;           // astropy's
};
// Every row here has both motions and a magnitude, so all four are read and all four move.
const MovedStar kMoved[] = {
    {269.4520769, 4.6933649, -801.551, 10362.394, 2016.0,  // Barnard's star
     269.455651096105, 4.647309848157, -801.498, 10362.391},
    {10.0, 89.9, 3000.0, -2000.0, 2016.0,  // past the pole's side: the motion's directions turn
     1.674346315124, 89.907918448112, 3257.981, -1544.525},
    {359.9999, -30.0, 200.0, 50.0, 2016.0,  // across ra 0
     359.998873597223, -30.000222218241, 200.000, 49.998},
    {120.0, 45.0, 500.0, -300.0, 2015.5,  // a ref_epoch of its own
     119.996955443844, 45.001291626219, 500.011, -299.981},
};

TEST(StarTables, ProperMotionsMoveStarsToTheCatalogueEpochWhereAstropyPutsThem) {
    test::TempDir dir;
    // ref_epoch is a column, so each row carries its own epoch; the last row's 2015.5 is honoured
    // instead of a single file-wide epoch.
    std::string text = "ra,dec,pmra,pmdec,phot_g_mean_mag,ref_epoch\n";
    for (const MovedStar& m : kMoved)
        text += number(m.ra, "") + "," + number(m.dec, "") + "," + number(m.pmra, "") + "," + number(m.pmdec, "") +
                ",9.5," + number(m.epoch, "") + "\n";
    render::write_bytes(dir.file("gaia.csv"), text);
    InputsSummary summary;
    const std::vector<InputStar> stars = read_inputs({dir.file("gaia.csv")}, 2000.0, summary);
    ASSERT_EQ(stars.size(), 4u);
    EXPECT_EQ(summary.rows.moved, 4u);
    double worst_mas = 0.0;
    for (std::size_t i = 0; i < stars.size(); ++i) {
        const MovedStar& m = kMoved[i];
        // Degrees times 3.6e6 gives milliarcseconds.
        const double mas = test::separation_deg(stars[i].ra_deg, stars[i].dec_deg, m.ra2000, m.dec2000) * 3.6e6;
        worst_mas = std::max(worst_mas, mas);
        // Astropy's -801.498 is stored as -801, which is 0.498 off; the 0.6 tolerance covers such
        // rounding.
        EXPECT_NEAR(stars[i].pm_ra, m.pmra2000, 0.6) << i;  // rounded to whole mas/yr
        EXPECT_NEAR(stars[i].pm_dec, m.pmdec2000, 0.6) << i;
    }
    EXPECT_LT(worst_mas, 1.0) << "worst miss against astropy, mas";

    // Through the builder into stars.bin, and back at 2000.0 from the catalogue.
    std::string errors, output;
    ASSERT_EQ(test::run_catalogue_builder(VESQUIN_CATALOGUE_EXE,
                                          {"--input", dir.file("gaia.csv"), "--out", dir.file("cat"), "--no-quads"},
                                          &errors, &output),
              0)
        << errors;
    EXPECT_NE(output.find("epoch: 4 stars moved to 2000.0 by their proper motions, 0 without left at their own"),
              std::string::npos)
        << output;
    const Catalogue c = open_catalogue(dir.file("cat"), 2000.0);
    for (const MovedStar& m : kMoved) {
        // A 0.01-degree cone around astropy's place must find exactly one star, the moved one.
        const auto found = c.cone_query(m.ra2000, m.dec2000, 0.01);
        ASSERT_EQ(found.size(), 1u) << m.ra;
        const SkyPosition p = c.star_position(found[0]);
        // stars.bin keeps positions to 0.3 mas.
        EXPECT_LT(test::separation_deg(p.ra_deg, p.dec_deg, m.ra2000, m.dec2000) * 3.6e6, 1.0) << m.ra;
    }
    // A region is taken at the catalogue epoch: 4 arcsec around Barnard's star at 2000.0 holds
    // it although it was exported 166 arcsec away; around its 2016.0 place nothing is left.
    const std::string barnard2000[] = {"269.455651", "4.647310"}, barnard2016[] = {"269.4520769", "4.6933649"};
    // The loop runs over the two arrays, and comparing the pointer at 453 tells which centre is in
    // use. A radius of 0.0011 degrees is 3.96 arcsec.
    for (const auto* centre : {barnard2000, barnard2016}) {
        ASSERT_EQ(test::run_catalogue_builder(VESQUIN_CATALOGUE_EXE,
                                              {"--input", dir.file("gaia.csv"), "--out", dir.file("region"),
                                               "--region", centre[0], centre[1], "0.0011", "--no-quads"},
                                              &errors, &output),
                  0)
            << errors;
        EXPECT_NE(output.find(centre == barnard2000 ? "stars: 1 of 4 read" : "stars: 0 of 4 read"), std::string::npos)
            << output;
    }
}

TEST(StarTables, FolderOfExportPartsIsOneInputInNameOrder) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.file("export"));
    // Three parts of one export in three shapes; a close pair (1 arcsec) split across two
    // parts is two stars of one catalogue and both are kept.
    std::vector<TableStar> a = {kExport[0], kExport[1]}, b = {kExport[3]}, c = {kExport[5]};
    // Star 201 is 1/3600 degree further in ra than 101 at the same dec.
    b.push_back({201, kExport[0].ra + 1.0 / 3600, kExport[0].dec, kNone, kNone, 12.0, 12.0, 2016.0});
    // The part numbers in the names set the reading order: part-1 CSV, part-2 FITS, part-3 ECSV.
    // The files are written in a different order from that.
    ASSERT_TRUE(write_export_fits(dir.file("export/part-2.fits"), b));
    render::write_bytes(dir.file("export/part-1.csv"), export_text(a, Shape::csv));
    render::write_bytes(dir.file("export/part-3.ecsv"), export_text(c, Shape::ecsv_space));
    // This file holds no table at all, so the build could not succeed if it were read.
    render::write_bytes(dir.file("export/.part-0.csv"), "hidden files are not read");
    // An empty subfolder sits beside the parts, and the builds below still succeed with it there.
    std::filesystem::create_directories(dir.file("export/sub"));
    std::string errors, output;
    // --epoch 2016 matches every row's ref_epoch.
    const std::vector<std::string> args = {"--input", dir.file("export"), "--epoch", "2016", "--no-quads"};
    std::vector<std::string> first = args, second = args;
    first.insert(first.end(), {"--out", dir.file("one")});
    second.insert(second.end(), {"--out", dir.file("two"), "--threads", "3"});
    ASSERT_EQ(test::run_catalogue_builder(VESQUIN_CATALOGUE_EXE, first, &errors, &output), 0) << errors;
    EXPECT_NE(output.find("export (3 files): text table and FITS table, magnitudes from phot_g_mean_mag"),
              std::string::npos)
        << output;
    // The five stars are 101, 102, 104, 201 and 106; 103 and 105 are skipped.
    EXPECT_NE(output.find("stars: 5 of 5 read"), std::string::npos) << output;
    EXPECT_EQ(output.find("later ones within"), std::string::npos) << "no duplicates looked for within a folder";
    ASSERT_EQ(test::run_catalogue_builder(VESQUIN_CATALOGUE_EXE, second, &errors), 0) << errors;
    std::ifstream one(dir.file("one/stars.bin"), std::ios::binary), two(dir.file("two/stars.bin"), std::ios::binary);
    // The byte-for-byte comparison shows that three threads give the same stars.bin as the default
    // run.
    EXPECT_TRUE(std::equal(std::istreambuf_iterator<char>(one), {}, std::istreambuf_iterator<char>(two)));

    // A region of the folder: the Orion stars only.
    ASSERT_EQ(test::run_catalogue_builder(VESQUIN_CATALOGUE_EXE,
                                          {"--input", dir.file("export"), "--out", dir.file("orion"), "--region", "84",
                                           "-5", "1", "--no-quads"},
                                          &errors),
              0)
        << errors;
    // One degree around (84, -5) holds 101, 102 and 201; 104 and 106 lie far outside.
    EXPECT_EQ(open_catalogue(dir.file("orion"), 2016.0).star_count, 3u);
}
using test::read_file;

TEST(StarTables, DamagedFilesFailClearlyAndPublishNothing) {
    test::TempDir dir;
    const std::string out = dir.file("cat");
    // An earlier catalogue in the folder must survive every failed build untouched.
    std::filesystem::create_directories(out);
    render::write_bytes(out + "/stars.bin", "old stars");
    render::write_bytes(out + "/quads_1000_2000_v2.bin", "old quads");
    ASSERT_TRUE(write_export_fits(dir.file("good.fits"), kExport));
    // The good FITS bytes are kept so that truncated copies can be cut from them.
    const std::string fits = read_file(dir.file("good.fits"));
    render::write_bytes(dir.file("good.ecsv"), export_text(kExport, Shape::ecsv_comma));
    gzip(dir.file("good.ecsv"));
    const std::string ecsv_gz = read_file(dir.file("good.ecsv.gz"));
    // Here ra is a 10-character text column with one row, which makes it a bad table.
    ASSERT_TRUE(test::write_fits_table(dir.file("text.fits"), {{"ra", "10A", {}, {"10.5"}}, {"dec", "1D", {1.0}, {}},
                                                               {"pmra", "1D", {0.0}, {}}, {"pmdec", "1D", {0.0}, {}},
                                                               {"mag", "1E", {9.0}, {}}}));
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
    };
    const Case cases[] = {
        {"FITS table cut in its data", fits.substr(0, fits.size() - 2880), "do not fit the file"},
        {"FITS table cut in its header", fits.substr(0, 2880 + 1000), "1000 bytes after its last complete part"},
        {"FITS header alone", fits.substr(0, 2880), "no table with a column \"ra\""},
        {"ECSV gzip cut short", ecsv_gz.substr(0, ecsv_gz.size() / 2), "compressed data end early"},
        {"ECSV without the magnitude", "# %ECSV 1.0\n# delimiter: ','\nra,dec,pmra,pmdec,vmag\n1,2,3,4,5\n",
         "no magnitude column (mag, phot_g_mean_mag); name one with --mag-column"},
        {"ECSV with a bad value", "# %ECSV 1.0\nra dec pmra pmdec mag\n1 2 3 4 5\n1 2 3 4 5x\n",
         "in:4: \"5x\" is not a number (mag)"},
        {"FITS table with ra as text", read_file(dir.file("text.fits")), "column ra is not a column of one number per row"},
        {"proper motion too fast", "ra,dec,pmra,pmdec,mag\n1,2,40000,4,5\n", "pmra beyond +-32767 mas/yr"},
    };
    for (const Case& c : cases) {
        // Every case writes to the same path, and each message must name that path.
        const std::string path = dir.file("in");
        render::write_bytes(path, c.bytes);
        std::string errors;
        EXPECT_EQ(test::run_catalogue_builder(VESQUIN_CATALOGUE_EXE, {"--input", path, "--out", out}, &errors), 1)
            << c.name;
        EXPECT_NE(errors.find("vesquin-catalogue: "), std::string::npos) << c.name << ": " << errors;
        EXPECT_NE(errors.find(path), std::string::npos) << c.name << ": the message names the file: " << errors;
        EXPECT_NE(errors.find(c.message), std::string::npos) << c.name << ": " << errors;
        EXPECT_EQ(read_file(out + "/stars.bin"), "old stars") << c.name;
        EXPECT_EQ(read_file(out + "/quads_1000_2000_v2.bin"), "old quads") << c.name;
        std::vector<std::string> names;
        list_directory(out, names);
        // Only the two old files may be listed; any temporary file left behind would raise the
        // count.
        EXPECT_EQ(names.size(), 2u) << c.name << ": a temporary file was left behind";
    }
    // A damaged part fails the whole folder, after the good parts were read.
    std::filesystem::create_directories(dir.file("parts"));
    render::write_bytes(dir.file("parts/a.fits"), fits);
    // The second part loses its last 2880-byte block, so the error must name b.fits while the old
    // catalogue stays as it was.
    render::write_bytes(dir.file("parts/b.fits"), fits.substr(0, fits.size() - 2880));
    std::string errors;
    EXPECT_EQ(test::run_catalogue_builder(VESQUIN_CATALOGUE_EXE, {"--input", dir.file("parts"), "--out", out}, &errors),
              1);
    EXPECT_NE(errors.find(dir.file("parts/b.fits") + ": "), std::string::npos) << errors;
    EXPECT_EQ(read_file(out + "/stars.bin"), "old stars");
    // An empty folder is no star list.
    std::filesystem::create_directories(dir.file("empty"));
    // A folder with no files counts as a failed input, and the build fails on it.
    EXPECT_EQ(test::run_catalogue_builder(VESQUIN_CATALOGUE_EXE, {"--input", dir.file("empty"), "--out", out}, &errors),
              1);
    EXPECT_NE(errors.find("empty: a folder without files"), std::string::npos) << errors;
}

}  // namespace
}  // namespace vesquin
