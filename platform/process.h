// Facts about the running process: processors, clock, executable, command line.
#pragma once

#include <string>

namespace vesquin {

// Number of logical processors the system reports, at least 1.
int logical_processor_count();

// Monotonic clock in seconds (nanosecond ticks / 1e9).
double now_seconds();

// Absolute path of the running executable, or empty when it cannot be had.
std::string executable_path();

// The process command line as one string: program path and every argument, each quoted
// where a POSIX shell would need it, so that the line can be pasted back to re-run.
std::string process_command_line(int argc, const char* const* argv);

// One argument quoted for a POSIX shell (unchanged when it needs no quoting).
std::string shell_quote(const std::string& argument);

// The system's text for an errno value.
std::string system_error_text(int error_number);

}  // namespace vesquin
