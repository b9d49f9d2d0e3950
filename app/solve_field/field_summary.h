// The lines solve-field prints about a solved field, which its callers read from standard
// output: centre, size, rotation, parity and pixel scale.
#pragma once

#include <string>

#include "solve/tan_sip.h"

namespace vesquin {

struct FieldFacts {
    double ra_deg = 0.0;     // the image centre
    double dec_deg = 0.0;
    double scale_arcsec_px = 0.0;
    double width_deg = 0.0;  // of the whole image
    double height_deg = 0.0;
    double up_deg = 0.0;     // the direction of +y (up in a FITS display), degrees east of north
    bool positive = true;    // astrometry.net's "pos": the CD matrix's determinant is negative
};

// Given the linear system at the image centre and the image size. Does not fail.
FieldFacts field_facts(const CentreWcs& centre, int width, int height);

// Given the facts and the input's name. Returns the lines, each ending in a line feed:
//   RA,Dec = (R,D), pixel scale S arcsec/pix.
// Field: NAME / Field center: (RA,Dec) = (R, D) deg. / Field center: (RA H:M:S, Dec D:M:S) =
// (hh:mm:ss.sss, +dd:mm:ss.sss). / Field size: W x H degrees|arcminutes|arcseconds /
// Field rotation angle: up is A degrees E of N / Field parity: pos|neg
std::string field_summary(const FieldFacts& facts, const std::string& name);

}  // namespace vesquin
