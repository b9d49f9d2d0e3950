// One frame solved for a library caller: the steps of a legacy run (binning and detection,
// the search over the radii, the refit after binning, the retry at full resolution) on an
// image already read, with a catalogue borrowed from a pool, and nothing written to files.
#pragma once

#include <string>
#include <vector>

#include "app/catalogue_pool.h"
#include "app/native_report.h"
#include "catalogue/sky_hint.h"
#include "detect/star_list.h"
#include "fits/fits_header.h"
#include "fits/fits_image.h"
#include "solve/matched_stars.h"
#include "solve/solution.h"

namespace vesquin {

struct FrameHints {
    double scale = 0.0;   // arcsec per full-resolution pixel; 0: none (unusable values too)
    SkyHint area;         // radius 180 or more: whole sky
    int bin = 1;          // factor of the first detection attempt (below 1 taken as 1)
    double epoch = 2026.0;
};

struct FrameOutcome {
    int code = 1;           // as the command line's exit code: 0 solved, 1 no solution, 2 too few
                            // stars, 16 image cut short while read, 32 catalogue file missing,
                            // 33 catalogue unreadable
    std::string message;    // why the run stopped, for codes other than 0 and 1
    std::string warning;    // the search's warning, if any
    std::vector<std::string> log;  // the messages of the run, one per line
    ReportFacts facts;
    Solution solution;
    StarList stars;                    // full-resolution pixels
    std::vector<MatchedStar> matched;  // empty unless solved
    FitsHeader wcs;                    // TAN-SIP cards of a solved frame, else empty
    double max_fit_error = 0.0;        // arcsec, of the TAN-SIP conversion
    double max_inverse_error = 0.0;    // pixels
};

// Given the image, the catalogue pool, the hints, the seconds spent reading the image (for
// the report) and the command line to record in the WCS cards. Never throws for a bad
// frame or catalogue: the outcome's code and message say what went wrong.
FrameOutcome solve_frame(const FitsImage& image, CataloguePool& pool, const FrameHints& hints, double t_read,
                         const std::string& command_line);

}  // namespace vesquin
