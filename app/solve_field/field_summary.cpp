/*
 * Derives the figures solve-field reports from the linear system at the image centre, then prints
 * them as its text lines. field_facts takes the pixel scale from the CD matrix's determinant, the
 * rotation from the matrix's second column and the parity from the determinant's sign.
 * field_summary picks a size unit and formats the lines, using sexagesimal for the hour and degree
 * forms of the centre.
 */
#include "app/solve_field/field_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vesquin {

namespace {

constexpr double kRadToDeg = 180.0 / M_PI;

// Degrees (or hours) as "dd:mm:ss.sss", with a sign when asked. Rounded once, in
// milliseconds of the unit, so that 59.9999 s never prints as 60.000.
std::string sexagesimal(double value, bool with_sign) {
    const char sign = value < 0.0 ? '-' : '+';
    // Example: 10.5 hours is 37,800,000 ms, which splits into 10 whole, 30 minutes and 0.000
    // seconds.
    const long long ms = std::llround(std::fabs(value) * 3600.0 * 1000.0);
    const long long whole = ms / 3600000, minutes = ms / 60000 % 60;
    const double seconds = static_cast<double>(ms % 60000) / 1000.0;
    char text[64];
    if (with_sign)
        std::snprintf(text, sizeof text, "%c%02lld:%02lld:%06.3f", sign, whole, minutes, seconds);
    else
        std::snprintf(text, sizeof text, "%02lld:%02lld:%06.3f", whole, minutes, seconds);
    return text;
}

}  // namespace

FieldFacts field_facts(const CentreWcs& centre, int width, int height) {
    FieldFacts f;
    f.ra_deg = centre.crval1;
    f.dec_deg = centre.crval2;
    const double det = centre.cd1_1 * centre.cd2_2 - centre.cd1_2 * centre.cd2_1;
    // The root of |det| is the mean scale in degrees per pixel: det = -1e-6 gives 0.001 degrees,
    // which is 3.6 arcsec/pix.
    f.scale_arcsec_px = std::sqrt(std::fabs(det)) * 3600.0;
    f.width_deg = width * f.scale_arcsec_px / 3600.0;
    f.height_deg = height * f.scale_arcsec_px / 3600.0;
    // One pixel up (+y) moves CD1_2 degrees east and CD2_2 degrees north.
    f.up_deg = std::atan2(centre.cd1_2, centre.cd2_2) * kRadToDeg;
    f.positive = det < 0.0;
    return f;
}

std::string field_summary(const FieldFacts& f, const std::string& name) {
    double w = f.width_deg, h = f.height_deg;
    const char* unit = "degrees";
    // The shorter side picks the unit. A 0.5 x 0.8 degree field prints as 30 x 48 arcminutes, and
    // a side under 1/60 degree switches both sides to arcseconds.
    if (std::min(w, h) < 1.0 / 60.0) {
        w *= 3600.0, h *= 3600.0, unit = "arcseconds";
    } else if (std::min(w, h) < 1.0) {
        w *= 60.0, h *= 60.0, unit = "arcminutes";
    }
    char scale_line[128], rest[512];
    std::snprintf(scale_line, sizeof scale_line, "  RA,Dec = (%g,%g), pixel scale %g arcsec/pix.\n", f.ra_deg,
                  f.dec_deg, f.scale_arcsec_px);
    std::snprintf(rest, sizeof rest,
                  "Field center: (RA,Dec) = (%.6f, %.6f) deg.\n"
                  "Field center: (RA H:M:S, Dec D:M:S) = (%s, %s).\n"
                  "Field size: %g x %g %s\n"
                  "Field rotation angle: up is %g degrees E of N\n"
                  "Field parity: %s\n",
                  f.ra_deg, f.dec_deg, sexagesimal(f.ra_deg / 15.0, false).c_str(),
                  sexagesimal(f.dec_deg, true).c_str(), w, h, unit, f.up_deg, f.positive ? "pos" : "neg");
    // The name is joined here and not formatted into a fixed buffer, so a name of any length is
    // printed whole.
    return std::string(scale_line) + "Field: " + name + "\n" + rest;
}

}  // namespace vesquin
