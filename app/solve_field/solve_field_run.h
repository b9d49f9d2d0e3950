// One run of vesquin-solve-field: astrometry.net's solve-field command line over the frame
// pipeline, writing solve-field's result files and the lines its callers read.
#pragma once

namespace vesquin {

// Given the process arguments. Solves every input in turn. Returns 0 when every input was
// searched (solved or not, as solve-field: callers look for BASE.solved), else the first
// failure's code: 2 usage (or an output that exists without --overwrite, or that names the
// input), 16 an input that cannot be read, 32 or 33 the catalogue, 34 a result file not
// written. Never throws on bad input.
int run_solve_field(int argc, const char* const* argv);

}  // namespace vesquin
