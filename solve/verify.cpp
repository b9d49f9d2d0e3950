// Verification: predicted catalogue stars against the brightest detected stars.
#include "solve/verify.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/process.h"
#include "solve/geometry.h"
#include "solve/plate_fit.h"
#include "solve/similarity.h"
#include "solve/verify_counts.h"

namespace vesquin {
namespace {

// The fit after an acceptance on the tight count takes the brightest catalogue stars only,
// three per detected star (see verify_hypothesis).
constexpr std::size_t kFitDepthPerStar = 3;
// The cone keeps its brightest 3000 stars: more than the counts read (800) and than a fit
// needs, and a bound on what a false hypothesis costs to project.
constexpr std::size_t kConeKeep = 3000;
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

bool finite(Point2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Cosine of the angle between a star and the tangent point; a star at 90 degrees or more
// would project sign-flipped into the plane, so callers drop it.
double cos_from_tangent(SkyPosition p, double ra0, double dec0) {
    const double dec = p.dec_deg * kDegToRad;
    const double d0 = dec0 * kDegToRad;
    return std::cos(dec) * std::cos(d0) * std::cos((p.ra_deg - ra0) * kDegToRad) + std::sin(dec) * std::sin(d0);
}

// The catalogue stars of the cone as tangent-plane points about the field centre, with
// their star numbers and magnitudes.
struct ConeStars {
    std::vector<TangentPoint> z;
    std::vector<std::uint32_t> numbers;
    std::vector<double> mags;
};

ConeStars project_cone(const Catalogue& catalogue, const Hypothesis& h) {
    const std::vector<std::uint32_t> stars =
        catalogue.brightest_in_cone(h.ra_c, h.dec_c, h.field_radius_arcsec, kConeKeep);
    ConeStars cone;
    cone.z.reserve(stars.size());
    cone.numbers.reserve(stars.size());
    cone.mags.reserve(stars.size());
    for (const std::uint32_t k : stars) {
        const SkyPosition p = catalogue.star_position(k);
        if (!(cos_from_tangent(p, h.ra_c, h.dec_c) > 0.0)) continue;
        cone.z.push_back(tan_project(p.ra_deg, p.dec_deg, h.ra_c, h.dec_c));
        cone.numbers.push_back(k);
        cone.mags.push_back(catalogue_magnitude(catalogue.mag(k)));
    }
    return cone;
}

// The similarity again, now about the field centre, so that predictions across the field
// are not distorted by the projection about star A. False when a quad star lies 90 degrees
// or more from the centre or the fit is not finite.
bool centre_similarity(const Catalogue& catalogue, const Hypothesis& h, Similarity& s) {
    std::array<Point2, 4> sky{};
    for (int k = 0; k < 4; ++k) {
        const SkyPosition p = catalogue.star_position(h.catalogue_quad[k]);
        if (!(cos_from_tangent(p, h.ra_c, h.dec_c) > 0.0)) return false;
        const TangentPoint t = tan_project(p.ra_deg, p.dec_deg, h.ra_c, h.dec_c);
        sky[k] = {t.xi, t.eta};
    }
    s = fit_similarity(sky.data(), h.image_quad.data(), 4, h.parity == 1);
    return finite(s.a) && finite(s.t);
}

// The pixel that the similarity predicts for a tangent-plane point.
PixelPoint predict(const Similarity& s, TangentPoint z, int parity) {
    const Point2 w = apply_similarity(s, {z.xi, z.eta});
    return {w.x, parity == 1 ? -w.y : w.y};
}

// Drops the catalogue stars after the `depth`-th predicted inside the image.
void keep_brightest_in_image(std::vector<TangentPoint>& z, std::vector<PixelPoint>& pixels, std::vector<double>& mags,
                             std::size_t depth, int width, int height) {
    std::size_t in_image = 0;
    for (std::size_t l = 0; l < z.size(); ++l) {
        if (inside_image(pixels[l], width, height) && ++in_image > depth) {
            z.resize(l);
            pixels.resize(l);
            mags.resize(l);
            return;
        }
    }
}

// The counts after the whole-image one, in the order they are tried; the best score
// counts, an equal one later in the table does not replace it. A field scored by the
// whole-image count (20 trials or more) may also be scored over its occupied area, and,
// when these fail, by the dense-field count and last by the tight count; a sparse field
// only by the sparse-field count.
enum class Field { sparse, full };
struct CountRule {
    CountKind kind;
    Field field;          // a field the whole-image count could not score, or one it did
    bool after_failure;   // runs only when the counts before it did not accept
    double promising;     // runs only when the best score so far reaches this
    Count (*run)(const CountInputs&);
};
// The dense-field count runs only for a hypothesis whose whole-image score already stands
// out: 5 happens to a false one once in 100,000, so that the rest cost nothing more.
constexpr double kPromisingScore = 5.0;
constexpr CountRule kCountRules[] = {
    {CountKind::occupied_area, Field::full, false, 0.0, occupied_area_count},
    {CountKind::dense_field, Field::full, true, kPromisingScore, dense_field_count},
    {CountKind::tight, Field::full, true, 0.0, tight_count},
    {CountKind::sparse_field, Field::sparse, false, 0.0, sparse_field_count},
};

// The best count of a hypothesis by the table; unscored when none could be scored, and
// none at all (scored false, kind none) when the whole-image score is not finite.
Count best_count(const CountInputs& in, bool& finite_score) {
    Count best = whole_image_count(in);
    finite_score = !best.scored || std::isfinite(best.score);
    if (!finite_score) return best;
    const Field field = best.scored ? Field::full : Field::sparse;
    for (const CountRule& rule : kCountRules) {
        if (!in.context.counts.has(rule.kind) || rule.field != field) continue;
        if (rule.after_failure && best.accepts()) continue;
        if (!(best.score >= rule.promising)) continue;
        Count c = rule.run(in);
        if (c.scored && (!best.scored || c.score > best.score)) best = std::move(c);
    }
    return best;
}

}  // namespace

bool verify_hypothesis(const SearchContext& context, const Hypothesis& h, Solution& result) {
    const Catalogue& catalogue = *context.catalogue;
    SolveStats& stats = result.stats;
    ConeStars cone = project_cone(catalogue, h);
    Similarity s;
    if (!centre_similarity(catalogue, h, s)) return false;
    // The counts read the first kExamineMax stars only; the rest are predicted for the fit.
    std::vector<PixelPoint> pixels(cone.z.size());
    const std::size_t examined = std::min(cone.z.size(), kExamineMax);
    for (std::size_t l = 0; l < examined; ++l) pixels[l] = predict(s, cone.z[l], h.parity);

    bool finite_score = true;
    Count best = best_count({context, h, cone.z, cone.numbers, pixels}, finite_score);
    if (!finite_score) return false;
    if (!best.scored) {
        ++stats.rejected;
        return false;
    }
    ++stats.verified;
    if (!best.accepts()) {
        ++stats.rejected;
        stats.best_rejected = std::max(stats.best_rejected, best.score);
        return false;
    }

    stats.t_search = now_seconds() - context.start - context.t_prep;
    result.ra0 = h.ra_c;
    result.dec0 = h.dec_c;
    if (!best.pixels.empty()) pixels = std::move(best.pixels);
    // The fit takes every catalogue star, so the ones the counts did not read are predicted now.
    for (std::size_t l = examined; l < cone.z.size(); ++l) pixels[l] = predict(s, cone.z[l], h.parity);
    std::vector<TangentPoint>& z = cone.z;
    std::vector<double>& mags = cone.mags;
    // Accepted on the tight count, the field has dense detections somewhere, which would
    // pair by chance with the faint catalogue stars predicted among them and pull the fit:
    // it is fitted against the brightest catalogue stars only, a few per detected star.
    if (best.kind == CountKind::tight)
        keep_brightest_in_image(z, pixels, mags, kFitDepthPerStar * context.x->size(), context.width, context.height);
    if (!refine_plate_fit(z, pixels, *context.x, *context.y, context.width, context.height, result, mags,
                          counts_few_stars(best.kind))) {
        ++stats.rejected;
        return false;
    }
    result.ref_stars = std::move(z);
    result.ref_mags = std::move(mags);
    derive_pointing(result);
    result.ok = true;
    result.kmatch = best.k;
    result.nverify = best.n;
    result.log10p = best.score;
    result.accepted_by = best.kind;
    stats.t_total = now_seconds() - context.start;
    return true;
}

double binomial_tail_log10(int k, int n, double p) {
    if (k < 1 || p >= 1) return 0.0;
    if (std::isnan(p)) return p;
    if (k > n || p <= 0) return -std::numeric_limits<double>::infinity();
    const double ln_p = std::log(p);
    const double ln_q = std::log(1.0 - p);
    const double ln_n = std::lgamma(n + 1.0);
    std::vector<double> terms;
    terms.reserve(static_cast<std::size_t>(n - k + 1));
    double m = -std::numeric_limits<double>::infinity();
    for (int i = k; i <= n; ++i) {
        const double l = ln_n - std::lgamma(i + 1.0) - std::lgamma(n - i + 1.0) + i * ln_p + (n - i) * ln_q;
        terms.push_back(l);
        m = std::max(m, l);
    }
    double sum = 0.0;
    for (const double l : terms) sum += std::exp(l - m);
    return (std::log(sum) + m) / std::log(10.0);
}

}  // namespace vesquin
