#include "app/run.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <vector>

#include "app/catalogue_location.h"
#include "app/command_line.h"
#include "app/detection_steps.h"
#include "app/folder_batch.h"
#include "app/help_text.h"
#include "app/legacy_hints.h"
#include "app/legacy_outputs.h"
#include "app/message_log.h"
#include "app/native_report.h"
#include "app/requested_outputs.h"
#include "app/result_claim.h"
#include "app/result_files.h"
#include "app/run_options.h"
#include "app/search_loop.h"
#include "app/star_list_file.h"
#include "app/stars_out_check.h"
#include "catalogue/catalogue.h"
#include "catalogue/local_index.h"
#include "catalogue/sky_hint.h"
#include "fits/fits_image.h"
#include "formats/read_image.h"
#include "platform/files.h"
#include "platform/process.h"

namespace vesquin {

namespace {

constexpr int kMaxStars = kMaxDetectedStars;

// Everything one run owns. Members are destroyed in reverse order of declaration: the image
// (unmapping its file) first, then the star list, the catalogue, the solution and the
// strings. ResultFiles and the local index state point into this object, so it never moves.
struct RunState {
    RunOptions options;
    std::string command_line;
    MessageLog log;
    std::string warning;
    ResultFiles results;
    RunTimings timings;
    Solution solution;
    std::optional<Catalogue> catalogue;
    LocalIndexState local;
    StarList stars;
    FitsHeader header;
    std::optional<FitsImage> image;
    std::int32_t width = 0;
    std::int32_t height = 0;
    double scale_hint = 0.0;  // arcsec per full-resolution pixel; 0: none
    SkyHint area;             // radius 180: whole sky
    double epoch = 2026.0;
    std::int32_t bin = 1;     // factor of the first detection attempt
    ResultClaim claim;        // legacy: the result files against concurrent runs

