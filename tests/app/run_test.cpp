// The program end to end: arguments, exit codes and what it prints, through the real executable.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/run_fixture.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

using test::line_count;
using test::read_file;
using test::vesquin;
using test::write_empty_catalogue;

// The usage text that argument errors end with. When it is the expected tail, the check below also
// requires exactly two lines on standard error, so one other line always comes before it.
const std::string kUsageLine =
    "usage: vesquin -f FILE|DIR [Torvane options]  |  vesquin (--fits FILE | --stars FILE --size NX NY) "
    "[--bin B] [--scale S] [--stars-out FILE] [--epoch YEAR]\n";

// n stars on a loose grid, one "x,y" line each.
std::string star_lines(int n) {
    // Lays stars out 20 to a row, 37 pixels apart in x and 41 in y. For example, i = 21 gives
    // "137,121". Lists of up to 20 stars therefore all sit on the row y = 80, which the expected
    // star list in the native run test relies on.
    std::string text;
    for (int i = 0; i < n; ++i)
        text += std::to_string(100 + 37 * (i % 20)) + "," + std::to_string(80 + 41 * (i / 20)) + "\n";
    return text;
}

// Each case must exit with 2, print nothing on standard output, and end standard error with
// err_tail. The folder that holds s.txt is also the working folder, so any stray output file would
// be caught by the final count.
TEST(Run, ArgumentErrorsGoToStandardErrorWithCode2) {
    test::TempDir dir;
    ASSERT_TRUE(render::write_bytes(dir.file("s.txt"), star_lines(10)));
    struct Case {
        std::vector<std::string> arguments;
        std::string err_tail;  // the end of standard error
    };
    const std::vector<Case> cases = {
        {{}, kUsageLine},
        {{"--fits", "a.fits", "--stars", dir.file("s.txt"), "--size", "9", "9"}, kUsageLine},
        {{"--stars", dir.file("s.txt")}, kUsageLine},
        {{"--stars", dir.file("s.txt"), "--size", "0", "100"}, kUsageLine},
        {{"--fits", "a.fits", "-update"}, kUsageLine},
        {{"--fits", "a.fits", "--bogus"}, "unknown argument --bogus\n"},
        {{"--stars", "s.txt", "--size", "100"}, "unknown argument --size\n"},
        {{"-f", "a.fits", "-s"}, "unknown argument -s\n"},
        {{"-f"}, "unknown argument -f\n"},
        {{"-f", "a.fits", "-extract2", "3"}, "-extract2 is not supported\n"},
        {{"--stars", dir.file("none.txt"), "--size", "10", "10"}, "cannot open " + dir.file("none.txt") + "\n"},
        {{"-f", dir.path, "-o", dir.file("out")}, "-o names one output: not usable with a folder\n"},
    };
    for (const Case& c : cases) {
        const test::ProgramResult r = vesquin(c.arguments, dir.path);
        // The last argument labels a failing case, since several cases share the same tail.
        const std::string name = c.arguments.empty() ? "(no arguments)" : c.arguments.back();
        EXPECT_EQ(r.exit_code, 2) << name;
        EXPECT_EQ(r.out, "") << name;
        // This is an ASSERT rather than an EXPECT because the substr below computes size() minus
        // the tail's size. A shorter standard error would wrap that unsigned difference.
        ASSERT_GE(r.err.size(), c.err_tail.size()) << name;
        EXPECT_EQ(r.err.substr(r.err.size() - c.err_tail.size()), c.err_tail) << name;
        // A usage case gives exactly two lines. Every other case must print its message as the
        // whole of standard error.
        if (c.err_tail == kUsageLine) EXPECT_EQ(line_count(r.err), 2u) << name;
        else EXPECT_EQ(r.err, c.err_tail) << name;
    }
    // Nothing was written beside the inputs.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
}

