#include "app/frame_solve.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <optional>

#include "app/detection_steps.h"
#include "catalogue/local_index.h"
#include "detect/stars.h"
#include "fits/wcs_cards.h"
#include "platform/files.h"
#include "platform/process.h"
#include "solve/plate_fit.h"
#include "solve/strategy.h"
#include "solve/tan_sip.h"

namespace vesquin {

namespace {

// The command line's constants for the same steps.
constexpr double kLocalFirstRadius = 3.0;
constexpr int kInverseOrder = 5;

bool whole_sky(double radius_deg) { return !(radius_deg < 180.0); }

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
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string line = text;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    out.log.push_back(line);
}

void detect_at(Frame& f, int factor) {
    const double start = now_seconds();
    f.out.stars = detect_first_pass(f.image, factor);
    f.out.facts.t_detect += now_seconds() - start;
    note(f.out, "Binning %dx%d: %zu stars detected", factor, factor, f.out.stars.size());
}

// The sensitive pass, as the command line runs it: its list replaces the first pass's only
// when it is long enough to search.
bool detect_faint_at(Frame& f, int factor) {
    const double start = now_seconds();
    StarList faint = detect_sensitive_pass(f.image, factor);
    f.out.facts.t_detect += now_seconds() - start;
    if (faint.size() < kMinSolveStars) return false;
    f.out.stars = std::move(faint);
    return true;
}

void search_radii(Frame& f) {
    const double half_diagonal = std::hypot(static_cast<double>(f.image.width), static_cast<double>(f.image.height)) / 2.0;
    SolveContext context;
    context.catalogue = f.catalogue;
    context.x = &f.out.stars.x;
    context.y = &f.out.stars.y;
    context.width = f.image.width;
    context.height = f.image.height;
    context.scale_hint = f.scale_hint;
    context.hinted_extent = half_diagonal * (f.scale_hint > 0.0 ? f.scale_hint * 1.15 : 12.0);
    context.blind_extent = half_diagonal * 12.0;
    context.local = &f.local;
    context.warning = &f.out.warning;

    std::vector<double> radii{f.area.radius_deg};
    if (f.local.use_local && f.area.radius_deg > kLocalFirstRadius) radii = {kLocalFirstRadius, f.area.radius_deg};
    for (std::size_t i = 0; i < radii.size(); ++i) {
        SkyHint hint = f.area;
        hint.radius_deg = radii[i];
        f.out.solution = solve_attempt(context, hint, i + 1 == radii.size());
        if (f.out.solution.ok) return;
    }
}

void refine_and_refit(Frame& f) {
    const double start = now_seconds();
    refine_positions(f.image, f.out.stars);
    f.out.solution = refit_solution(f.out.solution, f.out.stars.x, f.out.stars.y, f.image.width, f.image.height);
    f.out.facts.t_refit = now_seconds() - start;
}

// Detection and search over the factors [B, 1], the steps of the command line's legacy run;
// the code when the frame stops early.
std::optional<int> detect_and_solve(Frame& f, int bin) {
    const std::vector<int> factors = detection_factors(f.image, bin);
    for (std::size_t k = 0; k < factors.size(); ++k) {
        const int factor = factors[k];
        detect_at(f, factor);
        const bool retry_left = k + 1 < factors.size();
        bool searched = false;
        if (f.out.stars.size() >= kMinSolveStars) {
            search_radii(f);
            searched = true;
        }
        if (!f.out.solution.ok && detect_faint_at(f, factor)) {
            search_radii(f);
            searched = true;
        }
        if (!searched) {
            if (retry_left) continue;
            f.out.message = "Not enough stars";
            note(f.out, "Not enough stars");
            return 2;
        }
        if (f.out.solution.ok && factor > 1) refine_and_refit(f);
        if (f.out.solution.ok || !retry_left) break;
        note(f.out, "No solution at binning %dx%d, retrying at full resolution", factor, factor);
    }
    return std::nullopt;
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
    out.facts.bin = hints.bin < 1 ? 1 : hints.bin;
    out.facts.t_read = t_read;
    Frame f{image, out, nullptr, LocalIndexState{}, 0.0, SkyHint{}};
    f.local.message = [&out](const std::string& line) { note(out, "%s", line.c_str()); };
    f.scale_hint = std::isfinite(hints.scale) && hints.scale >= 1e-4 && hints.scale <= 1e5 ? hints.scale : 0.0;
    f.area = hints.area;
    if (!(std::isfinite(f.area.ra_deg) && std::isfinite(f.area.dec_deg) && std::fabs(f.area.dec_deg) <= 90.0))
        f.area.radius_deg = 180.0;
    if (!whole_sky(f.area.radius_deg)) {
        f.area.ra_deg = std::fmod(f.area.ra_deg, 360.0);
        if (f.area.ra_deg < 0.0) f.area.ra_deg += 360.0;
    }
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
    if (out.code > 1) out.solution.ok = false;
    return out;
}

}  // namespace vesquin
