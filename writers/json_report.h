// The run's report as one JSON object, for programs that parse results.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fits/fits_header.h"

namespace vesquin {

// One key of the report: a whole number, a number, or a list of numbers.
struct ReportEntry {
    enum class Kind { integer, number, numbers, text };
    std::string key;
    Kind kind = Kind::number;
    std::int64_t integer = 0;
    double number = 0.0;
    std::vector<double> numbers;
    std::string text;
};

// Given the report's entries in order and WCS cards (empty when unsolved). Returns one JSON
// object: every entry under its key, numbers at full (round-trip) precision, non-finite ones
// as null; then "wcs": an object of the cards' keywords in order, with numbers, logicals
// (T/F) and strings as such; COMMENT cards are left out. Ends with a line feed. Does not fail.
std::string json_report(const std::vector<ReportEntry>& entries, const FitsHeader& wcs);

}  // namespace vesquin
