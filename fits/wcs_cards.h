// Recognising and writing WCS header cards.
#pragma once

#include <string>

#include "fits/fits_header.h"
#include "fits/wcs_systems.h"

namespace vesquin {

// Given a keyword. True for the distortion-table keywords, CHECKSUM, and PVi_m / PSi_m
// with i = 1 or 2.
bool is_distortion_keyword(const std::string& keyword);

// Given a keyword. True for the plate-solution cards of Digitized Sky Survey images
// (AMDXn, AMDYn, PPOn, PLTRAH .. PLTDECS, CNPIX1/2, XPIXELSZ, YPIXELSZ, PLTSCALE, DSS*).
bool is_dss_plate_keyword(const std::string& keyword);

// Given a card. True when it belongs to a celestial WCS of axes 1 and 2 (or a DSS plate
// solution, SIP, a distortion, PLTSOLVD, or an earlier run's "COMMENT cmdline:" card), so that an in-place
// update replaces it. Structure and data cards are never WCS cards.
bool is_wcs_card(const std::string& card);

// Given a card. True when it is not copied into a .wcs file: any WCS keyword family of any
// axis, a DSS plate solution, the structural cards, DATASUM, and an earlier run's "COMMENT cmdline:" cards.
bool is_excluded_from_wcs_file(const std::string& card);

// Given both WCS forms of a solution, whether to write the TAN-SIP one, and the recorded
// command line. Returns the WCS cards in their fixed order: the linear centre system
// (15 cards) or TAN-SIP, then PLTSOLVD and the command line in "COMMENT cmdline:" cards of
// 62 characters (bytes outside 0x20-0x7E written as "?"). Does not fail.
FitsHeader wcs_cards(const TanSipWcs& sip, const CentreWcs& centre, bool with_sip,
                     const std::string& command_line);

}  // namespace vesquin
