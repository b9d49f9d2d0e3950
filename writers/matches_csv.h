// The star pairs of a solution's final fit, for the matches file and the annotated picture.
#pragma once

#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "solve/solution.h"

namespace vesquin {

struct MatchedStar {
    double x = 0.0, y = 0.0;                      // detected star, 0-based full-resolution pixels
    double ra = 0.0, dec = 0.0;                   // catalogue star at the observation epoch, degrees
    double mag = 0.0;                             // catalogue magnitude (key / 1000 - 5)
    double residual_arcsec = 0.0;                 // plate model at (x, y) minus the catalogue star
    double predicted_x = 0.0, predicted_y = 0.0;  // where the model puts the catalogue star
};

// Given a solved solution, the catalogue it was solved with, the final star list and the
// image size. Pairs the fit's catalogue stars (the solution's reference stars) as the last
// fit step does: the cubic model's prediction paired with the nearest detected star within
// 2.5 px, each detected star kept for its nearest prediction, outliers beyond 3 x 1.4826 x
// the median residual dropped. Returns the pairs in the order of the reference stars; empty
// for an unsolved solution. Catalogue read errors propagate as exceptions.
std::vector<MatchedStar> final_fit_stars(const Solution& solution, const Catalogue& catalogue,
                                         const std::vector<double>& x, const std::vector<double>& y, int width,
                                         int height);

// The matches file: the line "x,y,ra,dec,mag,residual_arcsec", then one line per pair,
// numbers at full precision.
std::string matches_csv(const std::vector<MatchedStar>& stars);

}  // namespace vesquin
