// The parts of an image where detection found stars: a coarse grid whose cells are marked
// when they or a neighbour hold a detected star. Foreground (a roof, foliage) hides the sky
// behind it, so verification counts only the catalogue stars predicted into occupied cells.
#pragma once

#include <cstdint>
#include <vector>

namespace vesquin {

struct Occupancy {
    double cell = 1.0;                   // cell side, pixels
    std::int32_t ncols = 0;
    std::int32_t nrows = 0;
    std::vector<std::uint8_t> occupied;  // ncols * nrows, row-major, 1 when occupied
    double area = 0.0;                   // occupied area inside the image, square pixels
    std::int32_t stars = 0;              // stars that built it (inside the image)

    // True when (x, y) lies in an occupied cell; false on an empty grid or off the grid.
    bool covers(double x, double y) const;
};

// Given the first m stars (m <= 0: an empty grid) of an image of width x height pixels.
// The cell side follows the stars' density over the area they occupy (about one star per
// cell, but no finer than 10 px nor than a 1024th of the longer side), found by refining a
// whole-image estimate twice; a cell is occupied when any of
// the 3 x 3 cells about it holds a star, so a field of stars spread over the whole image
// occupies all of it. Stars with a non-finite coordinate or outside the image are ignored.
Occupancy build_occupancy(const double* x, const double* y, std::int32_t m, int width, int height);

}  // namespace vesquin
