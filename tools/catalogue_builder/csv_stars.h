// Star lists in CSV text (plain or gzip-compressed), as exported from Gaia, Tycho-2 or
// similar catalogues: a header line naming the columns, one star per line.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vesquin {

// One star as read: degrees at the input's epoch, mas/yr (pm_ra includes cos(dec)), magnitude.
struct InputStar {
    double ra_deg = 0.0;
    double dec_deg = 0.0;
    std::int16_t pm_ra = 0;
    std::int16_t pm_dec = 0;
    double mag = 0.0;
};

// The five fields the builder needs: ra, dec, pmra, pmdec, mag.
extern const char* const csv_field_names[5];

// Maps field names to the header's column names ("mag" -> "phot_g_mean_mag"); fields not
// mapped are looked up under their own names. Column names compare case-insensitively.
using ColumnMap = std::map<std::string, std::string>;

// Given the path, the column map and a progress callback (fraction of the file read, 0-1).
// Returns every star of the file in file order. Rules: blank lines and lines starting
// with '#' are skipped; ra must lie in [0, 360] (360 is stored as 0), dec in [-90, 90];
// mag must be a finite number; an empty proper-motion field counts as 0, otherwise it is
// rounded to whole mas/yr and must lie within -32768 ... 32767 (no real star moves that
// fast; clamping would store a wrong motion silently).
// Throws std::runtime_error naming the file and, for bad lines, up to ten of them as
// "FILE:LINE: reason" with the total count; nothing is returned from a damaged file.
// Given `skipped`, bad data lines are left out instead and counted there, the first ten
// listed the same way (a missing or bad header still throws).
struct SkippedLines {
    std::size_t count = 0;
    std::string listing;  // "FILE:LINE: reason\n" for the first ten
};
std::vector<InputStar> read_csv_stars(const std::string& path, const ColumnMap& columns,
                                      const std::function<void(double)>& progress,
                                      SkippedLines* skipped = nullptr);

// Splits one CSV line at commas outside double quotes; quotes are removed ("" is one
// quote) and blanks around a field trimmed.
std::vector<std::string> split_csv_line(const std::string& line);

}  // namespace vesquin
