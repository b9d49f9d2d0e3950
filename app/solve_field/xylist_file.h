// xylists: star positions in a FITS binary table, as image2xy and the callers of solve-field
// write them (columns X and Y, 1-based pixels, optional FLUX; IMAGEW and IMAGEH cards).
#pragma once

#include <string>
#include <vector>

#include "detect/star_list.h"

namespace vesquin {

struct Xylist {
    StarList stars;             // 0-based pixels, sorted as asked, at most max_stars
    std::vector<double> flux;   // the FLUX column in the same order, empty when absent
    int width = 0;              // IMAGEW / IMAGEH of the table or primary header, 0 if absent
    int height = 0;
};

// True when the file is FITS with an empty primary array and a binary table after it that is
// not a tile-compressed image.
bool is_xylist(const std::string& path);

// Given the path, the column names of X and Y, the column to sort by ("" keeps the file's
// order), the direction (default descending, as solve-field) and the number of stars to keep.
// Reads the first binary table. Rows with a non-finite position are skipped. Throws
// std::runtime_error naming the file and the reason (no table, a missing column).
Xylist read_xylist(const std::string& path, const std::string& x_column, const std::string& y_column,
                   const std::string& sort_column, bool ascending, std::size_t max_stars);

}  // namespace vesquin
