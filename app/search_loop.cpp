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
// A first list shorter than this goes after the sensitive pass's. Verification accepts at a
// score of 20, which a list of a few dozen stars reaches only when nearly all of them match:
// on a real frame the first pass's 25 stars scored 17.9 under the right pointing, after a
// sweep of 6000 quads, where the sensitive pass's 277 solved at once.
constexpr std::size_t kShortFirstList = 30;

bool image_cut_short(const SearchLoop& loop) { return loop.image && loop.image->pixels.file.cut_short(); }

// A list's search at one stage. With the parts apart, the hinted part's quads are kept for
// the sweep's count, so that the report counts them together as for a whole attempt.
struct ListSearch {
    bool last_resort = false;  // the last search: verification may accept by its last-resort counts
    AttemptParts parts = AttemptParts::hint_and_sweep;
    std::int32_t hinted_quads = 0;
};

// One solve attempt per radius until one solves.
void search_radii(const SearchLoop& loop, const StarList& stars, Solution& solution, ListSearch& search) {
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
    context.local = loop.local;
    context.warning = loop.warning;
    context.counts = search.last_resort ? last_resort_counts : usual_counts;
    context.parts = search.parts;
    context.hinted_quads_tried = search.hinted_quads;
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
    if (search.parts == AttemptParts::hint_only) search.hinted_quads = solution.stats.quads_tried;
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
            // %llu: MinGW checks formats as Microsoft's printf, which %zu is not in.
            send(loop, "Binning %dx%d: %llu stars detected\n", factor, factor,
                 static_cast<unsigned long long>(stars.size()));
        }
        if (image_cut_short(loop)) return 16;
        const bool retry_left = loop.retry_at_full_resolution && k + 1 < factors.size();
        bool searched = false;
        // With a scale hint, every list is first searched at the hinted scale alone, then
        // swept over trial scales: a list that fails at the hint (too few stars, a crowded
        // part) costs a sweep only after the other lists had their chance at the hint.
        const StarList first = stars;
        StarList faint;
        bool faint_made = !loop.image;
        ListSearch first_search, faint_search, tight_search;
        tight_search.last_resort = true;
        const std::vector<AttemptParts> stages = loop.scale_hint > 0.0
                                                     ? std::vector<AttemptParts>{AttemptParts::hint_only,
                                                                                 AttemptParts::sweep_only}
                                                     : std::vector<AttemptParts>{AttemptParts::hint_and_sweep};
        // A first list this short seldom verifies even under the right hypothesis, while its
        // sweep tries thousands of quads: the sensitive pass is then made at once and its list
        // searched before it. The first list keeps its turn after it.
        const bool sensitive_first = loop.image && first.size() < kShortFirstList;
        for (const AttemptParts parts : stages) {
            if (loop.limits.expired()) break;
            first_search.parts = faint_search.parts = tight_search.parts = parts;
            bool solved = false;
            for (const bool sensitive : {sensitive_first, !sensitive_first}) {
                if (sensitive && !faint_made) {
                    // The sensitive pass, made once; its list is searched only when it is long
                    // enough. No message: the messages of a run keep their documented sequence.
                    const double start = now_seconds();
                    faint = detect_sensitive_pass(*loop.image, factor);
                    times.t_detect += now_seconds() - start;
                    faint_made = true;
                    if (image_cut_short(loop)) return 16;
                }
                const StarList& list = sensitive ? faint : first;
                if (list.size() < kMinSolveStars) continue;
                search_radii(loop, list, solution, sensitive ? faint_search : first_search);
                searched = true;
                stars = list;
                if ((solved = solution.ok)) break;
            }
            if (solved) break;
            if (searched) {
                // Last at each stage, the fuller list (the sensitive one when it was searched)
                // searched again with verification's tight second count, for frames whose
                // detections crowd one part (foliage): only after the usual counts found nothing
                // at that stage, so that every frame they solve there solves as before.
                stars = faint.size() >= kMinSolveStars ? faint : first;
                search_radii(loop, stars, solution, tight_search);
                if (solution.ok) break;
            }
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
