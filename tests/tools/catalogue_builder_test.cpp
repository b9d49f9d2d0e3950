/*
 * Runs the catalogue builder program end to end and checks four kinds of behaviour. Argument
 * errors exit 2 with a message and the usage line. Bad input lines exit 1 and leave an existing
 * catalogue untouched. Mapped, quoted CSV columns produce the expected magnitude keys and moved
 * positions. Gzip input, thread counts and rebuilds give byte-identical files. A last test builds
 * a sky region from the real star file when it is present.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "catalogue/catalogue.h"
#include "platform/files.h"
#include "tests/support/catalogue_fixture.h"
#include "tools/render/fits_writer.h"
#include "tests/support/programs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/read_file.h"

namespace vesquin {
namespace {
using test::read_file;

// Every test reaches the builder named by VESQUIN_CATALOGUE_EXE through this one wrapper.
int build(const std::vector<std::string>& args, std::string* errors = nullptr, std::string* output = nullptr) {
    return test::run_catalogue_builder(VESQUIN_CATALOGUE_EXE, args, errors, output);
}

TEST(CatalogueBuilder, UsageErrorsExitWithTwo) {
    test::TempDir dir;
    const std::string in = dir.file("in.csv"), out = dir.file("out");
    // The input holds one valid star line, so each case fails on its arguments alone.
    render::write_bytes(in, "ra,dec,pmra,pmdec,mag\n1,2,0,0,5\n");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{}, "--input is required"},
        {{"--input", in}, "--out is required"},
        {{"--input", in, "--out"}, "--out needs 1 value"},
        {{"--input", in, "--out", out, "--region", "10", "20"}, "--region needs 3 values"},
        {{"--input", in, "--out", out, "--region", "10", "95", "1"}, "DEC must lie within -90 ... 90"},
        {{"--input", in, "--out", out, "--region", "10", "0", "0"}, "RADIUS must be above 0"},
        {{"--input", in, "--out", out, "--epoch", "nan"}, "is not a finite number"},
        {{"--input", in, "--out", out, "--mag-limit", "9x"}, "is not a finite number"},
        {{"--input", in, "--out", out, "--threads", "two"}, "is not an integer"},
        {{"--input", in, "--out", out, "--columns", "colour=bv"}, "unknown field \"colour\""},
        {{"--input", in, "--out", out, "--columns", "mag"}, "is not FIELD=COLUMN"},
        {{"--input", in, "--out", out, "--bogus"}, "unknown argument \"--bogus\""},
    };
    // Each case must exit 2, name its own problem, and also print the usage line.
    for (const Case& c : cases) {
        std::string errors;
        EXPECT_EQ(build(c.args, &errors), 2) << c.message;
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_NE(errors.find("usage: vesquin-catalogue"), std::string::npos);
    }
    // None of the failing runs may create the output folder.
    EXPECT_FALSE(directory_exists(out));
    std::string help;
    // --help is not an error: it exits 0 and lists the options on standard output.
    EXPECT_EQ(build({"--help"}, nullptr, &help), 0);
    EXPECT_NE(help.find("--mag-limit"), std::string::npos);
}

TEST(CatalogueBuilder, BadLinesAreListedAndNothingIsWritten) {
    test::TempDir dir;
    const std::string out = dir.file("cat");
    // An older catalogue in the folder must survive a failed build untouched.
    ASSERT_EQ(std::system(("mkdir -p " + out).c_str()), 0);
    // Each case checks afterwards that these two marker texts are unchanged.
    render::write_bytes(out + "/stars.bin", "old stars");
    render::write_bytes(out + "/quads_1000_2000_v2.bin", "old quads");
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"bad values",
         "ra,dec,pmra,pmdec,mag\n10,20,1,2,5\nabc,20,0,0,5\n10,91,0,0,5\n10,20,40000,0,5\n10,20,0,0\n"
         "361,0,0,0,5\n10,20,0,0,inf\n",
         {"in.csv:3: \"abc\" is not a number (ra)", "in.csv:4: dec outside -90 ... 90",
          "in.csv:5: pmra beyond +-32767 mas/yr", "in.csv:6: 4 fields where the header has 5",
          "in.csv:7: ra outside 0 ... 360", "in.csv:8: \"inf\" is not a number (mag)",
          "in.csv: 6 bad lines; no catalogue written"}},
        {"missing column", "ra,dec,pmra,pm_dec,mag\n1,2,3,4,5\n", {"the header line has no column \"pmdec\""}},
        {"no header", "", {"in.csv: no header line"}},
        {"bad epoch", "ra,dec,pmra,pmdec,mag,ref_epoch\n1,2,3,4,5,20x16\n",
         {"in.csv:2: \"20x16\" is not a number (ref_epoch)"}},
    };
    for (const Case& c : cases) {
        render::write_bytes(dir.file("in.csv"), c.text);
        std::string errors;
        EXPECT_EQ(build({"--input", dir.file("in.csv"), "--out", out}, &errors), 1) << c.name;
        for (const std::string& m : c.messages) EXPECT_NE(errors.find(m), std::string::npos) << c.name << ": " << errors;
        // The old files must stay byte-for-byte equal, and the folder must hold exactly two
        // entries, so the failed build wrote nothing there.
        EXPECT_EQ(read_file(out + "/stars.bin"), "old stars") << c.name;
        EXPECT_EQ(read_file(out + "/quads_1000_2000_v2.bin"), "old quads") << c.name;
        std::vector<std::string> names;
        list_directory(out, names);
        EXPECT_EQ(names.size(), 2u) << c.name << ": a temporary file was left behind";
    }
    std::string errors;
    // A missing input file is a run failure (1), not a usage error (2).
    EXPECT_EQ(build({"--input", dir.file("missing.csv"), "--out", out}, &errors), 1);
    EXPECT_NE(errors.find("cannot open " + dir.file("missing.csv")), std::string::npos) << errors;
}

TEST(CatalogueBuilder, ReadsMappedColumnsQuotesEmptyMotionsAndLimits) {
    test::TempDir dir;
    // The text exercises a leading comment line, a quoted header, CRLF line ends, a quoted field
    // holding a comma, empty motions, a blank line, and a star at the range edges RA 360 and Dec
    // 90 with a negative magnitude.
    const std::string text =
        "# exported for a test\r\n"
        "\"source_id\",\"RAdeg\",\"DEdeg\",\"pmRA\",\"pmDE\",\"Gmag\",\"note\"\r\n"
        "\"1\",10.5,-20.25,12.4,-7.6,8.5,\"a, b\"\r\n"
        "\"2\",200.0,45.0,,,11.0,\"\"\r\n"
        "\r\n"
        "\"3\",360,90,0,0,-1.5,x\r\n";
    render::write_bytes(dir.file("in.csv"), text);
    // --columns maps each builder field to this file's header names. Unmapped columns such as
    // source_id and note are ignored.
    const std::vector<std::string> base = {"--input", dir.file("in.csv"), "--columns",
                                           "ra=RAdeg,dec=DEdeg,pmra=pmRA,pmdec=pmDE,mag=Gmag", "--epoch", "2016.0"};
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--out", dir.file("all"), "--no-quads"});
    std::string errors, output;
    ASSERT_EQ(build(args, &errors, &output), 0) << errors;
    // "3 of 3": the comment line and the blank line are not counted as stars.
    EXPECT_NE(output.find("stars: 3 of 3 read"), std::string::npos) << output;
    EXPECT_FALSE(file_exists(dir.file("all/quads_1000_2000_v2.bin")));
    const Catalogue c = open_catalogue(dir.file("all"), 2026.0);
    ASSERT_EQ(c.star_count, 3u);
    // A catalogue epoch of 2016.0 opened at 2026.0 gives the 10-year offset that moves the stars.
    EXPECT_DOUBLE_EQ(c.epoch_offset, 10.0);
    const auto all = c.cone_query(0, 0, 180 * 3600.0);
    ASSERT_EQ(all.size(), 3u);
    // Keys: (-1.5 + 5) * 1000 = 3500, 13500, 16000.
    EXPECT_EQ(c.mag(all[0]), 3500);
    EXPECT_EQ(c.mag(all[1]), 13500);
    EXPECT_EQ(c.mag(all[2]), 16000);
    const SkyPosition first = c.star_position(all[1]);  // moved by (12, -8) mas/yr over 10 years
    // 12.4 and -7.6 mas/yr end up as 12 and -8. Over 10 years that is 0.12" in RA and -0.08" in
    // Dec. The RA shift is divided by cos(dec) because pmra is an on-sky rate.
    EXPECT_NEAR(first.dec_deg, -20.25 - 0.08 / 3600, 1e-7);
    EXPECT_NEAR(first.ra_deg, 10.5 + 0.12 / 3600 / std::cos(first.dec_deg * M_PI / 180), 1e-7);
    const SkyPosition second = c.star_position(all[2]);  // empty motions count as 0
    EXPECT_NEAR(second.ra_deg, 200.0, 1e-7);
    EXPECT_NEAR(second.dec_deg, 45.0, 1e-7);
    // RA 360 and Dec 90 are accepted as the edges of their ranges.
    EXPECT_NEAR(c.star_position(all[0]).dec_deg, 90.0, 1e-7);

    args = base;
    // The magnitude limit 10 drops the 11.0 star. The 10-degree region around (15, -20) drops the
    // -1.5 star at the pole. Only the star at (10.5, -20.25) remains.
    args.insert(args.end(), {"--out", dir.file("bright"), "--mag-limit", "10", "--region", "15", "-20", "10"});
    ASSERT_EQ(build(args, &errors), 0) << errors;
    EXPECT_EQ(open_catalogue(dir.file("bright"), 2016.0).star_count, 1u);
}

TEST(CatalogueBuilder, GzipInputThreadsAndRebuildsGiveIdenticalFiles) {
    test::TempDir dir;
    test::write_random_sky_csv(dir.file("sky.csv"), 5, 4000, 300.0, -60.0, 8.0);
    ASSERT_EQ(std::system(("gzip -c " + dir.file("sky.csv") + " > " + dir.file("sky.csv.gz")).c_str()), 0);
    std::string errors;
    ASSERT_EQ(build({"--input", dir.file("sky.csv"), "--out", dir.file("a"), "--threads", "1"}, &errors), 0) << errors;
    ASSERT_EQ(build({"--input", dir.file("sky.csv.gz"), "--out", dir.file("b"), "--threads", "3"}, &errors), 0) << errors;
    // Equal stars.bin and quad files from plain input with 1 thread and gzip input with 3 threads
    // show that neither compression nor thread count changes the output. The size check keeps two
    // empty files from passing.
    for (const char* name : {"/stars.bin", "/quads_1000_2000_v2.bin"}) {
        const std::string a = read_file(dir.file("a") + name), b = read_file(dir.file("b") + name);
        EXPECT_GT(a.size(), 1000u) << name;
        EXPECT_TRUE(a == b) << name << " differs between plain/1 thread and gzip/3 threads";
    }
    // A build with --no-quads removes the quad file that would no longer match.
    std::string output;
    // Rebuilding folder a from the same input without quads must remove its earlier quad file and
    // say so.
    ASSERT_EQ(build({"--input", dir.file("sky.csv"), "--out", dir.file("a"), "--no-quads"}, &errors, &output), 0);
    EXPECT_FALSE(file_exists(dir.file("a/quads_1000_2000_v2.bin")));
    EXPECT_NE(output.find("removed the older quads_1000_2000_v2.bin"), std::string::npos) << output;

    // A gzip stream cut short is an error, not a shorter catalogue.
    const std::string gz = read_file(dir.file("sky.csv.gz"));
    // Only half the compressed bytes are kept, so the stream ends in the middle of its data.
    render::write_bytes(dir.file("cut.csv.gz"), gz.substr(0, gz.size() / 2));
    EXPECT_EQ(build({"--input", dir.file("cut.csv.gz"), "--out", dir.file("cut")}, &errors), 1);
    EXPECT_NE(errors.find("cut.csv.gz"), std::string::npos) << errors;
    // The failed build leaves no stars.bin in the new folder.
    EXPECT_FALSE(file_exists(dir.file("cut/stars.bin")));
}

TEST(CatalogueBuilder, BuildsARegionOfTheRealStarData) {
    // Skipped, with the given reason, when the real star file is absent.
    if (test::tycho2_file() == nullptr) GTEST_SKIP() << test::kTycho2Missing;
    test::TempDir dir;
    std::string errors, output;
    // The region is centred at RA 83.8, Dec -5.4 with a radius of 6 degrees.
    ASSERT_EQ(build({"--input", test::tycho2_file(), "--out", dir.file("orion"),
                     "--region", "83.8", "-5.4", "6"},
                    &errors, &output),
              0)
        << errors;
    const Catalogue c = open_catalogue(dir.file("orion"), 2000.0);
    EXPECT_GT(c.star_count, 1000u);  // about 45 stars per square degree
    // Quads are built by default, since --no-quads is not given.
    EXPECT_TRUE(c.has_quad_file(legacy_quad_class));
    EXPECT_GT(c.quads[legacy_quad_class].quad_count, 5000u);
    // Betelgeuse (88.79, 7.41) lies outside; the Orion nebula region is full.
    EXPECT_TRUE(c.cone_query(88.79, 7.41, 600).empty());
    EXPECT_GT(c.cone_query(83.82, -5.39, 3600).size(), 20u);
}

}  // namespace
}  // namespace vesquin
