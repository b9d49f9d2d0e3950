// The result files a run writes on request: --json, --matches, --annotate, --new-fits.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/native_report.h"
#include "app/run_options.h"
#include "catalogue/catalogue.h"
#include "fits/fits_image.h"
#include "solve/solution.h"
#include "writers/json_report.h"

namespace vesquin {

// What the outputs are made from; pointers to the run's own objects, image and catalogue
// may be null (a star list, a run that stopped early).
struct OutputSources {
    const RunOptions* options = nullptr;
    const ReportFacts* facts = nullptr;
    const Solution* solution = nullptr;
    const FitsImage* image = nullptr;
    const Catalogue* catalogue = nullptr;
    const std::vector<double>* x = nullptr;
    const std::vector<double>* y = nullptr;
    std::string command_line;
};

// Given the facts and solution. Returns the report's keys and values in report order, at
// full precision (what report_text prints, as numbers).
std::vector<ReportEntry> report_entries(const ReportFacts& facts, const Solution& solution);

// The JSON form of the report with the solution's TAN-SIP cards (none when unsolved).
std::string json_text(const OutputSources& sources);

// Writes every requested file (a --json FILE always; the others only for a solved run;
// --json - is printed by the report step). Returns the path of the first file that could not
// be written (the rest are still attempted), or nothing when all were written. Catalogue read
// errors while pairing stars count as a file not written.
std::optional<std::string> write_requested_outputs(const OutputSources& sources);

}  // namespace vesquin
