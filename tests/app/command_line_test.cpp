/*
 * Tests the command-line parser, its two number readers, the completeness check and the usage
 * text. The helpers `parse` and `parsed` put a program name in front of the words and hand the
 * parser an argv whose pointers borrow from the caller's strings. Parsing fills a `RunOptions`
 * passed by reference and returns error text, which is empty on success. The thread count is the
 * exception: it goes to the shared `thread_count` from `base/parallel.h`, not into the options, so
 * a test that sets it leaves it set for every later test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "base/parallel.h"

namespace vesquin {
namespace {

// Parses the words behind a program name; returns the error text (empty on success).
std::string parse(const std::vector<std::string>& words, RunOptions& options) {
    // argv[0] is the program name, so the parser sees the first word at index 1; the `c_str`
    // pointers stay valid only while `words` is alive and unchanged.
    std::vector<const char*> argv{"vesquin"};
    for (const std::string& word : words) argv.push_back(word.c_str());
    // argc counts the program name, so two words give argc 3.
    return parse_command_line(static_cast<int>(argv.size()), argv.data(), options);
}

// A parse error fails the test without stopping it; the options set so far are still returned.
RunOptions parsed(const std::vector<std::string>& words) {
    RunOptions options;
    const std::string error = parse(words, options);
    EXPECT_EQ(error, "") << words.front();
    return options;
}

// NaN in `ra_hours` and `spd` marks a value that no option gave.
TEST(CommandLine, DefaultsAreThoseOfAnEmptyLine) {
    const RunOptions o = parsed({});
    EXPECT_EQ(o.bin, 1);
    EXPECT_EQ(o.scale_hint, 0.0);
    EXPECT_EQ(o.epoch, 2026.0);
    EXPECT_EQ(o.radius, 180.0);
    EXPECT_TRUE(std::isnan(o.ra_hours));
    EXPECT_TRUE(std::isnan(o.spd));
    EXPECT_EQ(o.downsample, 0);
    // `legacy()` is derived from what was parsed: false here, true in the next test once
    // single-dash options are given.
    EXPECT_FALSE(o.local || o.sip || o.log || o.progress || o.update || o.legacy());
}

// Covers both option families in one line: double-dash options, where `--size` takes two values,
// and single-dash options, including flags without a value.
TEST(CommandLine, EveryOptionSetsItsField) {
    const RunOptions o = parsed({"--fits", "a.fits", "--stars", "s.txt", "--size", "640", "480", "--bin", "3",
                                 "--scale", "1.5", "--stars-out", "o.txt", "--epoch", "2000.5", "--local", "-f",
                                 "m31.fits", "-r", "10", "-fov", "1.2", "-ra", "5.5", "-spd", "112.3", "-z", "2",
                                 "-d", "/cat", "-o", "base", "-sip", "-log", "-progress", "-update"});
    EXPECT_EQ(o.fits_path, "a.fits");
    EXPECT_EQ(o.stars_path, "s.txt");
    EXPECT_EQ(o.nx, 640);
    EXPECT_EQ(o.ny, 480);
    EXPECT_EQ(o.bin, 3);
    EXPECT_EQ(o.scale_hint, 1.5);
    EXPECT_EQ(o.stars_out_path, "o.txt");
    EXPECT_EQ(o.epoch, 2000.5);
    EXPECT_TRUE(o.local);
    EXPECT_EQ(o.file, "m31.fits");
    EXPECT_EQ(o.radius, 10.0);
    EXPECT_EQ(o.fov, 1.2);
    EXPECT_EQ(o.ra_hours, 5.5);
    EXPECT_EQ(o.spd, 112.3);
    EXPECT_EQ(o.downsample, 2);
    EXPECT_EQ(o.catalogue_dir, "/cat");
    EXPECT_EQ(o.output_base, "base");
    EXPECT_TRUE(o.sip && o.log && o.progress && o.update && o.legacy());
}

TEST(CommandLine, ValuesAreTakenWhateverTheyLookLike) {
    // An option's value is the next argument even when it looks like an option.
    const RunOptions o = parsed({"-o", "-f", "--stars-out", "--local"});
    EXPECT_EQ(o.output_base, "-f");
    EXPECT_EQ(o.stars_out_path, "--local");
    // `--local` was eaten as the value of `--stars-out`, so the flag itself stays off.
    EXPECT_FALSE(o.local);
    EXPECT_TRUE(o.file.empty());
}

// A later copy of an option replaces the earlier one rather than adding to it.
TEST(CommandLine, LaterOccurrenceOverridesAndValuesAreClamped) {
    EXPECT_EQ(parsed({"--bin", "2", "--bin", "3"}).bin, 3);
    // `--bin` is raised to at least 1, so 0 and -7 both become 1.
    EXPECT_EQ(parsed({"--bin", "0"}).bin, 1);
    EXPECT_EQ(parsed({"--bin", "-7"}).bin, 1);
    EXPECT_EQ(parsed({"-f", "a", "-f", "b"}).file, "b");
    // `--threads` writes the global `thread_count`, with negatives raised to 0; the value stays
    // after the test.
    parsed({"--threads", "3"});
    EXPECT_EQ(thread_count, 3);
    parsed({"--threads", "-4"});
    EXPECT_EQ(thread_count, 0);
    parsed({"--threads", "0"});
    EXPECT_EQ(thread_count, 0);
}

// Each of these options is consumed together with its value and changes nothing, so the result
// matches a default-built `RunOptions`.
TEST(CommandLine, InertOptionsAreAcceptedWithTheirValues) {
    const RunOptions o = parsed({"-wcs", "-check", "-s", "50", "-t", "0.01", "-m", "1.5", "-D", "x", "-speed", "auto"});
    const RunOptions d;
    EXPECT_EQ(o.file, d.file);
    EXPECT_EQ(o.scale_hint, d.scale_hint);
    EXPECT_EQ(o.radius, d.radius);
}

TEST(CommandLine, ArgumentErrorsNameTheArgument) {
    struct Case {
        std::vector<std::string> words;
        std::string error;
    };
    // An option whose value is missing is reported as an unknown argument under its own name,
    // whether it comes first or last. Matching is case-sensitive, and an empty word yields the
    // message with nothing after the space.
    const std::vector<Case> cases = {
        {{"--frobnicate"}, "unknown argument --frobnicate\n"},
        {{"--FITS", "a"}, "unknown argument --FITS\n"},  // case-sensitive
        {{"--size", "100"}, "unknown argument --size\n"},
        {{"--fits"}, "unknown argument --fits\n"},
        {{"-f"}, "unknown argument -f\n"},
        {{"--fits", "a", "-s"}, "unknown argument -s\n"},
        {{"-speed"}, "unknown argument -speed\n"},
        {{""}, "unknown argument \n"},
        {{"-analyse"}, "-analyse is not supported\n"},
        {{"-extract", "x"}, "-extract is not supported\n"},
        {{"-extract2", "5"}, "-extract2 is not supported\n"},
        {{"--fits", "a", "-extract2"}, "-extract2 is not supported\n"},
        {{"-analyse", "--nonsense"}, "-analyse is not supported\n"},  // the first problem stops parsing
    };
    for (const Case& c : cases) {
        RunOptions options;
        EXPECT_EQ(parse(c.words, options), c.error) << c.words.front();
    }
}

// Reads a decimal prefix like `strtod` but rejects hex, nan and inf. One leading space is skipped,
// and an exponent without digits is ignored, so "1e" gives 1. An overflow saturates to ±max, and
// null or text without digits gives 0. Example: "2.5e-1x" stops at x and gives 0.25.
TEST(CommandLine, NumbersAreTheLongestDecimalAtTheStart) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"12abc", 12.0}, {"abc", 0.0},     {"", 0.0},        {"-3.5", -3.5},   {"+2", 2.0},
        {" 7", 7.0},     {"1e3", 1000.0},  {"1e", 1.0},      {"1e+", 1.0},     {".5", 0.5},
        {"5.", 5.0},     {".", 0.0},       {"-", 0.0},       {"nan", 0.0},     {"inf", 0.0},
        {"-infinity", 0.0}, {"0x10", 0.0}, {"1,5", 1.0},     {"2.5e-1x", 0.25},
        {"1e999", std::numeric_limits<double>::max()}, {"-1e999", -std::numeric_limits<double>::max()},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_option_number(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(parse_option_number(nullptr), 0.0);
}

// Truncates toward zero, so "-2.9" gives -2, and saturates to the int32 range, so "1e12" gives
// 2147483647. "-2147483648" is written as a long long literal because it is not an int literal.
TEST(CommandLine, IntegersTruncateAndSaturate) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    const Case cases[] = {
        {"12abc", 12},           {"2.9", 2},           {"-2.9", -2},
        {"2147483647", 2147483647}, {"2147483648", 2147483647}, {"1e12", 2147483647},
        {"-2147483648", -2147483648LL}, {"-9999999999", -2147483648LL}, {"abc", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_option_integer(c.text), c.value) << '"' << c.text << '"';
    // `--size` is not clamped by this check: 50000 passes through unchanged.
    const RunOptions big = parsed({"--size", "50000", "50000"});
    EXPECT_EQ(big.nx, 50000);
    EXPECT_EQ(big.ny, 50000);
}

TEST(CommandLine, ChecksAfterParsing) {
    struct Case {
        std::vector<std::string> words;
        bool complete;
    };
    // Exactly one image source must be given: `--fits` alone, `-f` alone, or `--stars` with two
    // positive `--size` values. Mixing sources fails, an empty path fails, and `-update` is
    // accepted only with `-f`.
    const std::vector<Case> cases = {
        {{}, false},
        {{"--fits", "a.fits"}, true},
        {{"-f", "a.fits"}, true},
        {{"--stars", "s.txt", "--size", "10", "20"}, true},
        {{"--stars", "s.txt"}, false},
        {{"--stars", "s.txt", "--size", "0", "20"}, false},
        {{"--stars", "s.txt", "--size", "20", "-1"}, false},
        {{"--fits", "a.fits", "--stars", "s.txt", "--size", "1", "1"}, false},
        {{"--fits", "a.fits", "-f", "b.fits"}, false},
        {{"--fits", ""}, false},
        {{"--fits", "a.fits", "-update"}, false},
        {{"-f", "a.fits", "-update"}, true},
        {{"--size", "100", "100"}, false},
    };
    for (const Case& c : cases) {
        const RunOptions o = parsed(c.words);
        EXPECT_EQ(options_are_complete(o), c.complete) << (c.words.empty() ? "(none)" : c.words.front());
    }
}

TEST(CommandLine, UsageIsTwoLinesEndingWithTheUsageLine) {
    const std::string text = usage_text();
    const std::string usage =
        "usage: vesquin -f FILE|DIR [Torvane options]  |  vesquin (--fits FILE | --stars FILE --size NX NY) "
        "[--bin B] [--scale S] [--stars-out FILE] [--epoch YEAR]\n";
    ASSERT_GT(text.size(), usage.size());
    EXPECT_EQ(text.substr(text.size() - usage.size()), usage);
    const std::string first = text.substr(0, text.size() - usage.size());
    // The first newline sits at the last character of the first part, so the text before the usage
    // line is exactly one line.
    EXPECT_EQ(first.find('\n'), first.size() - 1);
}

}  // namespace
}  // namespace vesquin
