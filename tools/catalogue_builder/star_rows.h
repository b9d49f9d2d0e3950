// Rows of star tables made into stars, the same way for every kind of table (CSV and ECSV
// text, FITS binary tables, the tag-along tables of astrometry.net index files): the star
// fields found by column name, missing values, the move to the catalogue's epoch, and the
// filters of the build applied as the stars are read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/catalogue_builder/input_star.h"

namespace vesquin {

// Gaia DR3's epoch: positions of a Gaia table without a ref_epoch column are taken at it.
inline constexpr double kGaiaEpoch = 2016.0;

// The column of each star field in a table (kNoColumn when absent), and the epoch of rows
// that give none.
inline constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);
struct StarColumns {
    std::size_t ra = kNoColumn, dec = kNoColumn, pmra = kNoColumn, pmdec = kNoColumn, mag = kNoColumn,
                ref_epoch = kNoColumn;
    std::string mag_name;        // the magnitude column's name as the table spells it
    double default_epoch = 0.0;  // epoch of rows without a ref_epoch value
};

// Given the table's column names, the column map (--columns, --mag-column), the magnitude
// columns to try in order when the map names none, the catalogue epoch and whether the
// table holds the positions (index files keep them in their star tree). Returns the
// columns, found case-insensitively: ra and dec (positional tables), pmra, pmdec, the
// magnitude and ref_epoch (optional). Proper-motion columns are required of positional
// tables (a misspelt name must not lose every motion silently) and optional otherwise.
// Rows without a ref_epoch value are at kGaiaEpoch in a Gaia table (one with a column
// named phot_..._mean_mag), else at the catalogue epoch. Throws std::runtime_error
// "PATH: reason" naming a missing column.
StarColumns find_star_columns(const std::vector<std::string>& names, const ColumnMap& columns,
                              const std::vector<std::string>& default_mags, double catalogue_epoch,
                              bool positional, const std::string& path);

// True for the texts that stand for "no value" in exported tables: empty, nan, null
// (any case).
bool is_missing_text(const std::string& text);

// Given a position (degrees), a proper motion (mas/yr, pmra times cos dec) and the years to
// move. Moves the star along its straight line in space (distance and radial motion
// unknown: taken as large and zero) and returns the new position, ra in [0, 360), with the
// motion expressed in the directions of the new position.
struct SkyMotion {
    double ra_deg = 0.0, dec_deg = 0.0, pmra = 0.0, pmdec = 0.0;
};
SkyMotion move_star(const SkyMotion& at, double years);

// The build's star filters, applied while reading so that a region or a bright part of a
// large input never fills memory.
struct StarFilter {
    bool has_mag_limit = false;
    double mag_limit = 0.0;  // stars fainter (larger magnitude) are left out
    bool has_region = false;
    double region_ra = 0.0, region_dec = 0.0, region_radius = 180.0;  // degrees
    // True when the star passes both filters.
    bool keeps(const InputStar& star) const;
    // True when the position lies within the region widened by `reach_deg` (or there is none).
    bool in_region(double ra_deg, double dec_deg, double reach_deg) const;
};

// How rows become stars in a build: the catalogue epoch and the filters.
struct RowRules {
    double catalogue_epoch = 2000.0;
    StarFilter filter;
};

// What the rows of an input gave, beside the stars.
struct RowCounts {
    std::size_t stars = 0;     // rows that hold a star, kept or filtered
    std::size_t missing = 0;   // rows without a position or magnitude, skipped
    std::size_t moved = 0;     // stars moved from their own epoch to the catalogue's
    std::size_t unmoved = 0;   // stars at another epoch without proper motion, left there
    std::size_t filtered = 0;  // stars left out by the magnitude limit or the region
    void add(const RowCounts& other);
};

// One row's star fields as numbers; NaN where the row has no value.
struct StarRow {
    double ra = 0.0, dec = 0.0, pmra = 0.0, pmdec = 0.0, mag = 0.0, epoch = 0.0;
};

// Collects the stars of an input's rows into `stars` and counts them. The rules of a row:
// without ra, dec or mag it is missing (skipped and counted); ra must lie in [0, 360] (360
// is stored as 0), dec in [-90, 90], mag must be finite; a proper motion with a component
// missing is none (0, and the star stays at its own epoch); with both, the star is moved
// from its epoch to the catalogue epoch (move_star) and its motion rounded to whole mas/yr
// within -32768 ... 32767 (no real star moves faster; clamping would store a wrong motion
// silently). Bad rows are noted (the first ten listed) for the reader to report.
struct StarSink {
    const RowRules& rules;
    std::vector<InputStar>& stars;
    RowCounts counts;
    SkippedLines bad;

    // Given a row. Returns "" when taken (kept, filtered or missing), else why it is bad.
    std::string take(const StarRow& row);
    // Notes a bad row: `where` is "PATH:LINE" or "PATH: row N".
    void note_bad(const std::string& where, const std::string& reason);
};

// Given the path, the bad rows noted while reading it, whether they are skipped, and the
// unit ("line" or "row"). Throws std::runtime_error listing them ("...; no catalogue
// written") when there are any and they are not skipped.
void check_bad_rows(const std::string& path, const SkippedLines& bad, bool skip_bad, const char* unit);

}  // namespace vesquin
