// One quad search at one trial scale: thin, form quads, look them up, test hypotheses.
#include "solve/search.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/process.h"
#include "solve/geometry.h"
#include "solve/image_quads.h"
#include "solve/similarity.h"
#include "solve/verify.h"

namespace vesquin {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kCodeTolerance = 0.0036;
constexpr std::int32_t kBrighterAllowed = 3;
constexpr std::int32_t kInnerStars = 3;
// Only the first 1000 detected stars, or all of them when there are fewer, enter the verification
// grid, the occupancy and the chance figures p0 and p_occupied.
constexpr std::int32_t kVerifyStars = 1000;
// Serves both as the verification grid's cell side and as the radius r in the chance figures,
// which are m·π·r² over an area.
constexpr double kVerifyCell = 10.0;

bool finite(Point2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Quads of bright stars first: stable order by the sum of full-list star indices.
void order_by_brightness(std::vector<std::array<std::uint32_t, 4>>& quads, const std::vector<std::int32_t>& kept) {
    // Quad entries index kept, which maps to full-list indices; the four int32 indices are summed
    // in int64 so the key cannot overflow.
    std::vector<std::int64_t> key(quads.size());
    std::vector<std::size_t> order(quads.size());
    for (std::size_t q = 0; q < quads.size(); ++q) {
        key[q] = std::int64_t{kept[quads[q][0]]} + kept[quads[q][1]] + kept[quads[q][2]] + kept[quads[q][3]];
        order[q] = q;
    }
    // The sort is stable, so quads with equal sums keep their enumeration order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key[a] < key[b]; });
    std::vector<std::array<std::uint32_t, 4>> sorted(quads.size());
    for (std::size_t q = 0; q < order.size(); ++q) sorted[q] = quads[order[q]];
    quads.swap(sorted);
}

// References to the search's fixed inputs, shared by every hypothesis test; it must not outlive
// the locals of search_quads.
struct QuadSearch {
    const Catalogue& catalogue;
    const SearchContext& context;
    double scale;
    double scale_tolerance;
    const SkyHint& hint;
    const std::vector<Point2>& parity0;
};

// Forms the hypothesis of one catalogue quad answering one image quad and runs the cheap
// tests (scale, then position) before the costly verification. True when accepted.
bool test_hypothesis(const QuadSearch& s, const std::array<std::uint32_t, 4>& image_quad,
                     const std::array<std::uint32_t, 4>& catalogue_quad, int parity, Solution& result) {
    Hypothesis h;
    h.parity = parity;
    h.catalogue_quad = catalogue_quad;
    const SkyPosition a_pos = s.catalogue.star_position(catalogue_quad[0]);
    std::array<Point2, 4> sky{};
    for (int k = 0; k < 4; ++k) {
        const SkyPosition p = k == 0 ? a_pos : s.catalogue.star_position(catalogue_quad[k]);
        // Every star is projected about star A, so A lands at (0, 0) and the quad is fitted in A's
        // tangent plane.
        const TangentPoint t = tan_project(p.ra_deg, p.dec_deg, a_pos.ra_deg, a_pos.dec_deg);
        sky[k] = {t.xi, t.eta};
        h.image_quad[k] = s.parity0[image_quad[k]];
    }
    // The image positions are the unmirrored ones for both parities; parity 1 reaches the fit only
    // as its flag.
    const Similarity sim = fit_similarity(sky.data(), h.image_quad.data(), 4, parity == 1);
    if (!finite(sim.a) || !finite(sim.t)) return false;
    // With |a| pixels per sky unit, 1/|a| is the quad's sky units per pixel; e.g. |a| = 0.5 and
    // scale 2 give |1/0.5/2 − 1| = 0, which passes any tolerance.
    const double a_abs = std::hypot(sim.a.x, sim.a.y);
    // Written so that NaN fails the test.
    if (!(std::fabs(1.0 / a_abs / s.scale - 1.0) <= s.scale_tolerance)) return false;
    ++result.stats.scale_ok;

    const double w = s.context.width;
    const double hgt = s.context.height;
    // This is the image centre minus the translation, with its y negated for parity 1 to match the
    // mirrored frame; dividing by a as complex numbers gives the centre's tangent-plane point
    // about A.
    const Point2 centre{w / 2 - sim.t.x, (parity == 1 ? -hgt / 2 : hgt / 2) - sim.t.y};
    const Point2 zc = complex_divide(centre, sim.a);
    if (!finite(zc)) return false;
    const SkyCoord c = tan_unproject(zc.x, zc.y, a_pos.ra_deg, a_pos.dec_deg);
    if (!std::isfinite(c.ra) || !std::isfinite(c.dec)) return false;
    // A radius of 180 degrees or more leaves the hint unused.
    if (s.hint.radius_deg < 180 && !within_radius(c.ra, c.dec, s.hint.ra_deg, s.hint.dec_deg, s.hint.radius_deg)) {
        return false;
    }
    h.ra_c = c.ra;
    h.dec_c = c.dec;
    // Half the image diagonal in sky units, with a 5% margin; e.g. 3000 × 2000 pixels at |a| = 0.5
    // give 1802.8 / 0.5 × 1.05 ≈ 3785.8.
    h.field_radius_arcsec = std::hypot(w, hgt) / 2 / a_abs * 1.05;
    const double start = now_seconds();
    const bool accepted = verify_hypothesis(s.context, h, result);
    // Time is added for rejected hypotheses too.
    result.stats.t_verify += now_seconds() - start;
    return accepted;
}

}  // namespace

Solution search_quads(const Catalogue& catalogue, const std::vector<double>& x, const std::vector<double>& y,
                      int width, int height, double scale, double scale_tolerance, int quad_limit,
                      const SkyHint& hint, int quad_class, bool tight_count, std::int32_t tried_before) {
    SearchContext context;
    context.start = now_seconds();
    Solution result;
    // Point grids index with int32; no real star list comes near that.
    const auto n = static_cast<std::int32_t>(
        std::min<std::size_t>(std::min(x.size(), y.size()), std::numeric_limits<std::int32_t>::max()));
    // A scale that is not a positive finite number gives no quads: nothing to search.
    if (!(scale > 0) || !std::isfinite(scale)) {
        result.stats.t_total = now_seconds() - context.start;
        return result;
    }

    // Thins the stars; kept holds full-list indices, and quads index into kept and the parity
    // arrays, not into x and y.
    const std::vector<std::int32_t> kept =
        select_uniform_stars(x.data(), y.data(), n, class_uniformity_radius_px(quad_class, scale), kBrighterAllowed);
    std::vector<Point2> parity0(kept.size());
    std::vector<Point2> parity1(kept.size());
    for (std::size_t k = 0; k < kept.size(); ++k) {
        parity0[k] = {x[kept[k]], y[kept[k]]};
        // The y-mirrored copy gives the codes for a flipped image.
        parity1[k] = {x[kept[k]], -y[kept[k]]};
    }
    std::vector<std::array<std::uint32_t, 4>> quads =
        enumerate_image_quads(parity0, class_min_pair_px(quad_class, scale), class_max_pair_px(quad_class, scale),
                              kInnerStars);
    order_by_brightness(quads, kept);
    // The cut comes after sorting, so a limit keeps the quads with the lowest index sums; a
    // negative limit keeps all.
    if (quad_limit >= 0 && static_cast<std::size_t>(quad_limit) < quads.size()) quads.resize(quad_limit);

    const std::int32_t m = std::min(n, kVerifyStars);
    context.catalogue = &catalogue;
    context.x = &x;
    context.y = &y;
    context.width = width;
    context.height = height;
    context.tight_count = tight_count;
    context.verify_grid = PointGrid::build(x.data(), y.data(), m, kVerifyCell);
    // In double: W * H of two large int32 sizes overflows int.
    context.p0 = m * kPi * kVerifyCell * kVerifyCell / (static_cast<double>(width) * static_cast<double>(height));
    context.occupancy = build_occupancy(x.data(), y.data(), m, width, height);
    // The same figure over the occupied area only; an area of zero gives 1.
    context.p_occupied =
        context.occupancy.area > 0.0 ? m * kPi * kVerifyCell * kVerifyCell / context.occupancy.area : 1.0;
    context.t_prep = now_seconds() - context.start;
    result.stats.t_prep = context.t_prep;

    const QuadSearch search{catalogue, context, scale, scale_tolerance, hint, parity0};
    std::vector<std::array<std::uint32_t, 4>> answers;
    // Skips the first tried_before quads of the ordered list, and a negative value skips none;
    // quads_tried counts only the quads tried here.
    for (std::size_t q = static_cast<std::size_t>(std::max(0, tried_before)); q < quads.size(); ++q) {
        const auto& quad = quads[q];
        ++result.stats.quads_tried;
        for (int parity = 0; parity < 2; ++parity) {
            std::array<std::uint32_t, 4> canonical{};
            // Each quad is tried in both parities, and the canonical order returned with the code
            // is the one passed on as the image quad.
            const QuadCode code = quad_code(parity == 0 ? parity0.data() : parity1.data(), quad, canonical);
            catalogue.find_quads(quad_class, code, kCodeTolerance, answers);
            for (const auto& catalogue_quad : answers) {
                ++result.stats.hits;
                if (test_hypothesis(search, canonical, catalogue_quad, parity, result)) return result;
            }
        }
    }
    result.stats.t_total = now_seconds() - context.start;
    return result;
}

}  // namespace vesquin
