// The result files a run writes on request: --json, --matches, --annotate, --new-fits.
#pragma once

#include <optional>
#include <string>

#include "app/frame_pipeline.h"
#include "app/run_options.h"
#include "writers/annotated_png.h"

namespace vesquin {

// The picture's options for a frame: 2 x 2 super-pixels for a colour filter mosaic.
PictureOptions picture_options(const FrameResult& frame);

// The JSON form of the report (report_entries of the facts and the solution) with the
// solution's TAN-SIP cards (none when unsolved).
std::string json_text(const FrameResult& frame, const ReportFacts& facts);

// Writes every requested file of a run that searched (a --json FILE always; the others only
// for a solved run; --json - is printed by the report step), from the image still open in
// the result. The JSON comes last, from `facts`, which are taken (t_wall included) after the
// other files are written, so that the report printed from them agrees with it. Returns the
// path of a file that could not be written (the JSON's first, then in option order; the rest
// are still attempted), or nothing when all were written.
std::optional<std::string> write_requested_outputs(const RunOptions& options, const FrameResult& frame,
                                                   ReportFacts& facts);

}  // namespace vesquin
