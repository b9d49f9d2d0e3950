// A star as the builder's inputs give it, and the names that tie table columns to its fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace vesquin {

// One star as read: degrees at the catalogue epoch, mas/yr (pm_ra includes cos(dec)), magnitude.
struct InputStar {
    double ra_deg = 0.0;
    double dec_deg = 0.0;
    std::int16_t pm_ra = 0;
    std::int16_t pm_dec = 0;
    double mag = 0.0;
};

// The five fields a star table supplies: ra, dec, pmra, pmdec, mag.
extern const char* const star_field_names[5];

// Maps field names to a table's column names ("mag" -> "phot_g_mean_mag"); fields not
// mapped are looked up under their own names. Column names compare case-insensitively.
using ColumnMap = std::map<std::string, std::string>;

// Bad rows of an input: how many, and "WHERE: reason\n" for the first ten.
struct SkippedLines {
    std::size_t count = 0;
    std::string listing;
};

}  // namespace vesquin
