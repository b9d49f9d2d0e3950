#include "app/run.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "catalogue/catalogue_location.h"
#include "app/command_line.h"
#include "app/detection_steps.h"
#include "app/folder_batch.h"
#include "app/frame_pipeline.h"
#include "app/help_text.h"
#include "app/legacy_hints.h"
#include "app/legacy_outputs.h"
#include "app/message_log.h"
#include "app/native_report.h"
#include "app/output_collisions.h"
#include "app/requested_outputs.h"
#include "app/result_claim.h"
#include "app/result_files.h"
#include "app/run_options.h"
#include "app/star_list_file.h"
#include "platform/files.h"
#include "platform/process.h"
#include "solve/strategy.h"

namespace vesquin {

namespace {

// Everything one run owns. Members are destroyed in reverse order of declaration: the frame
// (its image, unmapping the file, first), then the strings. ResultFiles points into this
// object, so it never moves.
struct RunState {
    RunOptions options;
    std::string command_line;
    MessageLog log;
    ResultFiles results;
    ResultClaim claim;  // legacy: the result files against concurrent runs
    FrameResult frame;

    RunState(const RunState&) = delete;
    RunState& operator=(const RunState&) = delete;
    RunState(RunOptions parsed, std::string recorded) : options(std::move(parsed)), command_line(std::move(recorded)) {
        log.echo = options.legacy();
        results.legacy = options.legacy();
        results.output_base = &options.output_base;
        results.log = &log;
        results.command_line = &command_line;
        results.warning = &frame.warning;
        results.write_log = options.log;
        if (options.legacy()) {
            claim = start_result_claim(options.output_base, options.file, options.update);
            results.claim = &claim;
        }
    }
    bool legacy() const { return options.legacy(); }
};

// Parse and check. Returns an exit code when the run stops here (message on standard error).
std::optional<int> read_options(int argc, const char* const* argv, const std::string& file_override,
                                RunOptions& options) {
    const std::string error = parse_command_line(argc, argv, options);
    if (!error.empty()) {
        std::fputs(error.c_str(), stderr);
        return 2;
    }
    if (options.help || options.version) {
        std::fputs((options.help ? help_text() : version_text()).c_str(), stdout);
        return 0;
    }
    if (!file_override.empty()) options.file = file_override;
    if (!options_are_complete(options)) {
        std::fputs(usage_text().c_str(), stderr);
        return 2;
    }
    const std::string inconsistent = hint_option_error(options);
    if (!inconsistent.empty()) {
        std::fputs(inconsistent.c_str(), stderr);
        return 2;
    }
    // --scale keeps its lenient reading; what it made of a mistyped value is said.
    if (!options.scale_text.empty() && !usable_scale_hint(options.scale_hint))
        std::fprintf(stderr, "--scale '%s' gives no usable scale hint: searching without one\n",
                     options.scale_text.c_str());
    return std::nullopt;
}

// The frame pipeline's request from the command line: a native run searches with --scale,
// the scale range, --ra/--dec/--radius and what the header adds to them, then blind; a
// legacy run takes its hints from the single-dash options and the header, --scale and
// --epoch as fallbacks.
FrameRequest frame_request(const RunOptions& o, const std::string& command_line) {
    FrameRequest request;
    if (o.stars_path.empty()) request.image_path = o.legacy() ? o.file : o.fits_path;
    request.pixel_limit = PixelLimit{o.max_pixels};
    request.scale_hint = o.scale_hint;
    request.epoch = o.epoch;
    request.bin = o.bin;
    request.scale_low = o.scale_low;
    request.scale_high = o.scale_high;
    if (!std::isnan(o.radius_deg)) request.header_radius = o.radius_deg;
    if (!std::isnan(o.ra_deg)) request.area = SkyHint{o.ra_deg, o.dec_deg, request.header_radius};
    request.parity = o.parity;
    request.timeout = o.timeout;
    request.header_hints = o.header_hints;
    request.epoch_given = o.epoch_given;
    request.fallback = o.fallback;
    if (o.legacy()) request.legacy = LegacyHintSources{o.file, o.fov, o.ra_hours, o.spd, o.radius, o.downsample};
    request.prefer_local = o.local;
    request.update_in_place = o.legacy() && o.update;
    request.catalogue_dir = o.catalogue_dir;
    request.command_line = command_line;
    return request;
}

// The last line of the messages, line feed included ("" when there is none).
std::string last_line(const std::string& text) {
    if (text.empty()) return {};
    const std::size_t end = text.back() == '\n' ? text.size() - 1 : text.size();
    const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    std::string line = text.substr(start == std::string::npos ? 0 : start + 1);
    if (line.empty() || line.back() != '\n') line += '\n';
    return line;
}

// A --stars list into the request: only the stars that detection would keep take part in
// solving. Returns the line for standard error when the list cannot be read or has no size.
std::string read_star_list_input(const RunOptions& o, FrameRequest& request) {
    StarList stars;
    std::int32_t width = o.nx, height = o.ny;
    const std::string error = read_star_input(o.stars_path, kMaxDetectedStars, stars, width, height);
    if (!error.empty()) return error;
    if (width < 1 || height < 1) return o.stars_path + ": no IMAGEW and IMAGEH in the table: give --size NX NY\n";
    request.stars = std::move(stars);
    request.width = width;
    request.height = height;
    return {};
}

// The native report (or the JSON on standard output), or the legacy outputs.
int report_outcome(RunState& run, const ReportFacts& facts, const std::optional<std::string>& unwritten) {
    FrameResult& frame = run.frame;
    if (!run.legacy()) {
        if (run.options.json_path == "-") {
            const std::string text = json_text(frame, facts);
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
        } else {
            print_report(facts, frame.solution);
        }
        if (unwritten) {
            std::fprintf(stderr, "Error writing %s\n", unwritten->c_str());
            return 34;
        }
        return frame.solution.ok ? 0 : 1;
    }
    if (unwritten) {
        run.log.message("Error writing %s\n", unwritten->c_str());
        return run.results.finish(34, nullptr);
    }
    return write_legacy_outputs(run.options, frame.solution, frame.wcs ? &*frame.wcs : nullptr, frame.header,
                                frame.warning, run.log, run.results, [&frame] { frame.image.reset(); },
                                frame.timings);
}

// A run whose options passed every check: the frame pipeline, then the outputs.
int execute(RunState& run) {
    FrameRequest request = frame_request(run.options, run.command_line);
    if (!run.options.stars_path.empty()) {
        const std::string error = read_star_list_input(run.options, request);
        if (!error.empty()) {
            std::fputs(error.c_str(), stderr);
            return 2;
        }
    }
    run.frame = solve_frame(std::move(request), run.log);
    if (!run.frame.searched()) {
        // A native run shows no messages: the reason of its failure goes to standard error.
        if (!run.legacy()) std::fputs(last_line(run.log.text).c_str(), stderr);
        return run.results.finish(run.frame.code, nullptr);
    }
    // A list that cannot be written is not an error of the run.
    if (!run.options.stars_out_path.empty()) write_star_list_file(run.options.stars_out_path, run.frame.stars);
    ReportFacts facts;
    const std::optional<std::string> unwritten = write_requested_outputs(run.options, run.frame, facts);
    return report_outcome(run, facts, unwritten);
}

}  // namespace

int run_command_line(int argc, const char* const* argv, const std::string& file_override) {
    RunOptions options;
    if (auto code = read_options(argc, argv, file_override, options)) return *code;
    // A folder given to -f is a batch; a file the batch passes in is never one.
    if (options.legacy() && file_override.empty() && directory_exists(options.file)) {
        if (!options.output_base.empty()) {
            std::fputs("-o names one output: not usable with a folder\n", stderr);
            return 2;
        }
        return run_folder_batch(argc, argv, options.file, run_command_line);
    }
    // A device or FIFO is no image: refused before a result file could be made beside it
    // (-f /dev/zero would otherwise leave /dev/zero.ini).
    if (options.legacy() && file_override.empty()) {
        const FileStatus status = file_status(options.file);
        if (status.exists && !status.is_regular && !status.is_directory) {
            std::fprintf(stderr, "Error reading image: %s: not a regular file\n", options.file.c_str());
            return 16;
        }
    }
    if (options.legacy() && options.output_base.empty()) options.output_base = default_output_base(options.file);
    // An output written over an input would destroy it: refuse before any file is touched.
    if (const std::optional<std::string> collision = output_collision(options)) {
        std::fputs(collision->c_str(), stderr);
        return 2;
    }
    if (options.catalogue_dir.empty())
        options.catalogue_dir = locate_catalogue(executable_path(), argc > 0 ? argv[0] : nullptr);
    RunState run(std::move(options), process_command_line(argc, argv));
    return execute(run);
}

}  // namespace vesquin
