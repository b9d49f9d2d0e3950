/*
 * Writes the pairs as CSV, one header line and then one line per pair.
 */
#include "writers/matches_csv.h"

#include <cstdio>

namespace vesquin {

std::string matches_csv(const std::vector<MatchedStar>& stars) {
    std::string out = "x,y,ra,dec,mag,residual_arcsec\n";
    char line[256];
    for (const MatchedStar& m : stars) {
        // %.17g prints each double with enough digits to read back exactly.
        std::snprintf(line, sizeof line, "%.17g,%.17g,%.17g,%.17g,%.3f,%.17g\n", m.x, m.y, m.ra, m.dec, m.mag,
                      m.residual_arcsec);
        out += line;
    }
    return out;
}

}  // namespace vesquin
