// detect_stars: blobs and point sources of a working image, as one star list.
#include "detect/stars.h"

#include <algorithm>
#include <numeric>

#include "detect/background.h"
#include "detect/flat_image.h"
#include "detect/point_sources.h"

namespace vesquin {

namespace {

// Orders the candidates by box flux, largest first; equal fluxes keep raster order.
void order_by_flux(std::vector<Candidate>& candidates, const std::vector<float>& flux) {
    std::vector<std::size_t> order(candidates.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return flux[a] > flux[b]; });
    std::vector<Candidate> sorted;
    sorted.reserve(candidates.size());
    for (std::size_t i : order) sorted.push_back(candidates[i]);
    candidates.swap(sorted);
}

// Detection from the residual image R (the working image minus its background).
StarList detect_in_residual(const Image& residual, int max_stars) {
    StarList stars;
    // S is made band by band from R: the threshold from its sampled rows, then candidates,
    // the values around them and its maximum in one scan; the whole plane never exists.
    const SmoothedRows smoothed(residual, 2.0);
    SmoothedScan scan = scan_smoothed(smoothed, smoothed_threshold(smoothed));
    std::vector<Candidate>& candidates = scan.candidates;
    const float floor = 1e-6f * scan.max;

    const std::vector<Blob> blobs = find_blobs(residual);
    drop_near_blobs(candidates, blobs);
    drop_wide_bright(residual, candidates, robust_sigma(sample_grid(residual, 7)));
    order_by_flux(candidates, box_fluxes(residual, candidates));

    const std::int64_t room = std::max<std::int64_t>(0, static_cast<std::int64_t>(max_stars) - static_cast<std::int64_t>(blobs.size()));
    const std::size_t kept = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(candidates.size()), room));
    stars.x.reserve(blobs.size() + kept);
    stars.y.reserve(blobs.size() + kept);
    stars.blob.reserve(blobs.size() + kept);
    for (const Blob& b : blobs) stars.add(b.x, b.y, 1);
    for (std::size_t i = 0; i < kept; ++i) {
        const Candidate& c = candidates[i];
        const Neighbourhood& n = scan.around[static_cast<std::size_t>(c.index)];
        const float dx = log_parabola_offset(n.left, n.centre, n.right, floor);
        const float dy = log_parabola_offset(n.up, n.centre, n.down, floor);
        stars.add(static_cast<double>(c.x) + static_cast<double>(dx), static_cast<double>(c.y) + static_cast<double>(dy), 0);
    }
    return stars;
}

}  // namespace

StarList detect_stars(const Image& image, int max_stars) {
    if (image.width < 61 || image.height < 61) return {};
    StarList flat;
    if (flat_image_stars(image, flat)) return flat;
    return detect_in_residual(subtract_background(image, 128), max_stars);
}

StarList detect_stars(Image&& image, int max_stars) {
    if (image.width < 61 || image.height < 61) return {};
    StarList flat;
    if (flat_image_stars(image, flat)) return flat;
    Image residual = std::move(image);
    subtract_background_in_place(residual, 128);
    return detect_in_residual(residual, max_stars);
}

}  // namespace vesquin
