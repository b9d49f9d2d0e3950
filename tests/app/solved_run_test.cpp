// Solved runs through the real program on a rendered sky: the full native report with the
// refit after binning and the star list written, and the summary of a legacy run.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/app/run_fixture.h"
#include "tests/support/rendered_field.h"
#include "tools/render/sky_simulator.h"

namespace vesquin {
namespace {

using test::line_count;
using test::read_file;
using test::vesquin;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The blank-separated numbers behind "key=" on a report line; -1 when the form is wrong.
int numbers_after(const std::string& line, const std::string& key) {
    if (line.rfind(key + "=", 0) != 0) return -1;
    const std::string rest = line.substr(key.size() + 1);
    int count = 0;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != ' ') return -1;
        std::size_t end = rest.find(' ', i + 1);
        if (end == std::string::npos) end = rest.size();
        if (end == i + 1) return -1;
        ++count;
        i = end - 1;
    }
    return count;
}

class SolvedRun : public test::RenderedField<1024, 768> {};

TEST_F(SolvedRun, NativeReportAfterARefitAtFactorTwo) {
    const test::ProgramResult r = vesquin({"--fits", image, "--bin", "2", "--scale", "8", "--epoch", "2026",
                                           "--stars-out", dir.file("stars.txt"), "-d", catalogue});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 37u) << r.out;
    const std::vector<std::string> keys = {
        "ok", "stars", "nx", "ny", "bin", "quads_tried", "hits", "scale_ok", "verified", "rejected",
        "best_rejected", "guesses", "t_read", "t_detect", "t_load", "t_prep", "t_search", "t_total", "t_refit",
        "ra", "dec", "scale", "rot", "parity", "matched", "rms", "kmatch", "nverify", "log10p", "guess",
        "ra0", "dec0", "norm", "cx", "cy", "t_wall", "t_verify"};
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(lines[i].rfind(keys[i] + "=", 0), 0u) << lines[i];
    EXPECT_EQ(lines[0], "ok=1");
    EXPECT_EQ(lines[4], "bin=2");
    EXPECT_NE(lines[18], "t_refit=0.0000");  // the refit ran
    EXPECT_EQ(numbers_after(lines[33], "cx"), 10) << lines[33];
    EXPECT_EQ(numbers_after(lines[34], "cy"), 10) << lines[34];

    // The star list holds the final (full-resolution) stars, one "x,y,blob" line each.
    const std::string stars = read_file(dir.file("stars.txt"));
    EXPECT_EQ("stars=" + std::to_string(line_count(stars)), lines[1]);
    for (const std::string& line : lines_of(stars)) {
        const std::string blob = line.substr(line.rfind(',') + 1);
        EXPECT_TRUE(blob == "0" || blob == "1") << line;
    }
}

TEST_F(SolvedRun, LegacySummaryEndsWithTheWarningOfAnInaccurateHint) {
    // -fov 40 % too large: the hinted search fails and the sweep solves with a warning.
    const double fov = pointing.height * pointing.scale_arcsec_px * 1.4 / 3600.0;
    const test::ProgramResult r =
        vesquin({"-f", image, "-fov", std::to_string(fov), "-progress", "-d", catalogue, "--epoch", "2026"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_GE(lines.size(), 5u);
    const std::size_t n = lines.size();
    EXPECT_EQ(lines[n - 5].rfind("Solution found: RA ", 0), 0u) << r.out;
    EXPECT_EQ(lines[n - 4].rfind("Fit: ", 0), 0u) << r.out;
    EXPECT_EQ(lines[n - 3].rfind("Solved in ", 0), 0u) << r.out;
    EXPECT_EQ(lines[n - 2].rfind("Quads tried ", 0), 0u) << r.out;
    EXPECT_EQ(lines[n - 1].rfind("Warning scale was inaccurate! Set FOV=", 0), 0u) << r.out;
    EXPECT_NE(lines[n - 5].find(", not mirrored"), std::string::npos) << lines[n - 5];
    EXPECT_EQ(read_file(dir.file("field.ini")).rfind("PLTSOLVD=T\r\n", 0), 0u);
    EXPECT_FALSE(read_file(dir.file("field.wcs")).empty());
}

}  // namespace
}  // namespace vesquin
