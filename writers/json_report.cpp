/*
 * Builds the report as one JSON object that keeps insertion order, so keys come out in the order
 * of the entries and of the cards. Each entry is stored by its kind, with non-finite numbers as
 * null. The WCS cards are parsed back from their 80-column text into strings, logicals or numbers
 * under "wcs". The result is indented by two spaces.
 */
#include "writers/json_report.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "fits/header_cards.h"
#include "fits/fits_image.h"

namespace vesquin {

namespace {

using Json = nlohmann::ordered_json;

// Non-finite values are written as null explicitly so the report stays valid JSON.
Json number_value(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// A card's value field as JSON: 'text' a string, T/F a logical, else a number.
Json card_value(const std::string& card) {
    // The value starts at column 11, after the keyword (columns 1 to 8) and "= "; a card of 10 or
    // fewer characters has no value and gives null.
    std::string field = card.size() > 10 ? card.substr(10) : "";
    const std::size_t first = field.find_first_not_of(' ');
    if (first == std::string::npos) return Json(nullptr);
    if (field[first] == '\'') {
        std::string text;
        for (std::size_t i = first + 1; i < field.size(); ++i) {
            if (field[i] != '\'') { text += field[i]; continue; }
            // A doubled quote stands for one quote and a single quote ends the string: 'IT''S  '
            // gives "IT'S" once trailing blanks are dropped.
            if (i + 1 < field.size() && field[i + 1] == '\'') { text += '\''; ++i; continue; }
            break;
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return Json(text);
    }
    // A value starting with T or F is a logical; anything else goes to the number parser, and a
    // failed parse gives null.
    if (field[first] == 'T' || field[first] == 'F') return Json(field[first] == 'T');
    double value = 0.0;
    if (!parse_fits_number(field, value)) return Json(nullptr);
    return Json(value);
}

}  // namespace

std::string json_report(const std::vector<ReportEntry>& entries, const FitsHeader& wcs) {
    Json out = Json::object();
    for (const ReportEntry& e : entries) {
        if (e.kind == ReportEntry::Kind::integer) {
            // A repeated key overwrites the earlier value but keeps the earlier position.
            out[e.key] = e.integer;
        } else if (e.kind == ReportEntry::Kind::number) {
            out[e.key] = number_value(e.number);
        } else if (e.kind == ReportEntry::Kind::text) {
            out[e.key] = e.text;
        } else {
            Json list = Json::array();
            for (double v : e.numbers) list.push_back(number_value(v));
            out[e.key] = list;
        }
    }
    if (!wcs.empty()) {
        Json cards = Json::object();
        for (const std::string& card : wcs) {
            const std::string keyword = card_keyword(card);
            // Only value cards (an '=' in column 9) with a keyword are kept; a repeated keyword
            // keeps its last value.
            if (keyword.empty() || keyword == "COMMENT" || card.size() < 10 || card[8] != '=') continue;
            cards[keyword] = card_value(card);
        }
        out["wcs"] = cards;
    }
    return out.dump(2) + "\n";
}

}  // namespace vesquin
