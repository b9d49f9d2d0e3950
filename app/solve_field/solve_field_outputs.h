// The result files of one solve-field input, with astrometry.net's names and layouts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/frame_pipeline.h"
#include "app/solve_field/output_names.h"
#include "app/solve_field/solve_field_options.h"

namespace vesquin {

// Given the options, the input's output names, the searched frame, the FLUX column of an
// xylist input (null for an image, whose sources are measured) and the command line to
// record. Writes BASE.axy (always), and for a solved frame BASE.wcs (header only: TAN-SIP,
// at the image centre with --crpix-center, then IMAGEW and IMAGEH), BASE.new (an image
// input only), BASE.corr, the annotated picture, and BASE.solved (the byte 1) last, so
// that a caller who sees it finds the rest. An unsolved image gets the picture of its
// detections instead. Returns the first path that could not be written (the rest are still
// attempted; BASE.solved is then not written), or nothing.
std::optional<std::string> write_solve_field_outputs(const SolveFieldOptions& options, const OutputNames& names,
                                                     const FrameResult& frame, const std::vector<double>* xylist_flux,
                                                     const std::string& command_line);

}  // namespace vesquin
