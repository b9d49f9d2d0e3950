// The stars a quad file of one class is built from. A quad record names its stars by 22-bit
// indices into the file's star table, so one file can use at most 4,194,304 stars; a deep
// list has more quad stars than that for the small classes (a whole sky of 62.5" cells
// holds 34 million). Those classes then cover the sky where the list is densest, which is
// where fields of their size hold enough catalogue stars to be verified.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "catalogue/quad_builder.h"

namespace vesquin {

// What the selection kept, for the build summary.
struct ClassCoverage {
    bool limited = false;          // the densest regions only
    std::size_t region_cells = 0;  // when limited: sky regions (4 x hi on a side) holding stars
    std::size_t kept_cells = 0;    // of them, those whose stars are kept
};

// Given every star of the catalogue in ascending (mag, star number) order, the class, the
// per-cell limit of uniformize_stars and the most stars the file may use. Returns the
// stars of the sky regions of side 4 x hi (the widest field the class serves) that hold
// the most stars, densest first, as many regions as keep the count after density control
// (per_cell per cell of the class, every star with 0) within `max_stars`; the stars keep
// their order. When the whole list fits, it is returned whole.
std::vector<QuadStar> class_stars(const std::vector<QuadStar>& stars, int quad_class, int per_cell,
                                  std::uint64_t max_stars, ClassCoverage& coverage);

}  // namespace vesquin
