#include "app/frame_pipeline.h"

#include <cmath>
#include <exception>
#include <utility>

#include "app/hint_checks.h"
#include "app/search_loop.h"
#include "catalogue/local_index.h"
#include "catalogue/quad_file.h"
#include "catalogue/stars_file.h"
#include "formats/read_image.h"
#include "platform/files.h"
#include "platform/process.h"

namespace vesquin {

namespace {

// What the steps of one frame share; `out` is the result being filled.
struct FrameRun {
    FrameRun(FrameRequest& r, FrameResult& o, MessageLog& l) : request(r), out(o), log(l) {}
    FrameRequest& request;
    FrameResult& out;
    MessageLog& log;
    double scale_hint = 0.0;  // checked: arcsec per full-resolution pixel, 0 for none
    SkyHint area;             // checked: radius 180 for the whole sky
    double scale_low = 0.0;   // the sweep's range; 0: its default
    double scale_high = 0.0;
    double epoch = 2026.0;
    SearchLimits limits;
    std::shared_ptr<const SharedCatalogue> shared;  // the files, opened once
    std::optional<Catalogue> catalogue;  // this solve's copy
    LocalIndexState local;
};

// The input's name in messages.
const std::string& input_name(const FrameRequest& request) {
    return request.image_path.empty() ? request.image_name : request.image_path;
}

// The image or the star list; an image that cannot be read stops the run with 16.
std::optional<int> read_input(FrameRun& run) {
    FrameRequest& request = run.request;
    FrameResult& out = run.out;
    if (request.stars) {
        out.stars = std::move(*request.stars);
        out.width = request.width;
        out.height = request.height;
        return std::nullopt;  // t_read stays 0
    }
    try {
        if (!request.image_path.empty()) {
            out.image.emplace(read_image(request.image_path, request.pixel_limit));
        } else {
            // The bytes move into the result, which the image reads for as long as it lives.
            out.image_bytes = std::move(request.image_bytes);
            out.image.emplace(parse_fits_image(out.image_bytes.data(), out.image_bytes.size(), request.image_name));
        }
        out.header = out.image->cards;
    } catch (const std::exception& e) {
        out.image.reset();
        run.log.message("Error reading image: %s\n", e.what());
        return 16;
    }
    out.width = out.image->width;
    out.height = out.image->height;
    out.timings.t_read = now_seconds() - out.timings.t0;
    return std::nullopt;
}

// -update on a file with no FITS header of its own to rewrite (compressed, an extension, a
// picture) ends the run before the search, as a header update that cannot be written.
std::optional<int> check_update_target(FrameRun& run) {
    if (!run.request.update_in_place || !run.out.image) return std::nullopt;
    const std::string refusal = in_place_update_refusal(*run.out.image, run.request.image_path);
    if (refusal.empty()) return std::nullopt;
    run.log.message("Error updating the header: %s\n", refusal.c_str());
    return 34;
}

// Scale hint, search area, epoch and binning factor, checked.
void set_search_hints(FrameRun& run) {
    const FrameRequest& request = run.request;
    FrameResult& out = run.out;
    if (request.legacy) {
        const LegacyHints hints = build_legacy_hints(*request.legacy, request.scale_hint, request.epoch, out.header,
                                                     out.width, out.height, run.log);
        out.hints.scale_hint = usable_scale_hint(hints.scale_hint) ? hints.scale_hint : 0.0;
        out.hints.area = checked_area(hints.area);
        out.hints.epoch = hints.epoch;
        out.bin = hints.bin;
    } else {
        NativeHintRequest given;
        given.scale_hint = request.scale_hint;
        given.scale_low = request.scale_low;
        given.scale_high = request.scale_high;
        given.area = request.area;
        given.header_radius = request.header_radius;
        given.epoch = request.epoch;
        given.epoch_given = request.epoch_given;
        given.parity = request.parity;
        given.header_hints = request.header_hints;
        out.hints = native_hints(given, out.header);
        out.bin = request.bin;
    }
    out.hints.parity = request.parity > 0 ? 1 : request.parity < 0 ? -1 : 0;
    run.scale_hint = out.hints.scale_hint;
    run.scale_low = out.hints.scale_low;
    run.scale_high = out.hints.scale_high;
    run.area = out.hints.area;
    run.epoch = out.hints.epoch;
    run.limits.parity = out.hints.parity;
    if (out.bin < 1) out.bin = 1;
}

// The catalogue of this solve and the local-index choice; a missing or unreadable catalogue
// stops the run with 32 or 33.
std::optional<int> open_catalogue_files(FrameRun& run) {
    const FrameRequest& request = run.request;
    const std::string& folder = request.catalogue ? request.catalogue->folder : request.catalogue_dir;
    // Anything under the name counts: a folder, FIFO or device is a damaged catalogue (33),
    // which opening reports without blocking.
    if (!request.catalogue && !file_status(join_path(folder, stars_file_name)).exists) {
        run.log.message("No star database in %s\n", folder.c_str());
        return 32;
    }
    const bool has_quads = request.catalogue ? request.catalogue->has_quad_file() : folder_has_quad_file(folder);
    if (!has_quads && whole_sky(run.area)) {
        run.log.message("No quad index (%s): solving without a position (-r < 180) needs it\n",
                        join_path(folder, quad_file_name).c_str());
        return 32;
    }
    const double start = now_seconds();
    try {
        run.shared = request.catalogue;
        if (!run.shared) run.shared = std::make_shared<const SharedCatalogue>(open_shared_catalogue(folder));
        run.catalogue.emplace(run.shared->for_epoch(run.epoch));
    } catch (const CatalogueError& e) {
        run.log.message("%s\n", e.what());
        return e.code;
    }
    run.out.timings.t_load = now_seconds() - start;
    run.local.use_local = !whole_sky(run.area) && (request.prefer_local || !run.catalogue->has_any_quad_file());
    return std::nullopt;
}

// Detection and solving over the factors [B, 1]; too few stars (2), the image cut short
// (16) or an exception (33) stop the run.
std::optional<int> detect_and_solve(FrameRun& run) {
    FrameResult& out = run.out;
    SearchLoop loop;
    loop.image = out.image ? &*out.image : nullptr;
    loop.bin = out.bin;
    loop.retry_at_full_resolution = run.request.legacy || run.request.retry_at_full_resolution;
    loop.catalogue = &*run.catalogue;
    loop.local = &run.local;
    loop.width = out.width;
    loop.height = out.height;
    loop.scale_hint = run.scale_hint;
    loop.area = run.area;
    loop.scale_low = run.scale_low;
    loop.scale_high = run.scale_high;
    loop.limits = run.limits;
    loop.warning = &out.warning;
    loop.message = [&run](const std::string& line) { run.log.message_text(line); };
    SearchTimes times;
    std::optional<int> stop;
    try {
        stop = detect_and_search(loop, out.stars, out.solution, times);
    } catch (const std::exception& e) {
        run.log.message("Error reading star database: %s\n", e.what());
        stop = 33;
    }
    out.timings.t_detect += times.t_detect;
    out.timings.t_refit = times.t_refit;
    out.timings.t_quads = run.local.t_quads;
    // The pixels past the cut read as zeros, so nothing found in them can stand.
    if (stop == 16) run.log.message("Error reading image: %s: %s\n", input_name(run.request).c_str(), kFileShrankText);
    if (stop == 3) run.log.message("Timed out after %.1f s (--timeout %g)\n", now_seconds() - out.timings.t0,
                                   run.request.timeout);
    return stop;
}

// A wrong hint costs time, not the answer: after a search narrowed to a position or a scale
// range found nothing, the run
// starts again on the whole sky at every scale, as a run without hints would, with a fresh
// copy of the catalogue (the hinted search may have replaced its quad index by a local
// one). Parity and deadline stay. Needs a quad index file; without one it is skipped.
std::optional<int> search_blind_after_hints(FrameRun& run) {
    run.area = SkyHint{};
    run.scale_hint = 0.0;
    run.scale_low = 0.0;
    run.scale_high = 0.0;
    run.local.use_local = false;
    run.catalogue.emplace(run.shared->for_epoch(run.epoch));
    run.out.hints.fell_back = true;
    return detect_and_solve(run);
}

bool falls_back(const FrameRun& run) {
    // A scale hint alone is followed by the sweep over every scale already.
    const bool hinted = !whole_sky(run.area) || run.scale_low > 0.0;
    return run.request.fallback && !run.request.legacy && hinted && !run.out.solution.ok &&
           !run.limits.expired() && run.shared && run.shared->has_quad_file();
}

}  // namespace

ReportFacts FrameResult::facts() const {
    ReportFacts facts;
    facts.stars = stars.size();
    facts.width = width;
    facts.height = height;
    facts.bin = bin;
    facts.t_read = timings.t_read;
    facts.t_detect = timings.t_detect;
    facts.t_load = timings.t_load;
    facts.t_refit = timings.t_refit;
    facts.t_wall = now_seconds() - timings.t0;
    facts.hints = hints;
    return facts;
}

FrameResult solve_frame(FrameRequest request, MessageLog& log) {
    FrameResult out;
    out.timings.t0 = now_seconds();
    FrameRun run(request, out, log);
    if (request.timeout > 0.0 && std::isfinite(request.timeout)) run.limits.deadline = out.timings.t0 + request.timeout;
    run.local.message = [&log](const std::string& line) { log.message_text(line); };
    std::optional<int> stop = read_input(run);
    if (!stop) stop = check_update_target(run);
    if (!stop) {
        set_search_hints(run);
        stop = open_catalogue_files(run);
    }
    if (!stop) stop = detect_and_solve(run);
    if (!stop && falls_back(run)) stop = search_blind_after_hints(run);
    run.catalogue.reset();  // this solve's local index goes; the shared files stay with their holders
    if (stop) {
        out.code = *stop;
        out.solution.ok = false;  // nothing found in a run that stopped can stand
        return out;
    }
    out.code = out.solution.ok ? 0 : 1;
    if (out.solution.ok) out.wcs = solution_wcs(out.solution, out.width, out.height, request.command_line);
    return out;
}

}  // namespace vesquin
