// The stars of astrometry.net index files of any series (4100 Tycho-2, 4200 2MASS, 5000 and
// 5200 Gaia; one all-sky file or one healpix tile each), as build-astrometry-index writes
// them: a star tree of quantised unit vectors, and the tag-along table of the input
// catalogue's other columns (magnitudes, proper motions, ...) row for row.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/catalogue_builder/star_rows.h"

namespace vesquin {

struct FitsFile;
struct FitsTable;

// Where Debian installs the Tycho-2 index file with the most stars (a macro too, for texts).
#define VESQUIN_DEBIAN_TYCHO2_FILE "/usr/share/astrometry/index-tycho2-07.littleendian.fits"
inline constexpr const char* kDebianTycho2File = VESQUIN_DEBIAN_TYCHO2_FILE;

// Given an open FITS file and its tables. True when it is an index file: its primary header
// has astrometry.net's card AN_FILE = 'QUAD', or it has a table "kdtree_data_stars".
bool is_index_file(FitsFile& f, const std::vector<FitsTable>& tables);
// The same for a FITS file given by its path. Throws std::runtime_error naming the file
// when it cannot be read as FITS.
bool is_index_path(const std::string& path);

// The magnitude columns tried, in order, for an index of the series (INDEXID rounded down
// to hundreds: 4100, 4200, 5000, 5200, ...) when --mag-column names none; the tag-along's
// other columns with "mag" in their name follow them.
std::vector<std::string> index_magnitude_columns(int series);

// What an index file is, for the build's summary.
struct IndexFileInfo {
    int series = -1;       // -1 when the primary header gives no INDEXID
    int healpix = -1;      // the tile, or -1 for an all-sky file
    std::string mag_name;  // the tag-along column read as the magnitude
};

// Given the path, the column map (mag, pmra, pmdec name tag-along columns), the sink and a
// progress callback (fraction read, 0-1). Reads every star into the sink in tree order:
// the position from the star tree, the magnitude, proper motions and ref_epoch from the
// tag-along table when it has them (see StarSink). The tables used: "kdtree_data_stars"
// (three uint32 per star), "kdtree_range_stars" (seven doubles: minimum x, y, z, maximum
// x, y, z, scale; a star's unit vector is minimum + value / scale per axis), both in the
// byte order of the ENDIAN card, and the table marked AN_FILE = 'TAGALONG' (standard FITS
// columns). Every size is checked against its header and the file. A bad tag-along row
// (e.g. an infinite magnitude) is noted as "PATH: star N". Throws std::runtime_error
// "PATH: reason" for a missing table or column, a size that does not fit, a truncated file
// or a star that is not a unit vector.
IndexFileInfo read_index_stars(const std::string& path, const ColumnMap& columns, StarSink& sink,
                               const std::function<void(double)>& progress);

}  // namespace vesquin
