// Where vesquin-solve-field writes each result of one input, by solve-field's naming rules.
#pragma once

#include <string>
#include <vector>

#include "app/solve_field/solve_field_options.h"

namespace vesquin {

// The paths of one input's results; an empty path is an output switched off ("none").
struct OutputNames {
    std::string base;  // the base name: --out, else the input's file name less its extension
    std::string wcs, solved, new_fits, corr, axy, plot, objs_plot;

    // Every path that is written, in this order: wcs, solved, new_fits, corr, axy, plots.
    std::vector<std::string> all() const;
};

// Given the options and one input path. A name holding "%s" has it replaced by the base; a
// default name goes into --dir, else the input's folder; a name given on the command line is
// used as given. Does not fail.
OutputNames output_names(const SolveFieldOptions& options, const std::string& input);

}  // namespace vesquin
