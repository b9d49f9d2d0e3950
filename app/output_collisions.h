// No file a run writes may be one of its inputs: the image or the star list.
#pragma once

#include <optional>
#include <string>

#include "app/run_options.h"

namespace vesquin {

// Given the parsed options (a legacy run's output_base already set). Returns the one-line
// message for standard error (ending in a line feed) when an output (--stars-out, the
// legacy .wcs, .ini and, with -log, .log files, --json, --matches, --annotate, --new-fits)
// names the image (-f or --fits) or the --stars list, else nothing. Two paths name the same
// file when they reach the same file (links of any kind followed), when they are the same
// after normalising, or, for a file that does not exist yet, when they name the same entry
// of the same folder. Reads no file's content.
std::optional<std::string> output_collision(const RunOptions& options);

// True when the two paths name the same file by the rules above.
bool names_same_file(const std::string& a, const std::string& b);

}  // namespace vesquin
