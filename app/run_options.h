// The parsed command line of a run (both command lines; options may be mixed).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace vesquin {

struct RunOptions {
    // Native options.
    std::string fits_path;        // --fits FILE
    std::string stars_path;       // --stars FILE
    std::int32_t nx = 0;          // --size NX NY
    std::int32_t ny = 0;
    std::int32_t bin = 1;         // --bin B (below 1 taken as 1)
    double scale_hint = 0.0;      // --scale S, arcsec/px; 0 or less: none
    std::string stars_out_path;   // --stars-out FILE
    double epoch = 2026.0;        // --epoch YEAR
    bool local = false;           // --local
    std::string json_path;        // --json FILE, or "-" for standard output instead of the report
    std::string matches_path;     // --matches FILE: CSV of the stars of the final fit
    std::string annotate_path;    // --annotate FILE.png: the image with stars and a sky grid
    std::string new_fits_path;    // --new-fits FILE: a copy of the image with the solution's WCS
    // Hints of a native run (NaN or 0: not given).
    double ra_deg = NAN;          // --ra, degrees (sexagesimal text in hours)
    double dec_deg = NAN;         // --dec
    double radius_deg = NAN;      // --radius
    double scale_low = 0.0;       // --scale-low, arcsec/px
    double scale_high = 0.0;      // --scale-high
    int parity = 0;               // --parity: -1 normal, +1 mirrored, 0 either
    double timeout = 0.0;         // --timeout SECONDS; 0: none
    bool header_hints = true;     // cleared by --no-header-hints
    bool fallback = true;         // cleared by --no-fallback
    bool epoch_given = false;     // --epoch was given
    std::string scale_text;       // --scale's value as typed, for the warning on a non-number
    std::int64_t max_pixels = 0;  // --max-pixels N: pixels a decoded image may have; 0: by file size
    bool help = false;            // --help: print the usage on standard output, run nothing
    bool version = false;         // --version: print the version, run nothing
    // Legacy (single-dash) options.
    std::string file;             // -f FILE|DIR
    double radius = 180.0;        // -r DEG
    double fov = 0.0;             // -fov DEG
    double ra_hours = NAN;        // -ra HOURS
    double spd = NAN;             // -spd DEG
    std::int32_t downsample = 0;  // -z N
    std::string catalogue_dir;    // -d DIR
    std::string output_base;      // -o BASE
    bool sip = false;             // -sip
    bool log = false;             // -log
    bool progress = false;        // -progress
    bool update = false;          // -update

    bool legacy() const { return !file.empty(); }
};

}  // namespace vesquin
