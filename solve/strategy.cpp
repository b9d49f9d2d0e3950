// The solve attempt: the hinted search, then the sweep over trial scales when allowed.
#include "solve/strategy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "platform/process.h"
#include "solve/search.h"

namespace vesquin {
namespace {

constexpr double kHintedTolerance = 0.15;
constexpr double kSweepLow = 0.3;
constexpr double kSweepHigh = 12.0;
// With classes beyond the 1000-2000 one the sweep reaches wide fields: 0.3 x 1.2^38 = 305.
constexpr double kClassSweepHigh = 300.0;
// The hinted search tries the fitting class and then its neighbours.
constexpr int kHintedClasses = 3;
constexpr double kSweepRatio = 1.2;
constexpr double kSweepTolerance = 0.11;
constexpr int kFirstPassQuads = 100;
void update_local(SolveContext& context, const SkyHint& hint, double extent, int quad_class = legacy_quad_class) {
    if (context.local != nullptr) update_local_index(*context.catalogue, *context.local, hint, extent, quad_class);
}

// A class can answer when its file is open or when the run builds local indexes.
bool class_available(const SolveContext& context, int c) {
    return context.catalogue->has_class_file(c) || (context.local != nullptr && context.local->use_local);
}

// A catalogue with the 1000-2000 class alone is searched as it always was.
bool legacy_only(const SolveContext& context) {
    for (int c = 0; c < quad_class_count; ++c)
        if (c != legacy_quad_class && class_available(context, c)) return false;
    return true;
}

double short_side(const SolveContext& context) { return std::min(context.width, context.height); }

// The available classes nearest to the one that fits the field at `scale`, nearest (then
// smaller) first; at most `limit`.
std::vector<int> classes_near(const SolveContext& context, double scale, int limit) {
    const int fit = class_for_field(short_side(context) * scale);
    std::vector<int> order;
    for (int d = 0; d < quad_class_count && static_cast<int>(order.size()) < limit; ++d)
        for (const int c : {fit - d, fit + d})
            if (c >= 0 && c < quad_class_count && class_available(context, c) &&
                std::find(order.begin(), order.end(), c) == order.end() && static_cast<int>(order.size()) < limit)
                order.push_back(c);
    return order;
}

void add_counts(SolveStats& total, const SolveStats& r) {
    total.quads_tried += r.quads_tried;
    total.hits += r.hits;
    total.scale_ok += r.scale_ok;
    total.verified += r.verified;
    total.rejected += r.rejected;
    total.best_rejected = std::max(total.best_rejected, r.best_rejected);
    total.t_verify += r.t_verify;
}

// The second pass of a sweep at a scale tries first the quads that the first pass tried there,
// with the same outcome (nothing): it counts them as the first pass did and goes on after
// them. Given the pass's quad limit (negative: the second pass) and the first pass's counters
// at the scale. True when the first pass tried every quad, so that the second is its repeat:
// counted (a guess included) and not run.
bool repeats_first_pass(int quad_limit, const SolveStats& first_pass, SolveStats& total) {
    if (quad_limit >= 0) return false;
    SolveStats counted = first_pass;
    counted.t_verify = 0.0;  // counted, not run again
    add_counts(total, counted);
    if (first_pass.quads_tried >= kFirstPassQuads) return false;
    ++total.guesses;
    return true;
}

// Fills the counters of a finished search series into r (found) or a fresh result.
Solution series_result(Solution r, const SolveStats& total, double start, bool found) {
    if (!found) {
        Solution none;
        none.stats = total;
        none.stats.t_total = now_seconds() - start;
        return none;
    }
    const double t_prep = r.stats.t_prep;
    const double t_search = r.stats.t_search;
    r.stats = total;
    r.stats.t_prep = t_prep;
    r.stats.t_search = t_search;
    r.stats.t_total = now_seconds() - start;
    return r;
}

// The hinted scale searched in the class that fits the field, then in its neighbours.
Solution hinted_class_search(SolveContext& context, const SkyHint& hint) {
    const double start = now_seconds();
    SolveStats total;
    for (const int c : classes_near(context, context.scale_hint, kHintedClasses)) {
        update_local(context, hint, context.hinted_extent, c);
        Solution r = search_quads(*context.catalogue, *context.x, *context.y, context.width, context.height,
                                  context.scale_hint, kHintedTolerance, -1, hint, c, context.tight_count);
        add_counts(total, r.stats);
        if (r.ok) return series_result(std::move(r), total, start, true);
    }
    return series_result(Solution{}, total, start, false);
}

// Trial scales low x 1.2^j, each in the class that fits the field at that scale (or a
// neighbouring one when that class is missing): first 100 quads each, then all.
Solution class_sweep(SolveContext& context, double low, double high, const SkyHint& hint) {
    const double start = now_seconds();
    const int n = static_cast<int>(std::ceil(std::log(high / low) / std::log(kSweepRatio)));
    std::vector<int> cls(n + 1, -1);
    std::array<double, quad_class_count> widest{};  // the largest trial scale of each class
    for (int j = 0; j <= n; ++j) {
        const double s = low * std::pow(kSweepRatio, j);
        const std::vector<int> near = classes_near(context, s, 1);
        const int fit = class_for_field(short_side(context) * s);
        if (!near.empty() && std::abs(near[0] - fit) <= 1) cls[j] = near[0];
        if (cls[j] >= 0) widest[cls[j]] = std::max(widest[cls[j]], s);
    }
    const double half_diagonal = std::hypot(static_cast<double>(context.width), static_cast<double>(context.height)) / 2;
    SolveStats total;
    std::vector<SolveStats> first_pass(static_cast<std::size_t>(n + 1));
    for (const int quad_limit : {kFirstPassQuads, -1}) {
        for (int j = 0; j <= n; ++j) {
            if (cls[j] < 0) continue;
            if (repeats_first_pass(quad_limit, first_pass[j], total)) continue;
            const double s = low * std::pow(kSweepRatio, j);
            update_local(context, hint, half_diagonal * widest[cls[j]] * (1 + kSweepTolerance), cls[j]);
            Solution r = search_quads(*context.catalogue, *context.x, *context.y, context.width, context.height, s,
                                      kSweepTolerance, quad_limit, hint, cls[j], context.tight_count,
                                      quad_limit < 0 ? first_pass[j].quads_tried : 0);
            ++total.guesses;
            add_counts(total, r.stats);
            if (quad_limit >= 0) first_pass[j] = r.stats;
            if (r.ok) {
                r.guess = s;
                return series_result(std::move(r), total, start, true);
            }
        }
    }
    return series_result(Solution{}, total, start, false);
}

}  // namespace

bool usable_scale_hint(double scale_arcsec_px) {
    // Beyond these a scale hint is absurd and counts as none.
    constexpr double kHintMin = 1e-4;
    constexpr double kHintMax = 1e5;
    return std::isfinite(scale_arcsec_px) && scale_arcsec_px >= kHintMin && scale_arcsec_px <= kHintMax;
}

Solution solve_attempt(SolveContext& context, const SkyHint& hint, bool is_last_radius) {
    const bool has_hint = usable_scale_hint(context.scale_hint);
    update_local(context, hint, context.hinted_extent);
    Solution result;
    const bool hinted = has_hint && context.parts != AttemptParts::sweep_only;
    if (hinted && legacy_only(context)) {
        result = search_quads(*context.catalogue, *context.x, *context.y, context.width, context.height,
                              context.scale_hint, kHintedTolerance, -1, hint, legacy_quad_class,
                              context.tight_count);
    } else if (hinted) {
        result = hinted_class_search(context, hint);
    }
    if (result.ok || context.parts == AttemptParts::hint_only || !(is_last_radius || !has_hint)) return result;

    const std::int32_t hinted_quads =
        context.parts == AttemptParts::sweep_only ? context.hinted_quads_tried : result.stats.quads_tried;
    // Zero when the hinted part ran apart: t_total then covers the sweep alone.
    const double hinted_verify = result.stats.t_verify;
    if (legacy_only(context)) {
        update_local(context, hint, context.blind_extent);
        result = scale_sweep(context, kSweepLow, kSweepHigh, hint);
    } else {
        result = class_sweep(context, kSweepLow, kClassSweepHigh, hint);
    }
    if (result.ok && has_hint && context.warning != nullptr) {
        char text[200];
        std::snprintf(text, sizeof text, "Warning scale was inaccurate! Set FOV=%.2fd, scale=%.3f\"",
                      context.height * result.scale / 3600, result.scale);
        *context.warning = text;
    }
    result.stats.quads_tried += hinted_quads;
    result.stats.t_verify += hinted_verify;
    return result;
}

Solution scale_sweep(SolveContext& context, double low, double high, const SkyHint& hint) {
    const double start = now_seconds();
    // Bounded so that absurd arguments cannot make the loop endless.
    const double steps = std::ceil(std::log(high / low) / std::log(kSweepRatio));
    const int n = std::isfinite(steps) && low > 0 ? static_cast<int>(std::clamp(steps, 0.0, 1000.0)) : -1;
    SolveStats total;
    std::vector<SolveStats> first_pass(static_cast<std::size_t>(n + 1));
    for (const int quad_limit : {kFirstPassQuads, -1}) {
        for (int j = 0; j <= n; ++j) {
            if (repeats_first_pass(quad_limit, first_pass[j], total)) continue;
            const double s = low * std::pow(kSweepRatio, j);
            Solution r = search_quads(*context.catalogue, *context.x, *context.y, context.width, context.height, s,
                                      kSweepTolerance, quad_limit, hint, legacy_quad_class,
                                      context.tight_count, quad_limit < 0 ? first_pass[j].quads_tried : 0);
            ++total.guesses;
            add_counts(total, r.stats);
            if (quad_limit >= 0) first_pass[j] = r.stats;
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
