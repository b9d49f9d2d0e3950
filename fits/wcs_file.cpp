#include "fits/wcs_file.h"

#include <algorithm>

#include "fits/header_cards.h"
#include "fits/wcs_cards.h"

namespace vesquin {

bool write_wcs_file(const std::string& path, const FitsHeader& wcs, const FitsHeader& image_header, DiskLimit limit) {
    std::string text;
    text += format_card("SIMPLE", "T", "");
    text += format_card("BITPIX", "8", "");
    text += format_card("NAXIS", "0", "");
    text += format_card("EXTEND", "T", "");
    // Observation cards, COMMENT and HISTORY pass byte for byte; structure, data and any
    // older solution stay behind.
    // Every card takes exactly 80 bytes, whatever its source, or the file would be corrupt.
    auto append_card = [&text](const std::string& card) { text += card.substr(0, 80) + std::string(80 - std::min<std::size_t>(card.size(), 80), ' '); };
    for (const auto& card : image_header) {
        if (!is_excluded_from_wcs_file(card)) append_card(card);
    }
    for (const auto& card : wcs) append_card(card);
    text += "END";
    text.append(77, ' ');
    text.append((2880 - text.size() % 2880) % 2880, ' ');
    return write_file_atomically(path, text, limit);
}

}  // namespace vesquin
