// Hints from the header: observation epoch and pointing.
#pragma once

#include <string>

#include "fits/fits_header.h"

namespace vesquin {

// Epoch from DATE-OBS as a decimal (Julian) year; false when not found or not sound.
bool header_epoch(const FitsHeader& header, double& epoch);

// Right ascension and declination of the image in degrees from RA/DEC or OBJCTRA/OBJCTDEC.
bool header_position(const FitsHeader& header, double& ra_deg, double& dec_deg);

// A sexagesimal or decimal text to a value in the text's own unit (hours or degrees).
bool parse_sexagesimal(const std::string& text, double& value);

}  // namespace vesquin
