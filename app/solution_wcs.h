// A solution as FITS world coordinate systems, made once per solved run: the TAN-SIP system
// and the linear system at the image centre, from which every WCS output is written.
#pragma once

#include <string>

#include "fits/fits_header.h"
#include "solve/solution.h"
#include "solve/tan_sip.h"

namespace vesquin {

struct SolutionWcs {
    TanSipWcs tan_sip;         // with the inverse polynomials of order 5, the command line's
    CentreWcs centre;
    std::string command_line;  // recorded in the cards

    // The WCS header cards: TAN-SIP with `with_sip`, else the linear centre system.
    FitsHeader cards(bool with_sip) const;
};

// Given a solved solution of a W x H image and the command line to record. Does not fail.
SolutionWcs solution_wcs(const Solution& solution, int width, int height, const std::string& command_line);

}  // namespace vesquin
