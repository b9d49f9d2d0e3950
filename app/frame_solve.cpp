/*
 * Solves one image that has already been read, for a library caller, and returns everything in a
 * FrameOutcome without writing any file. solve_frame checks the hints first: a scale outside 1e-4
 * to 1e5 is dropped, an unusable centre becomes the whole sky, and RA is wrapped into [0, 360). It
 * then requires the quad index for a whole-sky search and borrows a catalogue for the epoch.
 * detect_and_solve runs the search with the full-resolution retry always on. export_solution then
 * adds the matched stars and the TAN-SIP cards. Search and local-index messages reach out.log
 * through note.
 */
#include "app/frame_solve.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <optional>

#include "app/search_loop.h"
#include "catalogue/local_index.h"
#include "fits/wcs_cards.h"
#include "platform/files.h"
#include "platform/process.h"
#include "solve/plate_fit.h"
#include "solve/tan_sip.h"

namespace vesquin {

namespace {

// The command line's order of the inverse polynomial in the WCS cards.
constexpr int kInverseOrder = 5;

// A NaN radius also counts as the whole sky, because the negated comparison is true for NaN.
bool whole_sky(double radius_deg) { return !(radius_deg < 180.0); }

// The state that detect_and_solve and export_solution share for one call. image and out are
// references to objects that live in solve_frame, and catalogue points into the lease held inside
// its try block.
struct Frame {
    const FitsImage& image;
    FrameOutcome& out;
    Catalogue* catalogue = nullptr;
    LocalIndexState local;
    double scale_hint = 0.0;
    SkyHint area;
};

void note(FrameOutcome& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void note(FrameOutcome& out, const char* format, ...) {
    // The text is cut at 1023 characters. Trailing line feeds are stripped so that each log entry
    // is one line.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string line = text;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    out.log.push_back(line);
}

// Detection and search over the factors [B, 1], the steps of the command line's legacy run;
// the code when the frame stops early.
std::optional<int> detect_and_solve(Frame& f, int bin) {
    SearchLoop loop;
    loop.image = &f.image;
    loop.bin = bin;
    loop.retry_at_full_resolution = true;
    loop.catalogue = f.catalogue;
    loop.local = &f.local;
    loop.width = f.image.width;
    loop.height = f.image.height;
    loop.scale_hint = f.scale_hint;
    loop.area = f.area;
    loop.warning = &f.out.warning;
    loop.message = [&f](const std::string& line) { note(f.out, "%s", line.c_str()); };
    SearchTimes times;
    // A value means the frame stopped early; only 2 and 16 get a message here. An empty result
    // means the search ran, and solution.ok says whether it solved.
    const std::optional<int> stop = detect_and_search(loop, f.out.stars, f.out.solution, times);
    f.out.facts.t_detect = times.t_detect;
    f.out.facts.t_refit = times.t_refit;
    if (stop == 2) f.out.message = "Not enough stars";
    if (stop == 16) f.out.message = std::string("Error reading image: ") + kFileShrankText;
    return stop;
}

void export_solution(Frame& f, const std::string& command_line) {
    FrameOutcome& out = f.out;
    const int w = f.image.width;
    const int h = f.image.height;
    out.matched = matched_stars(out.solution, out.stars.x, out.stars.y, w, h);
    const TanSipWcs sip = export_tan_sip(out.solution, w, h, kInverseOrder);
    out.wcs = wcs_cards(sip, centre_wcs(out.solution, w, h), true, command_line);
    out.max_fit_error = sip.max_fit_error;
    out.max_inverse_error = sip.max_inverse_error;
}

}  // namespace

FrameOutcome solve_frame(const FitsImage& image, CataloguePool& pool, const FrameHints& hints, double t_read,
                         const std::string& command_line) {
    FrameOutcome out;
    out.facts.width = image.width;
    out.facts.height = image.height;
    // A factor of 0 or a negative factor becomes 1, and this is also the factor the report shows.
    out.facts.bin = hints.bin < 1 ? 1 : hints.bin;
    out.facts.t_read = t_read;
    Frame f{image, out, nullptr, LocalIndexState{}, 0.0, SkyHint{}};
    f.local.message = [&out](const std::string& line) { note(out, "%s", line.c_str()); };
    // A NaN, 0 or 2e5 scale all become 0, which means no scale hint.
    f.scale_hint = std::isfinite(hints.scale) && hints.scale >= 1e-4 && hints.scale <= 1e5 ? hints.scale : 0.0;
    f.area = hints.area;
    // A bad centre keeps its coordinates but gets radius 180, so whole_sky treats it as no
    // position.
    if (!(std::isfinite(f.area.ra_deg) && std::isfinite(f.area.dec_deg) && std::fabs(f.area.dec_deg) <= 90.0))
        f.area.radius_deg = 180.0;
    if (!whole_sky(f.area.radius_deg)) {
        // fmod keeps the sign, so -30 stays -30 here and the next line turns it into 330.
        f.area.ra_deg = std::fmod(f.area.ra_deg, 360.0);
        if (f.area.ra_deg < 0.0) f.area.ra_deg += 360.0;
    }
    // Without the quad file only a local index can be searched, and that needs a position. A
    // whole-sky request fails with 32 before any catalogue is loaded.
    if (!pool.has_quad_file() && whole_sky(f.area.radius_deg)) {
        out.code = 32;
        out.message = "No quad index (" + join_path(pool.folder(), "quads_1000_2000_v2.bin") +
                      "): solving without a position needs it";
        return out;
    }
    try {
        const double start = now_seconds();
        CataloguePool::Lease lease = pool.borrow(hints.epoch);
        out.facts.t_load = now_seconds() - start;
        f.catalogue = &*lease;
        // The local index is used only when a position is known and no quad file exists.
        f.local.use_local = !whole_sky(f.area.radius_deg) && !pool.has_quad_file();
        if (auto code = detect_and_solve(f, out.facts.bin)) {
            out.code = *code;
        } else {
            out.code = out.solution.ok ? 0 : 1;
            if (out.solution.ok) export_solution(f, command_line);
        }
    } catch (const CatalogueError& e) {
        out.code = e.code;
        out.message = e.what();
    } catch (const std::exception& e) {
        out.code = 33;
        out.message = std::string("Error reading star database: ") + e.what();
    }
    out.facts.stars = out.stars.size();
    // After any early stop, solution.ok is cleared so a partial solution is never reported as
    // solved.
    if (out.code > 1) out.solution.ok = false;
    return out;
}

}  // namespace vesquin
