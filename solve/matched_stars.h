// The pairs of catalogue and image stars behind a solution, for callers that inspect them.
#pragma once

#include <vector>

#include "solve/solution.h"

namespace vesquin {

struct MatchedStar {
    double ra = 0.0;       // catalogue star, degrees at the observation epoch
    double dec = 0.0;
    double x = 0.0;        // where the plate model puts it, full-resolution pixels
    double y = 0.0;
    double image_x = 0.0;  // the nearest detected star
    double image_y = 0.0;
    double distance = 0.0; // between the two, pixels
};

// Given a solved solution of a W x H image and the detected stars. Returns, for every
// catalogue star of the final fit (its ref_stars), the nearest detected star when it lies
// within max(1, 3 x rms / scale) pixels of the predicted position; in ref_stars order.
// An unsolved solution gives an empty list.
std::vector<MatchedStar> matched_stars(const Solution& solution, const std::vector<double>& x,
                                       const std::vector<double>& y, int width, int height);

}  // namespace vesquin
