#include "app/search_loop.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "app/detection_steps.h"
#include "detect/stars.h"
#include "platform/process.h"
#include "solve/plate_fit.h"
#include "solve/strategy.h"

namespace vesquin {

namespace {

constexpr double kLocalFirstRadius = 3.0;  // degrees: a local index this wide is tried first

bool image_cut_short(const SearchLoop& loop) { return loop.image && loop.image->pixels.file.cut_short(); }

// One solve attempt per radius until one solves.
void search_radii(const SearchLoop& loop, const StarList& stars, Solution& solution, bool tight_count = false) {
    // Extent in double: W and H may each be near 2^31.
    const double half_diagonal = std::hypot(static_cast<double>(loop.width), static_cast<double>(loop.height)) / 2.0;
    SolveContext context;
    context.catalogue = loop.catalogue;
    context.x = &stars.x;
    context.y = &stars.y;
    context.width = loop.width;
    context.height = loop.height;
    context.scale_hint = loop.scale_hint;
    context.hinted_extent = half_diagonal * (loop.scale_hint > 0.0 ? loop.scale_hint * 1.15 : 12.0);
    context.blind_extent = half_diagonal * 12.0;
    context.local = loop.local;
    context.warning = loop.warning;
    context.tight_count = tight_count;
    context.scale_low = loop.scale_low;
    context.scale_high = loop.scale_high;
    context.limits = loop.limits;

    std::vector<double> radii{loop.area.radius_deg};
    if (loop.local->use_local && loop.area.radius_deg > kLocalFirstRadius)
        radii = {kLocalFirstRadius, loop.area.radius_deg};
    for (std::size_t i = 0; i < radii.size(); ++i) {
        SkyHint hint = loop.area;
        hint.radius_deg = radii[i];
        solution = solve_attempt(context, hint, i + 1 == radii.size());
        check_catalogue_intact(*loop.catalogue);
        if (solution.ok || loop.limits.expired()) return;
    }
}

void send(const SearchLoop& loop, const char* format, ...) __attribute__((format(printf, 2, 3)));
void send(const SearchLoop& loop, const char* format, ...) {
    if (!loop.message) return;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    loop.message(text);
}

}  // namespace

std::optional<int> detect_and_search(const SearchLoop& loop, StarList& stars, Solution& solution, SearchTimes& times) {
    const std::vector<int> factors = loop.image ? detection_factors(*loop.image, loop.bin) : std::vector<int>{1};
    for (std::size_t k = 0; k < factors.size(); ++k) {
        const int factor = factors[k];
        if (loop.image) {
            const double start = now_seconds();
            stars = detect_first_pass(*loop.image, factor);
            times.t_detect += now_seconds() - start;
            send(loop, "Binning %dx%d: %zu stars detected\n", factor, factor, stars.size());
        }
        if (image_cut_short(loop)) return 16;
        const bool retry_left = loop.retry_at_full_resolution && k + 1 < factors.size();
        bool searched = false;
        if (stars.size() >= kMinSolveStars) {
            search_radii(loop, stars, solution);
            searched = true;
        }
        if (!solution.ok && loop.image) {
            // The sensitive pass; its list replaces the first one only when it is long enough
            // to search. No message: the messages of a run keep their documented sequence.
            const double start = now_seconds();
            StarList faint = detect_sensitive_pass(*loop.image, factor);
            times.t_detect += now_seconds() - start;
            if (faint.size() >= kMinSolveStars) {
                stars = std::move(faint);
                search_radii(loop, stars, solution);
                searched = true;
            }
            if (image_cut_short(loop)) return 16;
        }
        if (!solution.ok && loop.limits.expired()) return 3;
        if (!solution.ok && searched) {
            // Last, the list searched again with verification's tight second count, for
            // frames whose detections crowd one part (foliage): only after the usual counts
            // found nothing, so that every frame they solve solves as before.
            search_radii(loop, stars, solution, true);
        }
        if (!solution.ok && loop.limits.expired()) return 3;
        if (!searched) {
            if (retry_left) continue;
            send(loop, "Not enough stars\n");
            return 2;
        }
        if (solution.ok && factor > 1) {
            // Re-measured at full resolution and refitted.
            const double start = now_seconds();
            if (loop.image) refine_positions(*loop.image, stars);
            solution = refit_solution(solution, stars.x, stars.y, loop.width, loop.height);
            times.t_refit = now_seconds() - start;
            if (image_cut_short(loop)) return 16;
        }
        if (solution.ok || !retry_left) break;
        send(loop, "No solution at binning %dx%d, retrying at full resolution\n", factor, factor);
    }
    return std::nullopt;
}

}  // namespace vesquin
