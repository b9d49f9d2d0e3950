// Detection and search over the binning factors [B, 1], a step of the frame pipeline under
// both front ends: detection at a factor, the search over the radii, the sensitive pass when
// that found nothing, the refit at full resolution after a solve on a binned image, and the
// retry at full resolution.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "catalogue/catalogue.h"
#include "catalogue/local_index.h"
#include "catalogue/sky_hint.h"
#include "detect/star_list.h"
#include "fits/fits_image.h"
#include "solve/solution.h"

namespace vesquin {

struct SearchLoop {
    const FitsImage* image = nullptr;  // null: the stars came from a list and are searched as given
    int bin = 1;                       // factor of the first detection attempt
    bool retry_at_full_resolution = false;  // detect again at factor 1 after no solution at B > 1
    Catalogue* catalogue = nullptr;
    LocalIndexState* local = nullptr;
    std::int32_t width = 0;            // full-resolution pixels
    std::int32_t height = 0;
    double scale_hint = 0.0;           // arcsec per full-resolution pixel; 0: none
    SkyHint area;                      // radius 180 or more: whole sky
    std::string* warning = nullptr;    // the search's warning
    std::function<void(const std::string&)> message;  // a line of the run's messages, line feed included
};

struct SearchTimes {
    double t_detect = 0.0;  // seconds, every detection pass together
    double t_refit = 0.0;
};

// Given the loop's set-up, the stars (the list's for a run without an image, else filled
// here) and the solution to fill. Returns 2 when too few stars were found to search ("Not
// enough stars" sent), 16 when another process cut the image short while it was read
// (nothing found can stand; the caller says so), nothing when the search ran (solution.ok
// tells whether it solved). Throws what the catalogue throws (a file cut short: the
// caller's "Error reading star database").
std::optional<int> detect_and_search(const SearchLoop& loop, StarList& stars, Solution& solution, SearchTimes& times);

}  // namespace vesquin
