#include "app/run.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <vector>

#include "app/catalogue_location.h"
#include "app/detection_steps.h"
#include "app/command_line.h"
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
#include "app/star_list_file.h"
#include "app/stars_out_check.h"
#include "catalogue/catalogue.h"
#include "catalogue/local_index.h"
#include "catalogue/sky_hint.h"
#include "detect/stars.h"
#include "fits/fits_image.h"
#include "formats/read_image.h"
#include "platform/files.h"
#include "platform/process.h"
#include "solve/plate_fit.h"
#include "solve/strategy.h"

namespace vesquin {

namespace {

constexpr int kMaxStars = kMaxDetectedStars;
constexpr std::size_t kMinStars = kMinSolveStars;
constexpr double kLocalFirstRadius = 3.0;  // degrees: a local index this wide is tried first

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
            run.image.emplace(read_image(path));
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

// Bins and detects at factor F, then maps the stars to full-resolution pixels.
void detect_at(RunState& run, int factor) {
    const double start = now_seconds();
    run.stars = detect_first_pass(*run.image, factor);
    run.timings.t_detect += now_seconds() - start;
    run.log.message("Binning %dx%d: %zu stars detected\n", factor, factor, run.stars.size());
}

// True (with the message) when another process cut the image short while it was read:
// the pixels past the cut read as zeros, so nothing found in them can stand.
bool image_cut_short(RunState& run) {
    if (!run.image || !run.image->pixels.file.cut_short()) return false;
    const std::string& path = run.legacy() ? run.options.file : run.options.fits_path;
    run.log.message("Error reading image: %s: %s\n", path.c_str(), kFileShrankText);
    return true;
}

// The sensitive pass at factor F, when the first pass gave too few stars or no solution.
// Its list replaces the first one only when it is long enough to search.
bool detect_faint_at(RunState& run, int factor) {
    const double start = now_seconds();
    StarList faint = detect_sensitive_pass(*run.image, factor);
    // No message: the messages of a run keep their documented sequence; the report and the
    // star list tell what this pass found.
    run.timings.t_detect += now_seconds() - start;
    if (faint.size() < kMinStars) return false;
    run.stars = std::move(faint);
    return true;
}

// Steps 10 and 11: one solve attempt per radius until one solves.
void search_radii(RunState& run) {
    // Extent in double: W and H may each be near 2^31.
    const double half_diagonal = std::hypot(static_cast<double>(run.width), static_cast<double>(run.height)) / 2.0;
    SolveContext context;
    context.catalogue = &*run.catalogue;
    context.x = &run.stars.x;
    context.y = &run.stars.y;
    context.width = run.width;
    context.height = run.height;
    context.scale_hint = run.scale_hint;
    context.hinted_extent = half_diagonal * (run.scale_hint > 0.0 ? run.scale_hint * 1.15 : 12.0);
    context.blind_extent = half_diagonal * 12.0;
    context.local = &run.local;
    context.warning = &run.warning;

    std::vector<double> radii{run.area.radius_deg};
    if (run.local.use_local && run.area.radius_deg > kLocalFirstRadius) radii = {kLocalFirstRadius, run.area.radius_deg};
    for (std::size_t i = 0; i < radii.size(); ++i) {
        SkyHint hint = run.area;
        hint.radius_deg = radii[i];
        run.solution = solve_attempt(context, hint, i + 1 == radii.size());
        check_catalogue_intact(*run.catalogue);
        if (run.solution.ok) return;
    }
}

// After a solve on a binned image: re-measure at full resolution and refit.
void refine_and_refit(RunState& run) {
    const double start = now_seconds();
    if (run.image) refine_positions(*run.image, run.stars);
    run.solution = refit_solution(run.solution, run.stars.x, run.stars.y, run.width, run.height);
    run.timings.t_refit = now_seconds() - start;
}

// Step 12: detection and solving over the factors [B, 1]. Returns an exit code when the run
// ends here (too few stars, or an exception).
std::optional<int> detect_and_solve(RunState& run) {
    const std::vector<int> factors = run.image ? detection_factors(*run.image, run.bin) : std::vector<int>{1};
    std::optional<int> stop;
    try {
        for (std::size_t k = 0; k < factors.size(); ++k) {
            const int factor = factors[k];
            if (run.image) detect_at(run, factor);
            if (image_cut_short(run)) {
                stop = 16;
                break;
            }
            const bool retry_left = run.legacy() && k + 1 < factors.size();
            bool searched = false;
            if (run.stars.size() >= kMinStars) {
                search_radii(run);
                searched = true;
            }
            if (!run.solution.ok && run.image && detect_faint_at(run, factor)) {
                search_radii(run);
                searched = true;
            }
            // The sensitive pass read the image again.
            if (image_cut_short(run)) {
                stop = 16;
                break;
            }
            if (!searched) {
                if (retry_left) continue;
                run.log.message("Not enough stars\n");
                stop = 2;
                break;
            }
            if (run.solution.ok && factor > 1) refine_and_refit(run);
            if (image_cut_short(run)) {
                stop = 16;
                break;
            }
            if (run.solution.ok || !retry_left) break;
            run.log.message("No solution at binning %dx%d, retrying at full resolution\n", factor, factor);
        }
    } catch (const std::exception& e) {
        run.log.message("Error reading star database: %s\n", e.what());
        stop = 33;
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
