// The solve attempt: the hinted search, then the sweep over trial scales when allowed.
#include "solve/strategy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/process.h"
#include "solve/search.h"

namespace vesquin {
namespace {

constexpr double kHintedTolerance = 0.15;
constexpr double kSweepLow = 0.3;
constexpr double kSweepHigh = 12.0;
constexpr double kSweepRatio = 1.2;
constexpr double kSweepTolerance = 0.11;
constexpr int kFirstPassQuads = 100;
// Beyond these a scale hint is absurd and counts as none.
constexpr double kHintMin = 1e-4;
constexpr double kHintMax = 1e5;

bool usable_hint(double scale) { return std::isfinite(scale) && scale >= kHintMin && scale <= kHintMax; }

void update_local(SolveContext& context, const SkyHint& hint, double extent) {
    if (context.local != nullptr) update_local_index(*context.catalogue, *context.local, hint, extent);
}

void add_counts(SolveStats& total, const SolveStats& r) {
    total.quads_tried += r.quads_tried;
    total.hits += r.hits;
    total.scale_ok += r.scale_ok;
    total.verified += r.verified;
    total.rejected += r.rejected;
    total.best_rejected = std::max(total.best_rejected, r.best_rejected);
}

}  // namespace

Solution solve_attempt(SolveContext& context, const SkyHint& hint, bool is_last_radius) {
    const bool has_hint = usable_hint(context.scale_hint);
    update_local(context, hint, context.hinted_extent);
    Solution result;
    if (has_hint) {
        result = search_quads(*context.catalogue, *context.x, *context.y, context.width, context.height,
                              context.scale_hint, kHintedTolerance, -1, hint);
    }
    if (result.ok || !(is_last_radius || !has_hint)) return result;

    const std::int32_t hinted_quads = result.stats.quads_tried;
    update_local(context, hint, context.blind_extent);
    result = scale_sweep(context, kSweepLow, kSweepHigh, hint);
    if (result.ok && has_hint && context.warning != nullptr) {
        char text[200];
        std::snprintf(text, sizeof text, "Warning scale was inaccurate! Set FOV=%.2fd, scale=%.3f\"",
                      context.height * result.scale / 3600, result.scale);
        *context.warning = text;
    }
    result.stats.quads_tried += hinted_quads;
    return result;
}

Solution scale_sweep(SolveContext& context, double low, double high, const SkyHint& hint) {
    const double start = now_seconds();
    // Bounded so that absurd arguments cannot make the loop endless.
    const double steps = std::ceil(std::log(high / low) / std::log(kSweepRatio));
    const int n = std::isfinite(steps) && low > 0 ? static_cast<int>(std::clamp(steps, 0.0, 1000.0)) : -1;
    SolveStats total;
    for (const int quad_limit : {kFirstPassQuads, -1}) {
        for (int j = 0; j <= n; ++j) {
            const double s = low * std::pow(kSweepRatio, j);
            Solution r = search_quads(*context.catalogue, *context.x, *context.y, context.width, context.height, s,
                                      kSweepTolerance, quad_limit, hint);
            ++total.guesses;
            add_counts(total, r.stats);
            if (r.ok) {
                const double t_prep = r.stats.t_prep;
                const double t_search = r.stats.t_search;
                r.stats = total;
                r.stats.t_prep = t_prep;
                r.stats.t_search = t_search;
                r.guess = s;
                r.stats.t_total = now_seconds() - start;
                return r;
            }
        }
    }
    Solution none;
    none.stats = total;
    none.stats.t_total = now_seconds() - start;
    return none;
}

}  // namespace vesquin
