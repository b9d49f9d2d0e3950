// The matches file: the star pairs of a solution's final fit as CSV.
#pragma once

#include <string>
#include <vector>

#include "solve/solution.h"

namespace vesquin {

// Given the solution's matched stars. Returns the line "x,y,ra,dec,mag,residual_arcsec",
// then one line per pair in the given order, numbers at full precision (the magnitude to
// 0.001, the catalogue's step).
std::string matches_csv(const std::vector<MatchedStar>& stars);

}  // namespace vesquin
