/*
 * Builds a solution's WCS once per solved run: the TAN-SIP system with inverse polynomials of
 * order kInverseOrder, the linear system at the image centre, and the command line that the cards
 * record.
 */
#include "app/solution_wcs.h"

#include "fits/wcs_cards.h"

namespace vesquin {

namespace {

constexpr int kInverseOrder = 5;

}  // namespace

FitsHeader SolutionWcs::cards(bool with_sip) const { return wcs_cards(tan_sip, centre, with_sip, command_line); }

SolutionWcs solution_wcs(const Solution& solution, int width, int height, const std::string& command_line) {
    SolutionWcs wcs;
    wcs.tan_sip = export_tan_sip(solution, width, height, kInverseOrder);
    wcs.centre = centre_wcs(solution, width, height);
    wcs.command_line = command_line;
    return wcs;
}

}  // namespace vesquin
