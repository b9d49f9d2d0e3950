// Hints from the header: observation epoch and pointing.
#pragma once

#include <string>

#include "fits/fits_header.h"

namespace vesquin {

// Given a header. Returns true with the epoch of DATE-OBS ("%d-%d-%dT%d:%d:%lf", time
// optional) as a decimal Julian year; false when the card is missing, fewer than the three
// date fields convert, the date is outside year 1-9999, month 1-12, day 1-31, or the
// result is not finite.
bool header_epoch(const FitsHeader& header, double& epoch);

// Given a header. Returns true with the pointing in degrees from numeric RA and DEC
// (degrees; used only when neither holds a quoted string), else from OBJCTRA (hours) and
// OBJCTDEC (degrees) as sexagesimal texts; false when neither pair is usable.
bool header_position(const FitsHeader& header, double& ra_deg, double& dec_deg);

// Given a header. Returns true with the image scale in arcsec per pixel from XPIXSZ (pixel
// size in micrometres, binning included) and FOCALLEN (millimetres): XPIXSZ x 206.265 /
// FOCALLEN; false unless both are numbers above 0.
bool header_optics_scale(const FitsHeader& header, double& arcsec_per_px);

// Given a header. Returns true with the image scale in arcsec per pixel from, in order: a
// celestial WCS (header_wcs_pointing), SCALE or PIXSCALE (arcsec per pixel), XPIXSZ with
// FOCALLEN (header_optics_scale), or PIXSIZE1 (unbinned micrometres) times XBINNING (1 when
// absent) with FOCALLEN; false when none gives a number above 0.
bool header_scale(const FitsHeader& header, double& arcsec_per_px);

// Given a header. Returns true with the reference point (CRVAL1, CRVAL2, degrees) and the
// scale (arcsec per pixel, from the determinant of the CD matrix, else of CDELTi x PCi_j) of an
// existing celestial WCS whose CTYPE1 starts "RA--"; false when any of these is missing or
// not finite, or the scale is 0.
bool header_wcs_pointing(const FitsHeader& header, double& ra_deg, double& dec_deg, double& arcsec_per_px);

// Given a text such as "-00 30 00", "12h34m56s" or "12.5". Returns true with first +
// second/60 + third/3600 of its first three numbers, negated when the text holds a "-";
// false when it holds no number or the value is not finite.
bool parse_sexagesimal(const std::string& text, double& value);

}  // namespace vesquin
