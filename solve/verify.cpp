// Verification: predicted catalogue stars against the brightest detected stars.
#include "solve/verify.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/process.h"
#include "solve/geometry.h"
#include "solve/plate_fit.h"
#include "solve/refined_count.h"
#include "solve/similarity.h"

namespace vesquin {
namespace {

constexpr std::size_t kConeKeep = 3000;
constexpr std::size_t kExamineMax = 800;
constexpr std::int32_t kInImageMax = 200;
constexpr std::int32_t kInImageMin = 20;
constexpr std::int32_t kTrialsPerStar = 2;
constexpr double kOccludedShare = 0.8;  // occupied share of the image at or below which foreground is assumed
constexpr double kMatchRadius = 10.0;
constexpr std::size_t kFitDepthPerStar = 3;
constexpr double kAcceptScore = 20.0;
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
// their magnitudes in `mags`.
std::vector<TangentPoint> project_cone(const Catalogue& catalogue, const Hypothesis& h, std::vector<double>& mags) {
    const std::vector<std::uint32_t> stars =
        catalogue.brightest_in_cone(h.ra_c, h.dec_c, h.field_radius_arcsec, kConeKeep);
    std::vector<TangentPoint> z;
    z.reserve(stars.size());
    for (const std::uint32_t k : stars) {
        const SkyPosition p = catalogue.star_position(k);
        if (!(cos_from_tangent(p, h.ra_c, h.dec_c) > 0.0)) continue;
        z.push_back(tan_project(p.ra_deg, p.dec_deg, h.ra_c, h.dec_c));
        mags.push_back(catalogue_magnitude(catalogue.mag(k)));
    }
    return z;
}

// The pixel that the similarity predicts for a tangent-plane point.
PixelPoint predict(const Similarity& s, TangentPoint z, int parity) {
    const Point2 w = apply_similarity(s, {z.xi, z.eta});
    return {w.x, parity == 1 ? -w.y : w.y};
}

bool inside(PixelPoint p, int width, int height) { return p.x > 0 && p.x < width && p.y > 0 && p.y < height; }

// Trials and matches of one verification count.
struct MatchCount {
    std::int32_t n = 0;
    std::int32_t k = 0;
    std::vector<std::int32_t> taken;
};

// Each image star counts once however many catalogue stars land on it: a clump of close
// pairs, blends or bad entries must not pass for many matches. A catalogue star whose
// nearest image star is already taken is left out of the trials as well, so that a clump
// cannot crowd the real stars out of the count either.
void count_prediction(const PointGrid& grid, PixelPoint p, MatchCount& count) {
    double best_d2 = kMatchRadius * kMatchRadius;
    std::int32_t best_index = -1;
    grid.nearest_within(p.x, p.y, kMatchRadius, best_d2, best_index);
    if (best_index >= 0) {
        const std::int32_t index = best_index;
        if (std::find(count.taken.begin(), count.taken.end(), index) != count.taken.end()) return;
        count.taken.push_back(index);
        ++count.k;
    }
    ++count.n;
}

// Drops the catalogue stars after the `depth`-th predicted inside the image.
void keep_brightest_in_image(std::vector<TangentPoint>& z, std::vector<PixelPoint>& pixels, std::vector<double>& mags,
                             std::size_t depth, int width, int height) {
    std::size_t in_image = 0;
    for (std::size_t l = 0; l < z.size(); ++l) {
        if (inside(pixels[l], width, height) && ++in_image > depth) {
            z.resize(l);
            pixels.resize(l);
            mags.resize(l);
            return;
        }
    }
}

}  // namespace

bool verify_hypothesis(const SearchContext& context, const Hypothesis& h, Solution& result) {
    const Catalogue& catalogue = *context.catalogue;
    SolveStats& stats = result.stats;
    std::vector<double> mags;
    std::vector<TangentPoint> z = project_cone(catalogue, h, mags);

    // The similarity again, now about the field centre, so that predictions across the
    // field are not distorted by the projection about star A.
    std::array<Point2, 4> sky{};
    for (int k = 0; k < 4; ++k) {
        const SkyPosition p = catalogue.star_position(h.catalogue_quad[k]);
        if (!(cos_from_tangent(p, h.ra_c, h.dec_c) > 0.0)) return false;
        const TangentPoint t = tan_project(p.ra_deg, p.dec_deg, h.ra_c, h.dec_c);
        sky[k] = {t.xi, t.eta};
    }
    const Similarity s = fit_similarity(sky.data(), h.image_quad.data(), 4, h.parity == 1);
    if (!finite(s.a) || !finite(s.t)) return false;

    // Two counts over the same predictions: over the whole image, and, when detection left
    // a fifth of the image or more empty (foreground), over the part where it found stars,
    // against the star density there. There the trials stop at twice the stars found: the
    // brightest catalogue stars of the visible sky, not the faint ones a sparse list never
    // holds. Both limits are fixed before any match is looked at, so the second score is as
    // honest a probability as the first; taking the better one at most doubles the chance
    // of a false accept.
    MatchCount whole;
    MatchCount occupied;
    const double image_area = static_cast<double>(context.width) * static_cast<double>(context.height);
    const bool occluded = context.occupancy.area > 0.0 && context.occupancy.area <= kOccludedShare * image_area;
    const std::int32_t occupied_max =
        occluded ? std::clamp(kTrialsPerStar * context.occupancy.stars, kInImageMin, kInImageMax) : 0;
    // The counts look at the first kExamineMax stars only; the rest are predicted for the fit.
    std::vector<PixelPoint> pixels(z.size());
    const std::size_t examined = std::min(z.size(), kExamineMax);
    for (std::size_t l = 0; l < examined; ++l) pixels[l] = predict(s, z[l], h.parity);
    for (std::size_t l = 0; l < kExamineMax && (whole.n < kInImageMax || occupied.n < occupied_max) && l < z.size();
         ++l) {
        const PixelPoint p = pixels[l];
        if (!inside(p, context.width, context.height)) continue;
        if (whole.n < kInImageMax) count_prediction(context.verify_grid, p, whole);
        if (occupied.n < occupied_max && context.occupancy.covers(p.x, p.y))
            count_prediction(context.verify_grid, p, occupied);
    }
    if (whole.n < kInImageMin) {
        ++stats.rejected;
        return false;
    }
    double score = -binomial_tail_log10(whole.k, whole.n, context.p0);
    if (!std::isfinite(score)) return false;
    std::int32_t k = whole.k;
    std::int32_t n_in = whole.n;
    if (occupied.n >= kInImageMin) {
        const double occupied_score = -binomial_tail_log10(occupied.k, occupied.n, context.p_occupied);
        if (occupied_score > score) {
            score = occupied_score;
            k = occupied.k;
            n_in = occupied.n;
        }
    }
    // The quad's similarity carries its four stars' centroid errors across the field, so
    // that far from the quad its predictions may sit pixels off: the 10 px count allows for
    // that and pays for it where detections are dense (foliage, nebulae, crowded fields),
    // where chance matches within 10 px are common. When the caller asks (a last attempt,
    // after the usual counts found nothing), a hypothesis that fails is counted once
    // more after affine corrections fitted to its own matches, within 2 px against the
    // chance of a star within 2 px; each catalogue star is counted through a map fitted
    // without it (refined_count), so the count stays binomial under chance. The better of
    // the counts is kept, as above.
    bool tight = false;
    if (context.tight_count && !(score >= kAcceptScore)) {
        RefinedCount refined = refined_count(z, pixels, context.verify_grid, *context.x, *context.y, context.width,
                                             context.height, kInImageMax, kExamineMax);
        if (refined.n >= kInImageMin) {
            const double r = kRefineCountRadius / kMatchRadius;
            const double refined_score = -binomial_tail_log10(refined.k, refined.n, context.p0 * r * r);
            if (refined_score > score) {
                score = refined_score;
                k = refined.k;
                n_in = refined.n;
                pixels = std::move(refined.pixels);
                tight = true;
            }
        }
    }
    ++stats.verified;
    // Written so that a NaN score can never pass.
    if (!(score >= kAcceptScore)) {
        ++stats.rejected;
        stats.best_rejected = std::max(stats.best_rejected, score);
        return false;
    }

    stats.t_search = now_seconds() - context.start - context.t_prep;
    result.ra0 = h.ra_c;
    result.dec0 = h.dec_c;
    // The fit takes every catalogue star, so the ones the counts did not read are predicted now.
    for (std::size_t l = examined; l < z.size(); ++l) pixels[l] = predict(s, z[l], h.parity);
    // Accepted only on the tight count, the field has dense detections somewhere, which
    // would pair by chance with the faint catalogue stars predicted among them and pull the
    // fit: it is fitted against the brightest catalogue stars only, a few per detected star.
    if (tight)
        keep_brightest_in_image(z, pixels, mags, kFitDepthPerStar * context.x->size(), context.width, context.height);
    if (!refine_plate_fit(z, pixels, *context.x, *context.y, context.width, context.height, result, mags)) {
        ++stats.rejected;
        return false;
    }
    result.ref_stars = std::move(z);
    result.ref_mags = std::move(mags);
    derive_pointing(result);
    result.ok = true;
    result.kmatch = k;
    result.nverify = n_in;
    result.log10p = score;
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
