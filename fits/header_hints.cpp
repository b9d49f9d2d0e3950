/*
 * Derives observation hints from header cards: the epoch as a decimal year from DATE-OBS, the
 * pointing in degrees, and the pixel scale in arcseconds. The pointing comes from numeric RA/DEC
 * or from the sexagesimal OBJCTRA/OBJCTDEC. The scale comes from a celestial WCS, an explicit
 * scale keyword, or pixel size and focal length. Values are read through header_value and
 * header_number. Each function returns false when its cards are missing or give a non-finite or
 * out-of-range result; header_scale tries its sources in a fixed order and the first success
 * decides.
 */
#include "fits/header_hints.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "fits/header_cards.h"
#include "fits/text_scan.h"

namespace vesquin {

struct DateFields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0.0;
};

// Scans "%d-%d-%dT%d:%d:%lf"; returns how many fields converted. Fields after the first
// that fails keep their 0.
static int scan_date(const char* p, DateFields& f) {
    // The returned count lets header_epoch accept a date without its time part, since fields that
    // were not reached stay 0.
    int* ints[] = {&f.year, &f.month, &f.day, &f.hour, &f.minute};
    const char separators[] = {'-', '-', 'T', ':', ':'};
    for (int i = 0; i < 5; ++i) {
        if (!scan_int(p, *ints[i])) return i;
        if (*p != separators[i]) return i + 1;
        ++p;
    }
    return scan_double(p, f.second) ? 6 : 5;
}

// Days since 2000-01-01 in the proleptic Gregorian calendar (era arithmetic, truncating).
static long days_since_2000(int year, int month, int day) {
    // January and February count as the end of the previous year, so a leap day falls at the end
    // of the shifted year; e.g. 2000-01-01 gives y 1999, era 4, yoe 399, doy 306, doe 146037, and
    // 146097 * 4 + 146037 - 730425 = 0.
    long y = month <= 2 ? year - 1 : year;
    long era = y >= 0 ? y / 400 : (y - 399) / 400;
    long yoe = y - 400 * era;
    // Days are counted from March 1; January and February map to shifted months 10 and 11.
    long doy = month > 2 ? (153 * (month - 3) + 2) / 5 + day - 1 : (153 * (month + 9) + 2) / 5 + day - 1;
    long doe = 365 * yoe + yoe / 4 - yoe / 100 + doy;
    return 146097 * era + doe - 730425;
}

bool header_epoch(const FitsHeader& header, double& epoch) {
    std::string text;
    if (!header_value(header, "DATE-OBS", text)) return false;
    DateFields f;
    if (scan_date(text.c_str(), f) < 3) return false;
    // Only each field's range is checked; a day such as February 31 passes and runs on into March
    // through the linear day count.
    if (f.year < 1 || f.year > 9999 || f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31) return false;
    double fraction = (f.hour + f.minute / 60.0 + f.second / 3600.0) / 24.0;
    // Julian years of 365.25 days from noon of 2000-01-01: 2000-01-01T12:00:00 gives 0 days,
    // fraction 0.5, hence exactly 2000.0.
    double result = 2000.0 + (static_cast<double>(days_since_2000(f.year, f.month, f.day)) + fraction - 0.5) / 365.25;
    if (!std::isfinite(result)) return false;
    epoch = result;
    return true;
}

bool parse_sexagesimal(const std::string& text, double& value) {
    if (text.empty()) return false;
    // Any '-' anywhere negates the whole value, since the scan skips every non-digit and strtod
    // always starts at a digit or a point.
    bool negative = text.find('-') != std::string::npos;  // the sign is never part of a number
    double numbers[3] = {0.0, 0.0, 0.0};
    int count = 0;
    const char* p = text.c_str();
    // Any other characters separate numbers, and at most three are read; e.g. "12 30 36" gives 12
    // + 30/60 + 36/3600 = 12.51.
    while (*p != '\0' && count < 3) {
        if (!std::isdigit(static_cast<unsigned char>(*p)) && *p != '.') {
            ++p;
            continue;
        }
        char* end = nullptr;
        double number = std::strtod(p, &end);
        if (end == p) {  // a lone "." starts no number: step over it, or the scan never ends
            ++p;
            continue;
        }
        numbers[count++] = number;
        p = end;
    }
    if (count == 0) return false;
    double result = numbers[0] + numbers[1] / 60.0 + numbers[2] / 3600.0;
    if (!std::isfinite(result)) return false;
    value = negative ? -result : result;
    return true;
}

// A quoted RA or DEC is a sexagesimal text whose first number alone would be misread as
// degrees; such headers are left to OBJCTRA/OBJCTDEC.
static bool holds_string(const FitsHeader& header, const std::string& keyword) {
    std::string field;
    return header_value_field(header, keyword, field) && is_string_value(field);
}

