// Reading the native report (key=value lines) in tests.
#pragma once

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace vesquin::test {

using Report = std::map<std::string, std::string>;

// Every key=value line of a report.
inline Report parse_report(const std::string& out) {
    Report r;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) r[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return r;
}

// The value of `key` as a number; NaN when absent.
inline double report_number(const Report& r, const std::string& key) {
    const auto it = r.find(key);
    return it == r.end() ? std::nan("") : std::strtod(it->second.c_str(), nullptr);
}

// The value of "key=" in a report's text; NaN when absent.
inline double report_value(const std::string& report, const std::string& key) {
    return report_number(parse_report(report), key);
}

}  // namespace vesquin::test
