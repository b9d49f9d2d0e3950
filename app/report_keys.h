// The one table of the report's keys: name, meaning, unit and printed form of each. The
// key=value report, the JSON report and the Python result are all made from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/run_hints.h"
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
    HintsUsed hints;        // the hints searched with
};

// When a key is reported.
enum class KeyShown {
    always,
    solved,  // only for a solved run
    hinted,  // only for a run given a hint beyond --scale and --epoch (HintsUsed::reported)
};

struct ReportKey {
    const char* name;
    const char* meaning;
    const char* unit;      // "" for counts and flags
    const char* format;    // printf form of one value in the key=value report
    KeyShown shown;
    ReportEntry (*value)(const ReportFacts& facts, const Solution& solution);
};

// Every key in report order: the specified groups (run, counters, times, then for a solved
// run pointing, fit and plate model), then the keys added since, which every run reports,
// then the hints of a hinted run. `rot` and `parity` define the orientation: rot is the
// angle from east to the image's +x axis, counted through north; parity -1 is the sky as
// seen (normal; astrometry.net's "pos"), +1 mirrored ("neg"). astrometry.net's "up is X
// degrees E of N" is 180 - rot at parity -1 and -rot at parity +1 (modulo 360).
const std::vector<ReportKey>& report_keys();

// The keys that apply to the run (the solution's only when solved), with their values at
// full precision, in report order.
std::vector<ReportEntry> report_entries(const ReportFacts& facts, const Solution& solution);

// The key=value report: one line per entry, each value in its key's format; a list of
// numbers as " value" per number.
std::string report_text(const ReportFacts& facts, const Solution& solution);

}  // namespace vesquin