bool header_position(const FitsHeader& header, double& ra_deg, double& dec_deg) {
    double ra = 0.0, dec = 0.0;
    // Numeric RA and DEC are taken as degrees only when neither is quoted and both parse.
    if (!holds_string(header, "RA") && !holds_string(header, "DEC") && header_number(header, "RA", ra) &&
        header_number(header, "DEC", dec)) {
        ra_deg = ra;
        dec_deg = dec;
        return true;
    }
    std::string ra_text, dec_text;
    if (header_value(header, "OBJCTRA", ra_text) && header_value(header, "OBJCTDEC", dec_text) &&
        parse_sexagesimal(ra_text, ra) && parse_sexagesimal(dec_text, dec)) {
        // OBJCTRA is in hours, 15 degrees each, so "12 30 36" becomes 187.65 degrees.
        ra_deg = 15.0 * ra;
        dec_deg = dec;
        return true;
    }
    return false;
}

bool header_optics_scale(const FitsHeader& header, double& arcsec_per_px) {
    double pixel_um = 0.0, focal_mm = 0.0;
    if (!header_number(header, "XPIXSZ", pixel_um) || !header_number(header, "FOCALLEN", focal_mm)) return false;
    if (!(pixel_um > 0.0) || !(focal_mm > 0.0)) return false;
    // 206.265: arcseconds per radian over the micrometre-to-millimetre factor of 1000.
    arcsec_per_px = pixel_um * 206.265 / focal_mm;
    return std::isfinite(arcsec_per_px);
}

bool header_wcs_pointing(const FitsHeader& header, double& ra_deg, double& dec_deg, double& arcsec_per_px) {
    std::string ctype;
    // rfind at position 0 is a prefix test, so only a CTYPE1 beginning "RA--", such as "RA---TAN",
    // counts.
    if (!header_value(header, "CTYPE1", ctype) || ctype.rfind("RA--", 0) != 0) return false;
    if (!header_number(header, "CRVAL1", ra_deg) || !header_number(header, "CRVAL2", dec_deg)) return false;
    // The linear part: CDi_j, else CDELTi times PCi_j (the unit matrix when absent).
    double cd11 = 0.0, cd12 = 0.0, cd21 = 0.0, cd22 = 0.0;
    // When either diagonal CD card is missing, all four terms come from CDELT and PC and any CD
    // card present is ignored; otherwise an absent off-diagonal CD term stays 0.
    if (!header_number(header, "CD1_1", cd11) || !header_number(header, "CD2_2", cd22)) {
        double cdelt1 = 0.0, cdelt2 = 0.0;
        if (!header_number(header, "CDELT1", cdelt1) || !header_number(header, "CDELT2", cdelt2)) return false;
        double pc11 = 1.0, pc12 = 0.0, pc21 = 0.0, pc22 = 1.0;
        header_number(header, "PC1_1", pc11);
        header_number(header, "PC1_2", pc12);
        header_number(header, "PC2_1", pc21);
        header_number(header, "PC2_2", pc22);
        cd11 = cdelt1 * pc11;
        cd12 = cdelt1 * pc12;
        cd21 = cdelt2 * pc21;
        cd22 = cdelt2 * pc22;
    } else {
        header_number(header, "CD1_2", cd12);
        header_number(header, "CD2_1", cd21);
    }
    // The square root of the absolute determinant ignores rotation and axis flips; e.g. a diagonal
    // of 0.0005 degrees gives 1.8 arcseconds.
    const double degrees_per_px = std::sqrt(std::fabs(cd11 * cd22 - cd12 * cd21));
    arcsec_per_px = degrees_per_px * 3600.0;
    return std::isfinite(ra_deg) && std::isfinite(dec_deg) && std::isfinite(arcsec_per_px) && arcsec_per_px > 0.0;
}

// Sources in order: WCS, then SCALE or PIXSCALE, then XPIXSZ with FOCALLEN, then PIXSIZE1 with
// FOCALLEN and XBINNING.
bool header_scale(const FitsHeader& header, double& arcsec_per_px) {
    double ra = 0.0, dec = 0.0;
    if (header_wcs_pointing(header, ra, dec, arcsec_per_px)) return true;
    for (const char* keyword : {"SCALE", "PIXSCALE"})
        if (header_number(header, keyword, arcsec_per_px) && arcsec_per_px > 0.0 && std::isfinite(arcsec_per_px))
            return true;
    if (header_optics_scale(header, arcsec_per_px)) return true;
    double pixel_um = 0.0, focal_mm = 0.0, binning = 1.0;
    if (!header_number(header, "PIXSIZE1", pixel_um) || !header_number(header, "FOCALLEN", focal_mm)) return false;
    // A missing, NaN or sub-1 binning counts as 1; e.g. 3.76 micrometres binned 2 at 500 mm gives
    // about 3.10 arcseconds.
    if (!header_number(header, "XBINNING", binning) || !(binning >= 1.0)) binning = 1.0;
    if (!(pixel_um > 0.0) || !(focal_mm > 0.0)) return false;
    arcsec_per_px = pixel_um * binning * 206.265 / focal_mm;
    return std::isfinite(arcsec_per_px);
}

}  // namespace vesquin
