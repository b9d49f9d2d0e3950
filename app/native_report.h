// The key=value report of a native run on standard output.
#pragma once

#include "app/report_keys.h"
#include "solve/solution.h"

namespace vesquin {

// Writes report_text (facts, solution) to standard output: the specified groups (19 lines
// unsolved, 35 solved), then t_wall and t_verify. Cannot fail the run.
void print_report(const ReportFacts& facts, const Solution& solution);

}  // namespace vesquin
