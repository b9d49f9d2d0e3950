// The .ini number form and text, and the files that `finish` leaves for each outcome.
#include "app/result_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/render/fits_writer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/read_file.h"

namespace vesquin {
namespace {
using test::read_file;

bool exists(const std::string& path) { return std::filesystem::exists(path); }

TEST(ResultFiles, IniNumberForm) {
    const std::vector<std::pair<double, std::string>> cases = {
        {180.0, " 1.8000000000000000E+002"},
        {-2.5, "-2.5000000000000000E+000"},
        {0.0, " 0.0000000000000000E+000"},
        {-0.0, " 0.0000000000000000E+000"},
        {0.000244140625, " 2.4414062500000000E-004"},
        {1e100, " 1.0000000000000000E+100"},
        {1e-300, " 1.0000000000000000E-300"},
        {0.1, " 1.0000000000000001E-001"},
        {-1e-5, "-1.0000000000000001E-005"},
        {99999.99999999999999, " 1.0000000000000000E+005"},  // rounds up to the next exponent
        {NAN, " NAN"},
        {INFINITY, " INF"},
        {-INFINITY, "-INF"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(ini_number(value), text) << value;
}

CentreWcs mirrored_wcs() {
    // A 3-4-5 matrix with a negative determinant, in exact binary fractions.
    const double k = 1.0 / 16384.0;
    CentreWcs wcs;
    wcs.crpix1 = 2000.5;
    wcs.crpix2 = 1500.5;
    wcs.crval1 = 180.0;
    wcs.crval2 = -45.25;
    wcs.cd1_1 = 3 * k;
    wcs.cd1_2 = 4 * k;
    wcs.cd2_1 = 4 * k;
    wcs.cd2_2 = -3 * k;
    return wcs;
}

const std::string mirrored_wcs_lines =
    "CRPIX1= 2.0005000000000000E+003\r\n"
    "CRPIX2= 1.5005000000000000E+003\r\n"
    "CRVAL1= 1.8000000000000000E+002\r\n"
    "CRVAL2=-4.5250000000000000E+001\r\n"
    "CDELT1=-3.0517578125000000E-004\r\n"  // s = -1: the first column's length, negated
    "CDELT2= 3.0517578125000000E-004\r\n"
    "CROTA1=-1.2686989764584402E+002\r\n"  // atan2(-4k, -3k) from the negated first column
    "CROTA2=-1.2686989764584402E+002\r\n"
    "CD1_1= 1.8310546875000000E-004\r\n"
    "CD1_2= 2.4414062500000000E-004\r\n"
    "CD2_1= 2.4414062500000000E-004\r\n"
    "CD2_2=-1.8310546875000000E-004\r\n";

TEST(ResultFiles, IniTextOfASolvedRun) {
    const CentreWcs wcs = mirrored_wcs();
    EXPECT_EQ(ini_text(&wcs, "vesquin -f m31.fits", "", "ignored when solved"),
              "PLTSOLVD=T\r\n" + mirrored_wcs_lines + "CMDLINE=vesquin -f m31.fits\r\n");
    EXPECT_EQ(ini_text(&wcs, "cmd", "scale hint was off", ""),
              "PLTSOLVD=T\r\n" + mirrored_wcs_lines + "CMDLINE=cmd\r\nWARNING=scale hint was off\r\n");
}

TEST(ResultFiles, IniTextOfAFailedRun) {
    EXPECT_EQ(ini_text(nullptr, "cmd", "", "No solution found (5 quads tried). Time 1.00 s"),
              "PLTSOLVD=F\r\nCMDLINE=cmd\r\nERROR=No solution found (5 quads tried). Time 1.00 s\r\n");
    EXPECT_EQ(ini_text(nullptr, "cmd", "w", ""), "PLTSOLVD=F\r\nCMDLINE=cmd\r\nWARNING=w\r\n");
    // Line breaks inside a value would start a new key: they become blanks.
    EXPECT_EQ(ini_text(nullptr, "a\r\nb\nc", "x\ny", "e"), "PLTSOLVD=F\r\nCMDLINE=a  b c\r\nWARNING=x y\r\nERROR=e\r\n");
}

// The run state a ResultFiles refers to.
struct RunState {
    explicit RunState(const std::string& base) : output_base(base) {
        results.legacy = true;
        results.output_base = &output_base;
        results.log = &log;
        results.command_line = &command_line;
        results.warning = &warning;
    }
    std::string output_base;
    MessageLog log;
    std::string command_line = "vesquin -f x.fits";
    std::string warning;
    ResultFiles results;
};

TEST(ResultFiles, NativeRunWritesNothing) {
    test::TempDir dir;
    RunState run(dir.file("x"));
    run.results.legacy = false;
    run.results.write_log = true;
    EXPECT_EQ(run.results.finish(33, nullptr), 33);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

TEST(ResultFiles, FailedRunRemovesTheWcsAndReportsItsLastMessage) {
    test::TempDir dir;
    RunState run(dir.file("x"));
    run.results.write_log = true;
    ASSERT_TRUE(render::write_bytes(dir.file("x.wcs"), "an earlier solution"));
    ASSERT_TRUE(render::write_bytes(dir.file("x.ini"), "PLTSOLVD=T\r\n"));
    run.log.message("Binning 1x1: 250 stars detected\n");
    run.log.message("No solution found (%ld quads tried). Time %.2f s\n", 1234L, 2.5);
    EXPECT_EQ(run.results.finish(1, nullptr), 1);
    EXPECT_FALSE(exists(dir.file("x.wcs")));
    EXPECT_EQ(read_file(dir.file("x.ini")),
              "PLTSOLVD=F\r\nCMDLINE=vesquin -f x.fits\r\nERROR=No solution found (1234 quads tried). Time 2.50 s\r\n");
    EXPECT_EQ(read_file(dir.file("x.log")), run.log.text);
}

TEST(ResultFiles, ErrorLineIsTheLastMessageLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"first\nNo star database in /cat\n", "No star database in /cat"},
        {"a\r\nb\r\n\r\n", "b"},
        {"only line, no break", "only line, no break"},
        {"x\rcarriage", "carriage"},
        {"\n\n", ""},
        {"", ""},
    };
    test::TempDir dir;
    for (const auto& [text, line] : cases) {
        RunState run(dir.file("x"));
        run.log.text = text;
        EXPECT_EQ(run.results.finish(2, nullptr), 2);
        EXPECT_EQ(read_file(dir.file("x.ini")), ini_text(nullptr, run.command_line, "", line)) << text;
    }
}

TEST(ResultFiles, SolvedRunKeepsTheWcsAndWritesTheSolution) {
    test::TempDir dir;
    RunState run(dir.file("x"));
    run.warning = "the scale hint was off";
    ASSERT_TRUE(render::write_bytes(dir.file("x.wcs"), "this run's .wcs"));
    const CentreWcs wcs = mirrored_wcs();
    EXPECT_EQ(run.results.finish(0, &wcs), 0);
    EXPECT_EQ(read_file(dir.file("x.wcs")), "this run's .wcs");
    EXPECT_EQ(read_file(dir.file("x.ini")), ini_text(&wcs, run.command_line, run.warning, ""));
    EXPECT_FALSE(exists(dir.file("x.log")));  // no -log
}

TEST(ResultFiles, IniThatCannotBeWritten) {
    test::TempDir dir;
    const CentreWcs wcs = mirrored_wcs();
    {
        // A folder where the .ini should be: the write fails, the code 0 becomes 34, and the
        // .log written last ends with the message about it.
        RunState run(dir.file("x"));
        run.results.write_log = true;
        std::filesystem::create_directory(dir.file("x.ini"));
        run.log.message("Solved in 1.00 s\n");
        EXPECT_EQ(run.results.finish(0, &wcs), 34);
        const std::string log = read_file(dir.file("x.log"));
        EXPECT_EQ(log, "Solved in 1.00 s\nError writing " + dir.file("x") + ".ini\n");
        EXPECT_EQ(run.results.finish(1, nullptr), 1);  // any other code stays
    }
    {
        // The target name fits, its temporary name does not: an earlier .ini must not
        // survive a failed write, or PLTSOLVD=T would pass for this run's outcome.
        const std::string base = dir.file(std::string(251, 'n'));
        ASSERT_TRUE(render::write_bytes(base + ".ini", "PLTSOLVD=T\r\n"));
        RunState run(base);
        EXPECT_EQ(run.results.finish(0, &wcs), 34);
        EXPECT_FALSE(exists(base + ".ini"));
    }
    {
        // No folder at all: nothing is written, nothing crashes.
        RunState run(dir.file("missing/x"));
        run.results.write_log = true;
        EXPECT_EQ(run.results.finish(16, nullptr), 16);
        EXPECT_FALSE(exists(dir.file("missing")));
    }
}

}  // namespace
}  // namespace vesquin
