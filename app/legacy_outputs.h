// What a legacy run does after its search: .wcs file, header update, summary, finish.
#pragma once

#include <functional>
#include <string>

#include "app/frame_pipeline.h"
#include "app/message_log.h"
#include "app/result_files.h"
#include "app/run_options.h"
#include "fits/fits_header.h"
#include "solve/solution.h"

namespace vesquin {

// Given the run's options, its last solution with its WCS (null unless solved), the image
// header, the search's warning, the message log and result writer, a callback that releases
// the source image (so its file is unmapped before -update), and the timings.
// Returns the exit code (through results.finish).
int write_legacy_outputs(const RunOptions& options, const Solution& solution, const SolutionWcs* wcs,
                         const FitsHeader& header, const std::string& warning, MessageLog& log,
                         const ResultFiles& results, const std::function<void()>& release_image,
                         const RunTimings& timings);

}  // namespace vesquin
