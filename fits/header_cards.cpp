#include "fits/header_cards.h"

#include <cstdio>

#include "fits/fits_image.h"

namespace vesquin {

std::string card_keyword(const std::string& card) {
    std::string keyword = card.substr(0, 8);
    auto last = keyword.find_last_not_of(' ');
    keyword.resize(last == std::string::npos ? 0 : last + 1);
    return keyword;
}

// A card holds the keyword when it starts with it and the keyword is not merely the
// prefix of a longer one (RA must not match RADESYS, NAXIS not NAXIS1).
static bool card_has_keyword(const std::string& card, const std::string& keyword) {
    if (card.compare(0, keyword.size(), keyword) != 0) return false;
    if (card.size() == keyword.size()) return true;
    if (card.size() < keyword.size()) return false;
    char next = card[keyword.size()];
    return next == ' ' || next == '=';
}

bool header_value_field(const FitsHeader& header, const std::string& keyword, std::string& field) {
    for (const auto& card : header) {
        if (!card_has_keyword(card, keyword) || card.size() < 10 || card[8] != '=') continue;
        field = card.substr(10);
        return true;
    }
    return false;
}

bool is_string_value(const std::string& field) {
    auto first = field.find_first_not_of(' ');
    return first != std::string::npos && field[first] == '\'';
}

static std::string trim_blanks(const std::string& text) {
    auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

bool header_value(const FitsHeader& header, const std::string& keyword, std::string& text) {
    std::string field;
    if (!header_value_field(header, keyword, field)) return false;
    std::string value;
    if (is_string_value(field)) {
        // Only a leading quote opens a string: a quote in a comment must not hide a number.
        auto open = field.find('\'');
        auto close = field.find('\'', open + 1);
        value = field.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    } else {
        value = field.substr(0, field.find('/'));
    }
    value = trim_blanks(value);
    if (value.empty()) return false;
    text = value;
    return true;
}

bool header_number(const FitsHeader& header, const std::string& keyword, double& value) {
    std::string text;
    return header_value(header, keyword, text) && parse_fits_number(text, value);
}

std::string format_card(const std::string& keyword, const std::string& value, const std::string& comment) {
    char buffer[128];
    if (keyword == "COMMENT" || keyword == "HISTORY") {
        std::snprintf(buffer, sizeof buffer, "%-8s%s", keyword.c_str(), value.c_str());
    } else {
        std::snprintf(buffer, sizeof buffer, "%-8s= %20s%s%s", keyword.c_str(), value.c_str(),
                      comment.empty() ? "" : " / ", comment.c_str());
    }
    std::string card = buffer;
    card.resize(80, ' ');
    return card;
}

std::string format_number(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.16G", value);
    std::string text = buffer;
    // An integral value must still read as a real number; exponent, NaN and INF texts stay.
    if (text.find_first_of(".EN") == std::string::npos) text += ".0";
    return text;
}

std::string quote_string(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c;
        if (c == '\'') quoted += '\'';  // FITS writes a quote inside a string twice
    }
    if (quoted.size() < 9) quoted.append(9 - quoted.size(), ' ');  // at least 8 characters inside
    return quoted + "'";
}

}  // namespace vesquin
