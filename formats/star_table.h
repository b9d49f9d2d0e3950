// Centroid tables in FITS, as astrometry.net's image2xy writes them (.xy, .axy, .xyls): a
// binary table of X, Y and optionally FLUX, in 1-based FITS pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesquin {

struct StarTable {
    std::vector<double> x;     // 0-based pixels
    std::vector<double> y;
    std::vector<double> flux;  // empty when the table has no FLUX column
    std::int32_t width = 0;    // IMAGEW, IMAGEH of the table's header; 0 when absent
    std::int32_t height = 0;
};

// Given a path. Returns the first table extension holding columns X and Y (any case), its
// rows converted to 0-based pixels (x - 1, y - 1); rows with a value that is not finite are
// skipped. Throws std::runtime_error("PATH: reason") when the file cannot be read or holds
// no such table (and in a build without cfitsio).
StarTable read_star_table(const std::string& path);

}  // namespace vesquin
