// The key=value report of a native run on standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "solve/solution.h"

namespace vesquin {

// What the report tells about the run itself, beside its solution.
struct ReportFacts {
    std::size_t stars = 0;  // stars in the final list
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bin = 1;
    double t_read = 0.0;    // seconds
    double t_detect = 0.0;
    double t_load = 0.0;
    double t_refit = 0.0;
};

// Given the run's facts and its last solution. Returns the report: groups 1 to 3 always
// (19 lines), groups 4 to 6 only for a solved solution (35 lines in all).
std::string report_text(const ReportFacts& facts, const Solution& solution);

// Writes report_text to standard output. Cannot fail the run.
void print_report(const ReportFacts& facts, const Solution& solution);

}  // namespace vesquin