// Help and version print on standard output, with an empty standard error and code 0, even when
// other arguments come before or after them.
TEST(Run, HelpAndVersionPrintOnStandardOutputWithCode0) {
    test::TempDir dir;
    struct Case {
        std::vector<std::string> arguments;
        std::string out_start;
    };
    const Case cases[] = {
        {{"--help"}, "vesquin: astrometric plate solver"},
        {{"--fits", "a.fits", "--help"}, "vesquin: astrometric plate solver"},
        {{"--help", "--bogus"}, "vesquin: astrometric plate solver"},  // nothing after it is read
        {{"--version"}, "vesquin "},
        {{"-f", "a.fits", "--version"}, "vesquin "},
    };
    for (const Case& c : cases) {
        const test::ProgramResult r = vesquin(c.arguments, dir.path);
        EXPECT_EQ(r.exit_code, 0) << c.arguments.back();
        EXPECT_EQ(r.err, "") << c.arguments.back();
        // rfind with position 0 only matches at the start, so this is a prefix test on standard
        // output.
        EXPECT_EQ(r.out.rfind(c.out_start, 0), 0u) << r.out;
    }
    // This run passes no working folder, so only the help text itself is checked.
    const test::ProgramResult help = vesquin({"--help"});
    for (const char* part : {"--fits FILE", "--stars FILE", "-f FILE|DIR", "Exit codes:", "vesquin-catalogue"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    EXPECT_NE(help.out.find(kUsageLine), std::string::npos);
    const test::ProgramResult version = vesquin({"--version"});
    // The version output is a single line.
    EXPECT_EQ(line_count(version.out), 1u);
    // As a value of another option it is only a value; other spellings stay unknown.
    const test::ProgramResult value = vesquin({"--stars", "--help", "--size", "10", "10"}, dir.path);
    // Here the "--help" only fills the file slot of --stars. The run goes on to open a file by
    // that name, fails, and exits with code 2.
    EXPECT_EQ(value.exit_code, 2);
    EXPECT_EQ(value.err, "cannot open --help\n");
    // Only the exact spellings --help and --version are recognised. Single-dash and upper-case
    // forms are reported as unknown arguments.
    for (const char* other : {"-help", "--HELP", "-version", "-V"}) {
        const test::ProgramResult r = vesquin({other}, dir.path);
        EXPECT_EQ(r.exit_code, 2) << other;
        EXPECT_EQ(r.err, std::string("unknown argument ") + other + "\n");
        EXPECT_EQ(r.out, "");
    }
    // None of the runs above created anything in the working folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 0);
}

// Each case checks its exit code, an empty standard output, and one line on standard error that
// starts with err_start. Code 16 is expected for image errors, 32 for a missing catalogue and 33
// for a catalogue that cannot be read.
TEST(Run, NativeFailuresNameTheirReasonOnStandardError) {
    test::TempDir dir;
    test::TempDir no_catalogue;
    test::TempDir stars_only;
    // stars_only has a five-byte stars.bin and no quad file. Its cases still expect 32 with "No
    // quad index", so the missing quad file is reported before stars.bin is parsed.
    ASSERT_TRUE(render::write_bytes(stars_only.file("stars.bin"), "PSCAT"));
    ASSERT_TRUE(render::write_bytes(dir.file("s.txt"), star_lines(12)));
    // The file is one 2880-byte FITS block of 'x' characters, not a FITS header, so reading it
    // must fail with code 16.
    ASSERT_TRUE(render::write_bytes(dir.file("junk.fits"), std::string(2880, 'x')));
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        int code;
        std::string err_start;  // the one line on standard error starts so
    };
    const std::vector<Case> cases = {
        {"missing image", {"--fits", dir.file("none.fits"), "-d", no_catalogue.path}, 16,
         "Error reading image: cannot open " + dir.file("none.fits")},
        {"junk image", {"--fits", dir.file("junk.fits"), "-d", no_catalogue.path}, 16,
         "Error reading image: " + dir.file("junk.fits")},
        {"folder as image", {"--fits", dir.path, "-d", no_catalogue.path}, 16, "Error reading image: "},
        {"no stars.bin", {"--stars", dir.file("s.txt"), "--size", "800", "600", "-d", no_catalogue.path}, 32,
         "No star database in " + no_catalogue.path},
        {"no catalogue folder", {"--stars", dir.file("s.txt"), "--size", "800", "600", "-d", dir.file("nowhere")}, 32,
         "No star database in " + dir.file("nowhere")},
        {"no quad file", {"--stars", dir.file("s.txt"), "--size", "800", "600", "-d", stars_only.path}, 32,
         "No quad index ("},
        {"no quad file, --local", {"--stars", dir.file("s.txt"), "--size", "8", "6", "--local", "-d", stars_only.path}, 32,
         "No quad index ("},
        {"folder with a trailing slash", {"--stars", dir.file("s.txt"), "--size", "800", "600", "-d", stars_only.path + "/"}, 32,
         "No quad index ("},
    };
    // A quad file next to a corrupt stars.bin: the catalogue cannot be opened.
    test::TempDir corrupt;
    // The same broken stars.bin, now with a quad file beside it, gets past the quad file check and
    // fails as unreadable with code 33.
    ASSERT_TRUE(render::write_bytes(corrupt.file("stars.bin"), "PSCAT"));
    ASSERT_TRUE(render::write_bytes(corrupt.file("quads_1000_2000_v2.bin"), "PSQUAD"));
    std::vector<Case> all = cases;
    // Its err_start is empty, so only the code and the single line on standard error are checked,
    // not the message text.
    all.push_back({"corrupt catalogue", {"--stars", dir.file("s.txt"), "--size", "800", "600", "-d", corrupt.path}, 33,
                   ""});
    for (const Case& c : all) {
        // These runs get no working folder. Every path is absolute, coming from the temporary
        // folders.
        const test::ProgramResult r = vesquin(c.arguments);
        EXPECT_EQ(r.exit_code, c.code) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << c.name << ": " << r.err;
        EXPECT_EQ(line_count(r.err), 1u) << c.name << ": " << r.err;
    }
}

// Nine stars are too few whether the list is bare, starts with an "x,y" heading, or carries a
// third column. Each form exits with 2 and prints only "Not enough stars".
TEST(Run, TooFewStarsEndsWithCode2) {
    test::TempDir catalogue;
    write_empty_catalogue(catalogue.path);
    test::TempDir dir;
    ASSERT_TRUE(render::write_bytes(dir.file("nine.txt"), star_lines(9)));
    // A heading and a third column are read now; nine stars stay too few in any form.
    ASSERT_TRUE(render::write_bytes(dir.file("heading.txt"), "x,y\n" + star_lines(9)));
    // Nine lines with a third column of 0, the same count as the other two files.
    ASSERT_TRUE(render::write_bytes(dir.file("three.txt"), "1,2,0\n3,4,0\n5,6,0\n7,8,0\n9,10,0\n11,12,0\n13,14,0\n"
                                                         "15,16,0\n17,18,0\n"));
    for (const char* name : {"nine.txt", "heading.txt", "three.txt"}) {
        const test::ProgramResult r =
            vesquin({"--stars", dir.file(name), "--size", "1000", "800", "-d", catalogue.path});
        EXPECT_EQ(r.exit_code, 2) << name;
        EXPECT_EQ(r.out, "") << name;
        EXPECT_EQ(r.err, "Not enough stars\n") << name;
    }
}

// The catalogue is empty, so the search ends without a solution and the run exits with 1. Standard
// error stays empty, and the report and star list are still written.
TEST(Run, NativeRunPrintsOnlyTheReportAndWritesTheStarList) {
    test::TempDir catalogue;
    write_empty_catalogue(catalogue.path);
    test::TempDir dir;
    ASSERT_TRUE(render::write_bytes(dir.file("ten.txt"), star_lines(10)));
    const test::ProgramResult r = vesquin({"--stars", dir.file("ten.txt"), "--size", "50000", "50000", "--scale",
                                           "1.5", "--stars-out", dir.file("out.txt"), "--local", "--threads", "2",
                                           "-d", catalogue.path});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(line_count(r.out), 21u) << r.out;  // groups 1 to 3, then t_wall and t_verify
    // The report opens with the outcome, the star count, the image size from --size and a binning
    // of 1.
    EXPECT_EQ(r.out.rfind("ok=0\nstars=10\nnx=50000\nny=50000\nbin=1\n", 0), 0u) << r.out;
    // When stars come from a text list, the read and detect times are printed as 0.0000.
    EXPECT_NE(r.out.find("\nt_read=0.0000\nt_detect=0.0000\n"), std::string::npos) << r.out;

    // All 10 stars fall in the first row of star_lines, so y is always 80 and each line gains
    // ",0". For example, i = 3 gives "211,80,0".
    std::string expected;
    for (int i = 0; i < 10; ++i)
        expected += std::to_string(100 + 37 * i) + "," + std::to_string(80) + ",0\n";
    EXPECT_EQ(read_file(dir.file("out.txt")), expected);
}

// --stars-out points into a folder that does not exist. The run still ends with code 1 and the
// full 21-line report, so the failed list write does not change the outcome.
TEST(Run, UnwritableStarListIsNotAnError) {
    test::TempDir catalogue;
    write_empty_catalogue(catalogue.path);
    test::TempDir dir;
    ASSERT_TRUE(render::write_bytes(dir.file("ten.txt"), star_lines(10)));
    const test::ProgramResult r = vesquin({"--stars", dir.file("ten.txt"), "--size", "800", "600", "--stars-out",
                                           dir.file("no/such/out.txt"), "-d", catalogue.path});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(line_count(r.out), 21u);
}

// A failure thrown during the search is reported on standard error with code 33, and nothing
// reaches standard output.
TEST(Run, FailureDuringTheSearchEndsWith33) {
    // The quad file opens (its directory is read only by lookups), but its one bucket claims
    // records past the end: the first lookup raises, and the run ends as a database error.
    test::TempDir catalogue;
    ASSERT_TRUE(render::write_bytes(catalogue.file("stars.bin"), test::stars_bin_bytes({}, 2016.0)));
    test::TestQuadFile quads;
    quads.grid_size = 1;
    quads.cell_size = 1.0;
    quads.directory = {0, 5};
    ASSERT_TRUE(render::write_bytes(catalogue.file("quads_1000_2000_v2.bin"), test::quad_file_bytes(quads)));
    test::TempDir dir;
    ASSERT_TRUE(render::write_bytes(dir.file("s.txt"), star_lines(12)));
    const test::ProgramResult r = vesquin({"--stars", dir.file("s.txt"), "--size", "800", "600", "--stars-out",
                                           dir.file("out.txt"), "-d", catalogue.path});
    EXPECT_EQ(r.exit_code, 33);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error reading star database: quad file: bucket directory is corrupt\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.txt")));  // the run ended before the list
}

TEST(Run, UnusableScaleHintsSearchAsWithoutAHint) {
    test::TempDir catalogue;
    write_empty_catalogue(catalogue.path);
    test::TempDir dir;
    ASSERT_TRUE(render::write_bytes(dir.file("s.txt"), star_lines(14)));
    const std::vector<std::string> base = {"--stars", dir.file("s.txt"), "--size", "900", "700", "-d", catalogue.path};
    // The search counters (group 2) of a run without a hint.
    auto counters = [](const std::string& out) {
        // If "quads_tried=" were absent, find would return npos and substr would throw
        // std::out_of_range. A missing group 2 therefore fails the test instead of comparing empty
        // text.
        const std::size_t start = out.find("quads_tried=");
        return out.substr(start, out.find("t_read=") - start);
    };
    const test::ProgramResult blind = vesquin(base);
    ASSERT_EQ(blind.exit_code, 1);
    // Pins the blind sweep's guess count, so the comparisons below are made against a known
    // baseline.
    EXPECT_NE(counters(blind.out).find("guesses=44"), std::string::npos) << blind.out;
    // The values are too large, too small, not a number, negative and zero. Each must leave the
    // counters exactly as in the run without a hint.
    for (const char* scale : {"1e300", "1e-5", "100001", "nan", "-3", "0"}) {
        std::vector<std::string> arguments = base;
        arguments.insert(arguments.end(), {"--scale", scale});
        const test::ProgramResult r = vesquin(arguments);
        EXPECT_EQ(r.exit_code, 1) << scale;
        EXPECT_EQ(counters(r.out), counters(blind.out)) << scale;
    }
    // A usable hint adds the hinted search to the sweep's counters.
    std::vector<std::string> hinted = base;
    hinted.insert(hinted.end(), {"--scale", "8"});
    // A scale of 8 is accepted as a hint, so the counters must differ from the blind run.
    EXPECT_NE(counters(vesquin(hinted).out), counters(blind.out));
}

}  // namespace
}  // namespace vesquin
