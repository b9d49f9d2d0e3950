// One run of the program: parse, check, read the input, open the catalogue, detect and
// solve over the binning factors, then report (native) or write the result files (legacy).
#pragma once

#include <string>

namespace vesquin {

// Given the argument count and vector of the process, and `file_override`, which replaces
// the value of -f after parsing when not empty (the folder batch solves each file this
// way). Returns the exit code: 0 solved, 1 no solution, 2 usage or too few stars, 16 image
// unreadable, 32 catalogue file missing, 33 catalogue unreadable or a failure during
// detection and search, 34 a result file or the header update not written. Owns every
// object of the run and releases them all before it returns; never throws on bad input.
int run_command_line(int argc, const char* const* argv, const std::string& file_override);

}  // namespace vesquin
