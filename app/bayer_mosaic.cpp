// Colour filter mosaics named by the BAYERPAT card.
#include "app/bayer_mosaic.h"

#include <cctype>
#include <string>

#include "fits/header_cards.h"

namespace vesquin {

bool is_bayer_mosaic(const FitsHeader& header) {
    std::string pattern;
    // A missing card, or a value not exactly four characters long, reads as no mosaic.
    if (!header_value(header, "BAYERPAT", pattern) || pattern.size() != 4) return false;
    for (char c : pattern) {
        // The cast to unsigned char keeps toupper defined for bytes above 127.
        const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (u != 'R' && u != 'G' && u != 'B') return false;
    }
    return true;
}

int detection_factor(bool mosaic, int factor) {
    // On a mosaic, factor 3 becomes 6 and factor 2 stays 2.
    if (!mosaic || factor % 2 == 0) return factor;
    return 2 * factor;
}

}  // namespace vesquin
