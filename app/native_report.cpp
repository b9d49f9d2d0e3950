/*
 * Prints the key=value report from report_text to standard output, flushing so it shows at once.
 */
#include "app/native_report.h"

#include <cstdio>
#include <string>

namespace vesquin {

void print_report(const ReportFacts& facts, const Solution& solution) {
    const std::string text = report_text(facts, solution);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace vesquin