    RunState(const RunState&) = delete;
    RunState& operator=(const RunState&) = delete;
    RunState(RunOptions parsed, std::string recorded) : options(std::move(parsed)), command_line(std::move(recorded)) {
        log.echo = options.legacy();
        results.legacy = options.legacy();
        results.output_base = &options.output_base;
        results.log = &log;
        results.command_line = &command_line;
        results.warning = &warning;
        results.write_log = options.log;
        if (options.legacy()) {
            claim = start_result_claim(options.output_base, options.file, options.update);
            results.claim = &claim;
        }
        local.message = [this](const std::string& line) { log.message_text(line); };
    }
    bool legacy() const { return options.legacy(); }
    int finish(int code) const { return results.finish(code, nullptr); }
};

// A scale hint the search can use: finite and within 1e-4 .. 1e5 arcsec/px.
bool usable_scale_hint(double scale) { return std::isfinite(scale) && scale >= 1e-4 && scale <= 1e5; }

bool whole_sky(double radius_deg) { return !(radius_deg < 180.0); }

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
    return std::nullopt;
}

// Step 7: the image or the star list. Returns an exit code when the run ends here.
std::optional<int> read_input(RunState& run) {
    const RunOptions& options = run.options;
    if (options.stars_path.empty()) {
        const std::string& path = run.legacy() ? options.file : options.fits_path;
        try {
            run.image.emplace(read_image(path, PixelLimit{options.max_pixels}));
            run.header = run.image->cards;
        } catch (const std::exception& e) {
            run.image.reset();
            run.log.message("Error reading image: %s\n", e.what());
            return run.finish(16);
        }
        run.width = run.image->width;
        run.height = run.image->height;
        run.timings.t_read = now_seconds() - run.timings.t0;
        return std::nullopt;
    }
    // Only the stars that detection would keep take part in solving.
    if (!read_star_list_file(options.stars_path, run.stars, kMaxStars)) {
        std::fprintf(stderr, "cannot open %s\n", options.stars_path.c_str());
        return 2;
    }
    run.width = options.nx;
    run.height = options.ny;
    run.timings.t_read = 0.0;
    return std::nullopt;
}

// -update on a file with no FITS header of its own to rewrite (compressed, an extension, a
// picture) ends the run before the search, as a header update that cannot be written.
std::optional<int> check_update_target(RunState& run) {
    if (!run.legacy() || !run.options.update || !run.image) return std::nullopt;
    const std::string refusal = in_place_update_refusal(*run.image, run.options.file);
    if (refusal.empty()) return std::nullopt;
    run.log.message("Error updating the header: %s\n", refusal.c_str());
    return run.finish(34);
}

// Step 8: scale hint, search area, epoch and binning factor.
void set_search_hints(RunState& run) {
    if (run.legacy()) {
        const LegacyHints hints = build_legacy_hints(run.options, run.header, run.width, run.height, run.log);
        run.scale_hint = hints.scale_hint;
        run.area = hints.area;
        run.epoch = hints.epoch;
        run.bin = hints.bin;
    } else {
        run.scale_hint = run.options.scale_hint;
        run.area = SkyHint{};
        run.epoch = run.options.epoch;
        run.bin = run.options.bin;
    }
    if (!usable_scale_hint(run.scale_hint)) run.scale_hint = 0.0;
    if (run.bin < 1) run.bin = 1;
}

// Step 9 and the use_local decision of step 10. Returns an exit code when the run ends here.
std::optional<int> open_catalogue_files(RunState& run) {
    const std::string& folder = run.options.catalogue_dir;
    const std::string quad_path = join_path(folder, "quads_1000_2000_v2.bin");
    // Anything under the name counts: a folder, FIFO or device is a damaged catalogue (33),
    // which opening reports without blocking.
    if (!file_status(join_path(folder, "stars.bin")).exists) {
        run.log.message("No star database in %s\n", folder.c_str());
        return run.finish(32);
    }
    if (!folder_has_quad_file(folder) && whole_sky(run.area.radius_deg)) {
        run.log.message("No quad index (%s): solving without a position (-r < 180) needs it\n", quad_path.c_str());
        return run.finish(32);
    }
    const double start = now_seconds();
    try {
        run.catalogue.emplace(open_catalogue(folder, run.epoch));
    } catch (const std::exception& e) {
        run.catalogue.reset();
        run.log.message("Error reading star database: %s\n", e.what());
        return run.finish(33);
    }
    run.timings.t_load = now_seconds() - start;
    run.local.use_local =
        !whole_sky(run.area.radius_deg) && (run.options.local || !run.catalogue->has_any_quad_file());
    return std::nullopt;
}

// Step 12: detection and solving over the factors [B, 1]. Returns an exit code when the run
// ends here (too few stars, the image cut short, or an exception).
std::optional<int> detect_and_solve(RunState& run) {
    SearchLoop loop;
    loop.image = run.image ? &*run.image : nullptr;
    loop.bin = run.bin;
    loop.retry_at_full_resolution = run.legacy();
    loop.catalogue = &*run.catalogue;
    loop.local = &run.local;
    loop.width = run.width;
    loop.height = run.height;
    loop.scale_hint = run.scale_hint;
    loop.area = run.area;
    loop.warning = &run.warning;
    loop.message = [&run](const std::string& line) { run.log.message_text(line); };
    SearchTimes times;
    std::optional<int> stop;
    try {
        stop = detect_and_search(loop, run.stars, run.solution, times);
    } catch (const std::exception& e) {
        run.log.message("Error reading star database: %s\n", e.what());
        stop = 33;
    }
    run.timings.t_detect = times.t_detect;
    run.timings.t_refit = times.t_refit;
    if (stop == 16) {
        // The pixels past the cut read as zeros, so nothing found in them can stand.
        const std::string& path = run.legacy() ? run.options.file : run.options.fits_path;
        run.log.message("Error reading image: %s: %s\n", path.c_str(), kFileShrankText);
    }
    if (stop) return run.finish(*stop);
    return std::nullopt;
}

ReportFacts report_facts(const RunState& run) {
    ReportFacts facts;
    facts.stars = run.stars.size();
    facts.width = run.width;
    facts.height = run.height;
    facts.bin = run.bin;
    facts.t_read = run.timings.t_read;
    facts.t_detect = run.timings.t_detect;
    facts.t_load = run.timings.t_load;
    facts.t_refit = run.timings.t_refit;
    return facts;
}

OutputSources output_sources(const RunState& run, const ReportFacts& facts) {
    OutputSources sources;
    sources.options = &run.options;
    sources.facts = &facts;
    sources.solution = &run.solution;
    sources.image = run.image ? &*run.image : nullptr;
    sources.catalogue = run.catalogue ? &*run.catalogue : nullptr;
    sources.x = &run.stars.x;
    sources.y = &run.stars.y;
    sources.command_line = run.command_line;
    return sources;
}

// Step 13b: --json, --matches, --annotate, --new-fits, while the image is still open.
// Returns the path of a file that could not be written.
std::optional<std::string> write_extra_outputs(const RunState& run) {
    const ReportFacts facts = report_facts(run);
    return write_requested_outputs(output_sources(run, facts));
}

// Steps 14 and 15: the native report, or the legacy outputs.
int report_outcome(RunState& run, const std::optional<std::string>& unwritten) {
    if (!run.legacy()) {
        const ReportFacts facts = report_facts(run);
        if (run.options.json_path == "-") {
            const std::string text = json_text(output_sources(run, facts));
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
        } else {
            print_report(facts, run.solution);
        }
        if (unwritten) {
            std::fprintf(stderr, "Error writing %s\n", unwritten->c_str());
            return 34;
        }
        return run.solution.ok ? 0 : 1;
    }
    if (unwritten) {
        run.log.message("Error writing %s\n", unwritten->c_str());
        return run.finish(34);
    }
    run.timings.t_quads = run.local.t_quads;
    return write_legacy_outputs(run.options, run.solution, run.width, run.height, run.header, run.command_line,
                                run.warning, run.log, run.results, [&run] { run.image.reset(); }, run.timings);
}

// Steps 6 to 15 on a run whose options passed every check.
int execute(RunState& run) {
    run.timings.t0 = now_seconds();
    if (auto code = read_input(run)) return *code;
    if (auto code = check_update_target(run)) return *code;
    set_search_hints(run);
    if (auto code = open_catalogue_files(run)) return *code;
    if (auto code = detect_and_solve(run)) return *code;
    // A list that cannot be written is not an error of the run.
    if (!run.options.stars_out_path.empty()) write_star_list_file(run.options.stars_out_path, run.stars);
    const std::optional<std::string> unwritten = write_extra_outputs(run);
    return report_outcome(run, unwritten);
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
    // The star list written over an input would destroy it: refuse before any file is touched.
    std::string collision;
    if (stars_out_names_an_input(options, collision)) {
        std::fputs(collision.c_str(), stderr);
        return 2;
    }
    if (options.catalogue_dir.empty())
        options.catalogue_dir = locate_catalogue(executable_path(), argc > 0 ? argv[0] : nullptr);
    if (options.legacy()) {
        if (options.output_base.empty()) options.output_base = default_output_base(options.file);
        // Results written over the image itself would destroy it: refuse before any file is touched.
        if (output_collides_with_input(options, collision)) {
            std::fputs(collision.c_str(), stderr);
            return 2;
        }
    }
    RunState run(std::move(options), process_command_line(argc, argv));
    return execute(run);
}

}  // namespace vesquin
