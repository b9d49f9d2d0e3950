#include "detect/flat_image.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "base/parallel.h"

namespace vesquin {

bool has_no_contrast(const Image& image) {
    // Per slice: the first finite value and whether another finite value differs from it.
    // Slices stop at the first difference, so a normal image costs a few pixels per slice.
    struct SliceFacts {
        bool any = false;
        bool differs = false;
        float first = 0.0f;
    };
    const std::uint64_t n = image.pixels.size();
    const int slices = max_workers;
    SliceFacts facts[max_workers];
    parallel_for(static_cast<std::uint64_t>(slices), 1, [&](std::uint64_t begin, std::uint64_t end) {
        for (std::uint64_t s = begin; s < end; ++s) {
            SliceFacts& f = facts[s];
            const std::uint64_t stop = (s + 1) * n / slices;
            for (std::uint64_t i = s * n / slices; i < stop && !f.differs; ++i) {
                const float v = image.pixels[static_cast<std::size_t>(i)];
                if (std::isnan(v)) continue;
                if (!f.any) f.first = v, f.any = true;
                else if (v != f.first) f.differs = true;
            }
        }
    });
    bool any = false;
    float first = 0.0f;
    for (const SliceFacts& f : facts) {
        if (f.differs) return false;
        if (!f.any) continue;
        if (any && f.first != first) return false;
        first = f.first;
        any = true;
    }
    return true;
}

}  // namespace vesquin
