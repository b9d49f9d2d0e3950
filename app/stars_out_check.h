// The star list written by --stars-out must never replace an input of the run.
#pragma once

#include <string>

#include "app/run_options.h"

namespace vesquin {

// Given parsed options. Returns true, with a message for standard error ending in a line
// feed, when --stars-out names the image (-f or --fits) or the --stars list: the same file
// under any spelling or through any link. A missing --stars-out file cannot be an input.
bool stars_out_names_an_input(const RunOptions& options, std::string& message);

}  // namespace vesquin
