// What a legacy run does after its search: .wcs file, header update, summary, finish.
#pragma once

#include <functional>
#include <string>

#include "app/message_log.h"
#include "app/result_files.h"
#include "app/run_options.h"
#include "fits/fits_header.h"
#include "solve/solution.h"

namespace vesquin {

struct RunTimings {
    double t0 = 0.0;  // run clock start (now_seconds)
    double t_read = 0.0;
    double t_detect = 0.0;
    double t_load = 0.0;
    double t_quads = 0.0;
    double t_refit = 0.0;
};

// Given the run's options, its last solution, the image size and header, the recorded
// command line and warning, the message log and result writer, a callback that releases
// the source image (so its file is unmapped before -update), and the timings.
// Returns the exit code (through results.finish).
int write_legacy_outputs(const RunOptions& options, const Solution& solution, int width, int height,
                         const FitsHeader& header, const std::string& command_line, const std::string& warning,
                         MessageLog& log, const ResultFiles& results, const std::function<void()>& release_image,
                         const RunTimings& timings);

}  // namespace vesquin
