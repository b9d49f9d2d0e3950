// Reading both command lines (native double-dash and legacy single-dash options) into
// RunOptions, and the checks made after parsing.
#pragma once

#include <cstdint>
#include <string>

#include "app/run_options.h"

namespace vesquin {

// Given the argument count and vector (argv[0] is the program). Fills `options` from left
// to right; a later occurrence of an option overrides an earlier one; --threads is stored
// into thread_count at once. Returns an empty string on success, else the text for
// standard error: "unknown argument %s\n" (also for an option with too few values behind
// it), "%s is not supported\n" (-analyse, -extract, -extract2) or, for a value that the
// hint options --ra, --dec, --radius, --scale-low, --scale-high, --parity and --timeout
// cannot take, "invalid value for NAME: 'VALUE' (what it takes)\n". Parsing stops at --help
// or --version (read where an option is expected), setting options.help or options.version.
std::string parse_command_line(int argc, const char* const* argv, RunOptions& options);

// The hint options that only make sense together: --ra with --dec, --scale-low with
// --scale-high (low <= high). Returns the line for standard error, empty when consistent.
std::string hint_option_error(const RunOptions& options);

// The checks after parsing (and after -f has been replaced by a folder batch): exactly one
// input, a --size of at least 1 x 1 with --stars (unless the list is a FITS table, whose
// header may give it), -update only with -f.
bool options_are_complete(const RunOptions& options);

// The two lines written to standard error when the checks fail.
std::string usage_text();

// A numeric option value: the longest decimal number at the start of `text` (leading
// blanks skipped, as strtod does); 0 when there is none. "nan", "inf" and hex forms are not
// decimal numbers; a decimal number too large for a double reads as the largest double of
// its sign.
double parse_option_number(const char* text);

// An integer option value: parse_option_number truncated toward zero and saturated to the
// int32 range ("2.9" reads as 2, "1e12" as 2147483647).
std::int32_t parse_option_integer(const char* text);

}  // namespace vesquin
