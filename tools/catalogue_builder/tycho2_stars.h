// The star table of the Tycho-2 index files of Debian's astrometry-data-tycho2 packages
// (for example /usr/share/astrometry/index-tycho2-07.littleendian.fits): J2000.0 positions
// without proper motions and Tycho VT magnitudes, in a FITS file of binary tables.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/catalogue_builder/csv_stars.h"

namespace vesquin {

// Where Debian installs the Tycho-2 index file with the most stars (a macro too, for texts).
#define VESQUIN_DEBIAN_TYCHO2_FILE "/usr/share/astrometry/index-tycho2-07.littleendian.fits"
inline constexpr const char* kDebianTycho2File = VESQUIN_DEBIAN_TYCHO2_FILE;

// Given the path and a progress callback (fraction read, 0-1). Returns the stars in table
// order, proper motions 0. The tables used are found by their first column's name:
// "kdtree_data_stars" (three little-endian uint32 per star), "kdtree_range_stars" (seven
// little-endian doubles: minimum x, y, z, maximum x, y, z, scale; a star's unit vector is
// minimum + value / scale per axis) and "MAG_VT" (one big-endian float32 per star). Every
// table's size is checked against its header and the file. Throws std::runtime_error
// "PATH: reason" for a missing table, a size that does not fit, a truncated file or a
// value that is not a star; nothing is returned from a damaged file.
std::vector<InputStar> read_tycho2_stars(const std::string& path, const std::function<void(double)>& progress);

}  // namespace vesquin
