// Header card lookup and formatting.
#pragma once

#include <string>

#include "fits/fits_header.h"

namespace vesquin {

// A card's keyword: its first 8 characters with trailing blanks removed.
std::string card_keyword(const std::string& card);

// The value text of a keyword's card; false when the header has no such valued card.
bool header_value(const FitsHeader& header, const std::string& keyword, std::string& text);

// header_value followed by parse_fits_number; found only when both succeed.
bool header_number(const FitsHeader& header, const std::string& keyword, double& value);

// An 80-character card from keyword, value text and comment text.
std::string format_card(const std::string& keyword, const std::string& value, const std::string& comment);

// The value text of a number.
std::string format_number(double value);

// A FITS string value text (quoted, inner quotes doubled).
std::string quote_string(const std::string& text);

}  // namespace vesquin
