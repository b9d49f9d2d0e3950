// The counts of a verification.
#include "solve/verify_counts.h"

#include <algorithm>
#include <cmath>

#include "solve/occupancy.h"
#include "solve/refined_count.h"

namespace vesquin {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMatchRadius = 10.0;  // pixels, the whole-image and occupied-area counts
// The occupied-area count assumes foreground when the detected stars occupy at most this
// share of the image, and tries at most this many catalogue stars per detected star.
constexpr double kOccludedShare = 0.8;
constexpr std::int32_t kTrialsPerStar = 2;
constexpr double kSparseRadius = 3.0;          // pixels
constexpr std::int32_t kSparseStarsPerTrial = 4;  // detected stars that may match, per in-image catalogue star
constexpr std::int32_t kSparseMinMatches = 5;
constexpr std::int32_t kSparseMaxStars = 1000;  // as the whole-image count: the brightest detections

// Trials and matches of one count, with the detected stars already taken.
struct Tally {
    std::int32_t n = 0;
    std::int32_t k = 0;
    std::vector<std::int32_t> taken;

    // One trial whose nearest detected star within the count's radius is `index` (-1:
    // none). A catalogue star whose nearest detected star is already taken is left out of
    // the trials as well, so that a clump cannot crowd the real stars out of the count.
    void add(std::int32_t index) {
        if (index >= 0) {
            if (std::find(taken.begin(), taken.end(), index) != taken.end()) return;
            taken.push_back(index);
            ++k;
        }
        ++n;
    }
};

std::int32_t nearest_in_grid(const PointGrid& grid, PixelPoint p, double radius) {
    double best_d2 = radius * radius;
    std::int32_t best_index = -1;
    grid.nearest_within(p.x, p.y, radius, best_d2, best_index);
    return best_index;
}

Count scored_count(CountKind kind, const Tally& t, double p, std::int32_t min_trials) {
    Count c;
    c.kind = kind;
    c.n = t.n;
    c.k = t.k;
    c.scored = t.n >= min_trials;
    if (c.scored) c.score = -binomial_tail_log10(t.k, t.n, p);
    return c;
}

bool is_quad_star(const Hypothesis& h, std::uint32_t number) {
    return std::find(h.catalogue_quad.begin(), h.catalogue_quad.end(), number) != h.catalogue_quad.end();
}

}  // namespace

bool Count::accepts() const {
    const std::int32_t fewest = counts_few_stars(kind) ? kSparseMinMatches : 0;
    // Written so that a NaN score can never pass.
    return scored && score >= kAcceptScore && k >= fewest;
}

bool inside_image(PixelPoint p, int width, int height) {
    return p.x > 0 && p.x < width && p.y > 0 && p.y < height;
}

Count whole_image_count(const CountInputs& in) {
    const SearchContext& c = in.context;
    Tally t;
    const std::size_t examined = std::min(in.z.size(), kExamineMax);
    for (std::size_t l = 0; l < examined && t.n < kInImageMax; ++l)
        if (inside_image(in.pixels[l], c.width, c.height)) t.add(nearest_in_grid(c.verify_grid, in.pixels[l], kMatchRadius));
    return scored_count(CountKind::whole_image, t, c.p0, kInImageMin);
}

Count occupied_area_count(const CountInputs& in) {
    const SearchContext& c = in.context;
    const double image_area = static_cast<double>(c.width) * static_cast<double>(c.height);
    const bool occluded = c.occupancy.area > 0.0 && c.occupancy.area <= kOccludedShare * image_area;
    const std::int32_t max_trials = occluded ? std::clamp(kTrialsPerStar * c.occupancy.stars, kInImageMin, kInImageMax) : 0;
    Tally t;
    const std::size_t examined = std::min(in.z.size(), kExamineMax);
    for (std::size_t l = 0; l < examined && t.n < max_trials; ++l) {
        const PixelPoint p = in.pixels[l];
        if (inside_image(p, c.width, c.height) && c.occupancy.covers(p.x, p.y))
            t.add(nearest_in_grid(c.verify_grid, p, kMatchRadius));
    }
    return scored_count(CountKind::occupied_area, t, c.p_occupied, kInImageMin);
}

Count tight_count(const CountInputs& in) {
    const SearchContext& c = in.context;
    RefinedCount refined =
        refined_count(in.z, in.pixels, c.verify_grid, *c.x, *c.y, c.width, c.height, kInImageMax, kExamineMax);
    const double r = kRefineCountRadius / kMatchRadius;
    Tally t;
    t.n = refined.n;
    t.k = refined.k;
    Count count = scored_count(CountKind::tight, t, c.p0 * r * r, kInImageMin);
    count.pixels = std::move(refined.pixels);
    return count;
}

namespace {

// The sparse-field count under the kind's name.
Count bright_star_count(const CountInputs& in, CountKind kind) {
    const SearchContext& c = in.context;
    const Hypothesis& h = in.hypothesis;
    // The trials, fixed by the predictions alone.
    std::vector<PixelPoint> trials;
    std::int32_t in_image = 0;
    const std::size_t examined = std::min(in.z.size(), kExamineMax);
    for (std::size_t l = 0; l < examined && in_image < kInImageMax; ++l) {
        if (!inside_image(in.pixels[l], c.width, c.height)) continue;
        ++in_image;
        if (!is_quad_star(h, in.numbers[l])) trials.push_back(in.pixels[l]);
    }
    // The detected stars that may match, fixed by the number of in-image catalogue stars.
    const std::int32_t listed = static_cast<std::int32_t>(std::min(c.x->size(), c.y->size()));
    const std::int32_t brightest = std::min({listed, kSparseMaxStars, kSparseStarsPerTrial * in_image});
    std::vector<double> sx, sy;
    std::vector<std::int32_t> index;
    for (std::int32_t i = 0; i < brightest; ++i) {
        if (std::find(h.image_stars.begin(), h.image_stars.end(), i) != h.image_stars.end()) continue;
        sx.push_back((*c.x)[static_cast<std::size_t>(i)]);
        sy.push_back((*c.y)[static_cast<std::size_t>(i)]);
        index.push_back(i);
    }
    const auto m = static_cast<std::int32_t>(sx.size());
    const Occupancy occupied = build_occupancy(sx.data(), sy.data(), m, c.width, c.height);
    const double area = std::min(occupied.area, static_cast<double>(c.width) * static_cast<double>(c.height));
    const double p = area > 0.0 ? m * kPi * kSparseRadius * kSparseRadius / area : 1.0;
    // A few stars against a few predictions: the nearest by direct comparison, the first
    // in list order on a tie.
    Tally t;
    for (const PixelPoint q : trials) {
        double best_d2 = kSparseRadius * kSparseRadius;
        std::int32_t best = -1;
        for (std::int32_t s = 0; s < m; ++s) {
            const double dx = sx[static_cast<std::size_t>(s)] - q.x, dy = sy[static_cast<std::size_t>(s)] - q.y;
            const double d2 = dx * dx + dy * dy;
            if (d2 < best_d2 || (d2 == best_d2 && best < 0)) {
                best_d2 = d2;
                best = s;
            }
        }
        t.add(best < 0 ? -1 : index[static_cast<std::size_t>(best)]);
    }
    return scored_count(kind, t, p, kSparseMinMatches);
}

}  // namespace

Count sparse_field_count(const CountInputs& in) { return bright_star_count(in, CountKind::sparse_field); }

Count dense_field_count(const CountInputs& in) { return bright_star_count(in, CountKind::dense_field); }

}  // namespace vesquin
