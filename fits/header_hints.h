// Hints from the header: observation epoch and pointing.
#pragma once

#include <string>

#include "fits/fits_header.h"

namespace vesquin {

// Given a header. Returns true with the epoch of DATE-OBS ("%d-%d-%dT%d:%d:%lf", time
// optional) as a decimal Julian year; false when the card is missing, fewer than the three
// date fields convert, the date is outside year 1-9999, month 1-12, day 1-31, or the
// result is not finite.
bool header_epoch(const FitsHeader& header, double& epoch);

// Given a header. Returns true with the pointing in degrees from numeric RA and DEC
// (degrees; used only when neither holds a quoted string), else from OBJCTRA (hours) and
// OBJCTDEC (degrees) as sexagesimal texts; false when neither pair is usable.
bool header_position(const FitsHeader& header, double& ra_deg, double& dec_deg);

// Given a text such as "-00 30 00", "12h34m56s" or "12.5". Returns true with first +
// second/60 + third/3600 of its first three numbers, negated when the text holds a "-";
// false when it holds no number or the value is not finite.
bool parse_sexagesimal(const std::string& text, double& value);

}  // namespace vesquin
