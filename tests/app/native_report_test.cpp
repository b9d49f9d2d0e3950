/*
 * Checks report_text, which turns ReportFacts (image size, bin factor, star count and timings) and
 * a Solution (search counters and, once solved, the fitted model) into key=value lines. An
 * unsolved run gives the 19 lines of kRunGroups followed by t_wall and t_verify. A solved run
 * inserts 16 model lines between those, for 37 lines in all. The expected strings fix each key's
 * rounding: most times to four decimals, best_rejected to two.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/report_keys.h"

namespace vesquin {
namespace {

// getline drops the final line feed without adding an empty entry, so the line counts of 21 and 37
// depend on this splitting.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

ReportFacts sample_facts() {
    ReportFacts facts;
    facts.stars = 1234;
    facts.width = 6000;
    facts.height = 4000;
    facts.bin = 2;
    facts.t_read = 0.01234;
    facts.t_detect = 0.5;
    facts.t_load = 0.25;
    facts.t_refit = 0.125;
    facts.t_wall = 1.23456;
    return facts;
}

Solution sample_counters() {
    Solution s;
    s.stats.quads_tried = 2147483647;  // int32 maximum prints whole through "%ld"
    s.stats.hits = 12;
    s.stats.scale_ok = 3;
    s.stats.verified = 2;
    s.stats.rejected = 1;
    // Rounds to two decimals in the report, giving best_rejected=7.46.
    s.stats.best_rejected = 7.456;
    s.stats.guesses = 44;
    s.stats.t_prep = 0.1;
    s.stats.t_search = 0.2;
    // Four decimals round 0.30006 up to 0.3001.
    s.stats.t_total = 0.30006;
    s.stats.t_verify = 0.25;
    return s;
}

const std::vector<std::string> kRunGroups = {
    "ok=0",          "stars=1234",     "nx=6000",       "ny=4000",          "bin=2",
    "quads_tried=2147483647", "hits=12", "scale_ok=3",  "verified=2",       "rejected=1",
    "best_rejected=7.46", "guesses=44", "t_read=0.0123", "t_detect=0.5000", "t_load=0.2500",
    "t_prep=0.1000", "t_search=0.2000", "t_total=0.3001", "t_refit=0.1250",
};

// Keys added after the specified ones, so that readers of the first lines keep working.
const std::vector<std::string> kAddedKeys = {"t_wall=1.2346", "t_verify=0.2500"};

TEST(NativeReport, UnsolvedRunPrintsTheFirstThreeGroupsThenTheAddedTimes) {
    const std::vector<std::string> lines = lines_of(report_text(sample_facts(), sample_counters()));
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 19), kRunGroups);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 19, lines.end()), kAddedKeys);
}

TEST(NativeReport, SolvedRunPrintsTheModelAfterThePointingAndTheAddedTimesLast) {
    Solution s = sample_counters();
    s.ok = true;
    s.ra = 10.684708;
    s.dec = -41.26875;
    s.scale = 1.5;
    s.rot = -12.345678;
    s.parity = -1;
    s.matched = 210;
    s.rms = 0.123456;
    s.kmatch = 300;
    s.nverify = 350;
    s.log10p = 120.555;
    // 0.3 × 1.2 × 1.2 = 0.432, which is printed to six places as 0.432000.
    s.guess = 0.3 * 1.2 * 1.2;
    s.ra0 = 10.5;
    s.dec0 = -41.25;
    s.norm = 3000;
    for (int i = 0; i < 10; ++i) {
        // Coefficient 2 is 1/3, so the cx line shows 17 significant digits (0.33333333333333331),
        // while whole values print without a decimal point.
        s.cx[i] = i == 2 ? 1.0 / 3.0 : i;
        s.cy[i] = -i;
    }
    const std::string text = report_text(sample_facts(), s);
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_EQ(lines.size(), 37u);
    EXPECT_EQ(lines[0], "ok=1");
    // Only the first line changes to ok=1; the other 18 run lines match the unsolved ones.
    EXPECT_TRUE(std::equal(kRunGroups.begin() + 1, kRunGroups.end(), lines.begin() + 1));
    // The model lines sit between the 19 run lines and the last two added times.
    const std::vector<std::string> tail(lines.begin() + 19, lines.end() - 2);
    const std::vector<std::string> expected = {
        "ra=10.68470800", "dec=-41.26875000", "scale=1.50000000", "rot=-12.34568", "parity=-1",
        "matched=210", "rms=0.12346", "kmatch=300", "nverify=350", "log10p=120.56", "guess=0.432000",
        "ra0=10.5", "dec0=-41.25", "norm=3000",
        "cx= 0 1 0.33333333333333331 3 4 5 6 7 8 9",
        "cy= 0 -1 -2 -3 -4 -5 -6 -7 -8 -9",
    };
    EXPECT_EQ(tail, expected);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()), kAddedKeys);
    EXPECT_EQ(text.back(), '\n');
}

TEST(NativeReport, StarListRunShowsZeroReadAndDetectTimes) {
    ReportFacts facts;
    facts.stars = 10;
    facts.width = 100;
    facts.height = 200;
    // A default Solution and facts without bin or times still print bin=1 and zero read and detect
    // times.
    const std::string text = report_text(facts, Solution{});
    EXPECT_NE(text.find("\nt_read=0.0000\nt_detect=0.0000\n"), std::string::npos);
    EXPECT_EQ(text.rfind("ok=0\nstars=10\nnx=100\nny=200\nbin=1\n", 0), 0u);
}

}  // namespace
}  // namespace vesquin
