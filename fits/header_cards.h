// Header card lookup and formatting.
#pragma once

#include <string>

#include "fits/fits_header.h"

namespace vesquin {

// A card's keyword: its first 8 characters (fewer when the card is shorter) with trailing
// blanks removed; leading blanks stay.
std::string card_keyword(const std::string& card);

// Given a header and a keyword. Returns the raw value field (column 11 to the end of the
// card) of the first card that has the keyword and "=" in column 9; false when there is
// none. The first such card decides even when its value is empty.
bool header_value_field(const FitsHeader& header, const std::string& keyword, std::string& field);

// True when a value field holds a string: its first non-blank character is a quote.
bool is_string_value(const std::string& field);

// The value text of a keyword's first valued card: a string's text between its quotes, or
// the text before any "/" comment, blanks trimmed. False when there is no such card or
// the first one's value is empty.
bool header_value(const FitsHeader& header, const std::string& keyword, std::string& text);

// header_value followed by parse_fits_number; found only when both succeed.
bool header_number(const FitsHeader& header, const std::string& keyword, double& value);

// An 80-character card: "KEYWORD = " and the value right-justified to column 30, then
// " / comment" when the comment is not empty; COMMENT and HISTORY take the value as
// their text. Longer texts are cut at 80 characters.
std::string format_card(const std::string& keyword, const std::string& value, const std::string& comment);

// The value text of a number: "%.16G", with ".0" appended when it would read as an integer.
std::string format_number(double value);

// A FITS string value text: quoted, padded to at least 8 characters, inner quotes doubled.
std::string quote_string(const std::string& text);

}  // namespace vesquin
