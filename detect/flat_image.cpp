#include "detect/flat_image.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "base/parallel.h"

namespace vesquin {

bool flat_image_stars(const Image& image, StarList& stars) {
    const std::uint64_t n = image.pixels.size();
    if (n == 0) return false;
    const float value = image.pixels[0];
    const bool all_nan = std::isnan(value);
    if (!all_nan && !std::isinf(value) && std::fabs(value) > 1e30f) return false;
    // One flag per slice: a normal image differs within a few pixels of each slice start.
    constexpr int slices = max_workers;
    bool differs[slices] = {};
    parallel_for(static_cast<std::uint64_t>(slices), 1, [&](std::uint64_t begin, std::uint64_t end) {
        for (std::uint64_t s = begin; s < end; ++s) {
            const std::uint64_t stop = (s + 1) * n / slices;
            for (std::uint64_t i = s * n / slices; i < stop; ++i) {
                const float v = image.pixels[static_cast<std::size_t>(i)];
                if (all_nan ? !std::isnan(v) : !(v == value)) {
                    differs[s] = true;
                    break;
                }
            }
        }
    });
    for (bool d : differs)
        if (d) return false;
    stars = StarList{};
    const double x = (image.width - 1) / 2.0;
    const double y = (image.height - 1) / 2.0;
    // The border test of blobs (more than 30 pixels from every edge).
    if (x > 30.0 && x < image.width - 30.0 && y > 30.0 && y < image.height - 30.0) stars.add(x, y, 1);
    return true;
}

}  // namespace vesquin
