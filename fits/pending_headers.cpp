// Temporary bodies until the header cards, hints, WCS writing and header update land.
#include <stdexcept>

#include "fits/header_cards.h"
#include "fits/header_hints.h"
#include "fits/header_update.h"
#include "fits/wcs_cards.h"
#include "fits/wcs_file.h"

namespace vesquin {

// Formatting and keyword extraction throw std::logic_error, while the lookups below return false,
// so a lookup behaves as if the card were absent and only code that builds or inspects cards
// stops.
std::string card_keyword(const std::string&) { throw std::logic_error("header cards not built yet"); }
bool header_value(const FitsHeader&, const std::string&, std::string&) { return false; }
bool header_number(const FitsHeader&, const std::string&, double&) { return false; }
std::string format_card(const std::string&, const std::string&, const std::string&) {
    throw std::logic_error("header cards not built yet");
}
std::string format_number(double) { throw std::logic_error("header cards not built yet"); }
std::string quote_string(const std::string&) { throw std::logic_error("header cards not built yet"); }
// These report no epoch, pointing or sexagesimal value and never write their output arguments, so
// a caller must not read those after false.
bool header_epoch(const FitsHeader&, double&) { return false; }
bool header_position(const FitsHeader&, double&, double&) { return false; }
bool parse_sexagesimal(const std::string&, double&) { return false; }
// The three WCS card tests throw rather than answer, so any filtering of a header through them
// stops with std::logic_error.
bool is_distortion_keyword(const std::string&) { throw std::logic_error("WCS cards not built yet"); }
bool is_wcs_card(const std::string&) { throw std::logic_error("WCS cards not built yet"); }
bool is_excluded_from_wcs_file(const std::string&) { throw std::logic_error("WCS cards not built yet"); }
FitsHeader wcs_cards(const TanSipWcs&, const CentreWcs&, bool, const std::string&) {
    throw std::logic_error("WCS cards not built yet");
}
// Both writers report failure at once and never touch the disk.
bool write_file_atomically(const std::string&, const std::string&) { return false; }
bool write_wcs_file(const std::string&, const FitsHeader&, const FitsHeader&) { return false; }
// Throws std::runtime_error, the exception type the header declares for a refused update.
void update_fits_header(const std::string&, const FitsHeader&, const FitsHeader&) {
    throw std::runtime_error("header update not built yet");
}

}  // namespace vesquin
