#include "app/detection_steps.h"

#include "app/bayer_mosaic.h"
#include "detect/binning.h"
#include "detect/sensitive_pass.h"
#include "detect/stars.h"

namespace vesquin {

void to_full_resolution(StarList& stars, int factor) {
    // Real division: the centre of a 2 x 2 block lies half a pixel in.
    const double offset = (factor - 1) / 2.0;
    for (std::size_t i = 0; i < stars.size(); ++i) {
        stars.x[i] = factor * stars.x[i] + offset;
        stars.y[i] = factor * stars.y[i] + offset;
    }
}

std::vector<int> detection_factors(const FitsImage& image, int bin) {
    const bool mosaic = is_bayer_mosaic(image.cards);
    std::vector<int> factors;
    for (int factor : bin > 1 ? std::vector<int>{bin, 1} : std::vector<int>{1}) {
        const int f = detection_factor(mosaic, factor);
        if (factors.empty() || factors.back() != f) factors.push_back(f);
    }
    return factors;
}

StarList detect_first_pass(const FitsImage& image, int factor) {
    // The working image is handed over, so detection reuses its pixels for the residual.
    StarList stars = detect_stars(bin_image(image, factor), kMaxDetectedStars);
    to_full_resolution(stars, factor);
    return stars;
}

StarList detect_sensitive_pass(const FitsImage& image, int factor) {
    StarList stars = detect_faint_stars(bin_image(image, factor), kMaxDetectedStars);
    to_full_resolution(stars, factor);
    return stars;
}

}  // namespace vesquin
