// Names for the picture: bright stars and Messier objects (with their NGC numbers) from the
// data files of Debian's package astronomical-almanac (Stephen L. Moshier's "aa", GPL-2),
// read where the package installs them.
#pragma once

#include <string>
#include <vector>

namespace vesquin {

// The folder of astronomical-almanac's catalogues.
inline constexpr const char* kNamedObjectsFolder = "/usr/share/aa";

struct NamedObject {
    std::string name;     // "Betelgeuse", "M42 NGC 1976"
    double ra_deg = 0.0;  // J2000
    double dec_deg = 0.0;
    double mag = 0.0;
    bool star = false;    // a star (else a deep-sky object)
};

// Given the folder. Reads star.cat (the named stars: "alOri(Betelgeuse)" gives Betelgeuse;
// its unnamed lines are skipped) and messier.cat, each up to its "------" line, and
// precesses positions of other equinoxes (1986.5) to J2000. A missing file gives no entries
// from it; a line that does not parse is skipped. Never throws.
std::vector<NamedObject> read_named_objects(const std::string& folder);

// Given an equinox (decimal year) and a position of it (degrees). Returns the J2000 position
// by the IAU 1976 precession angles. Does not fail.
void precess_to_j2000(double equinox, double& ra_deg, double& dec_deg);

}  // namespace vesquin
