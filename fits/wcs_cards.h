// Recognising and writing WCS header cards.
#pragma once

#include <string>

#include "fits/fits_header.h"
#include "solve/tan_sip.h"

namespace vesquin {

bool is_distortion_keyword(const std::string& keyword);
// True when the card is a WCS card that an update replaces.
bool is_wcs_card(const std::string& card);
// True when the card is not copied into the .wcs file.
bool is_excluded_from_wcs_file(const std::string& card);

// The WCS cards of a solution (TAN-SIP with with_sip, else the linear centre system).
FitsHeader wcs_cards(const TanSipWcs& sip, const CentreWcs& centre, bool with_sip,
                     const std::string& command_line);

}  // namespace vesquin
