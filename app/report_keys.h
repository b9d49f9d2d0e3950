// The one table of the report's keys: name, meaning, unit and printed form of each. The
// key=value report, the JSON report and the Python result are all made from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "solve/solution.h"
#include "writers/json_report.h"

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
    double t_wall = 0.0;    // the whole run up to its report
};

struct ReportKey {
    const char* name;
    const char* meaning;
    const char* unit;      // "" for counts and flags
    const char* format;    // printf form of one value in the key=value report
    bool solved_only;      // reported only for a solved run
    ReportEntry (*value)(const ReportFacts& facts, const Solution& solution);
};

// Every key in report order: the specified groups (run, counters, times, then for a solved
// run pointing, fit and plate model), then the keys added since, which every run reports.
const std::vector<ReportKey>& report_keys();

// The keys that apply to the run (the solution's only when solved), with their values at
// full precision, in report order.
std::vector<ReportEntry> report_entries(const ReportFacts& facts, const Solution& solution);

// The key=value report: one line per entry, each value in its key's format; a list of
// numbers as " value" per number.
std::string report_text(const ReportFacts& facts, const Solution& solution);

}  // namespace vesquin
