/*
 * Sorts header keywords and cards into WCS families and builds the cards of a new solution.
 * is_distortion_keyword and is_dss_plate_keyword feed both card tests. is_wcs_card picks the cards
 * an in-place update replaces, and is_excluded_from_wcs_file picks the cards left out of a .wcs
 * file. Both look at the keyword from card_keyword and match it exactly, except for families
 * checked by prefix or index pattern. wcs_cards builds, through format_card, the TAN system with
 * its CD matrix, then the SIP forward and inverse terms if asked for, then PLTSOLVD and the
 * command-line comments.
 */
#include "fits/wcs_cards.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "fits/header_cards.h"
#include "fits/text_scan.h"

namespace vesquin {

// Matches the whole keyword against prefix + "%d_%d": both integers convert and nothing
// follows them.
static bool scan_indexed(const std::string& keyword, const char* prefix, int& first, int& second) {
    // A keyword shorter than the prefix compares unequal and is rejected here.
    std::size_t length = std::strlen(prefix);
    if (keyword.compare(0, length, prefix) != 0) return false;
    const char* p = keyword.c_str() + length;
    // scan_int skips blanks and accepts a sign before each number, and the underscore must follow
    // the first number directly.
    if (!scan_int(p, first) || *p != '_') return false;
    ++p;
    if (!scan_int(p, second)) return false;
    // Requiring the end of the keyword rejects trailing text, as in "PV1_2X".
    return p == keyword.c_str() + keyword.size();
}

static bool is_one_of(const std::string& keyword, std::initializer_list<const char*> list) {
    for (const char* item : list)
        if (keyword == item) return true;
    return false;
}

static bool starts_with(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool is_distortion_keyword(const std::string& keyword) {
    if (is_one_of(keyword, {"CPDIS1", "CPDIS2", "CQDIS1", "CQDIS2", "DP1", "DP2", "DQ1", "DQ2", "CPERR1",
                            "CPERR2", "CQERR1", "CQERR2", "D2IMDIS1", "D2IMDIS2", "D2IMERR1", "D2IMERR2",
                            "CHECKSUM"}))
        return true;
    // PV2_1 scans as axis 2, index 1 and matches; PV3_1 scans but fails the axis test.
    int axis = 0, index = 0;
    return (scan_indexed(keyword, "PV", axis, index) || scan_indexed(keyword, "PS", axis, index)) &&
           (axis == 1 || axis == 2);
}

// A keyword followed by one or more digits and nothing else.
static bool is_numbered(const std::string& keyword, const char* prefix) {
    const std::size_t length = std::strlen(prefix);
    // The <= test rejects the bare prefix, such as "PPO", because at least one digit must follow.
    if (keyword.size() <= length || keyword.compare(0, length, prefix) != 0) return false;
    return std::all_of(keyword.begin() + static_cast<std::ptrdiff_t>(length), keyword.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

bool is_dss_plate_keyword(const std::string& keyword) {
    if (is_numbered(keyword, "AMDX") || is_numbered(keyword, "AMDY") || is_numbered(keyword, "PPO")) return true;
    if (is_one_of(keyword, {"PLTRAH", "PLTRAM", "PLTRAS", "PLTDECSN", "PLTDECD", "PLTDECM", "PLTDECS", "CNPIX1",
                            "CNPIX2", "XPIXELSZ", "YPIXELSZ", "PLTSCALE"}))
        return true;
    // Any keyword that starts with DSS counts, whatever follows.
    return starts_with(keyword, "DSS");
}

bool is_wcs_card(const std::string& card) {
    std::string k = card_keyword(card);
    // A DSS plate solution is an older WCS: readers prefer it to ours when both are present.
    if (is_dss_plate_keyword(k)) return true;
    // Only axes 1 and 2 count, so CTYPE3 or CRVAL3 of a cube is not a WCS card here.
    for (const char* family : {"CTYPE", "CRVAL", "CRPIX", "CDELT", "CROTA", "CUNIT"}) {
        if (k == std::string(family) + "1" || k == std::string(family) + "2") return true;
    }
    if (is_one_of(k, {"CD1_1", "CD1_2", "CD2_1", "CD2_2", "PC1_1", "PC1_2", "PC2_1", "PC2_2", "LONPOLE",
                      "LATPOLE", "EQUINOX", "RADESYS", "RADECSYS", "WCSAXES", "PLTSOLVD", "A_ORDER", "B_ORDER",
                      "AP_ORDER", "BP_ORDER", "A_DMAX", "B_DMAX"}))
        return true;
    if (is_distortion_keyword(k)) return true;
    int p = 0, q = 0;
    // A_2_0 matches "A_" with p = 2 and q = 0; A_ORDER has no digits after the prefix and is
    // caught by the list above.
    for (const char* prefix : {"A_", "B_", "AP_", "BP_"}) {
        if (scan_indexed(k, prefix, p, q)) return true;
    }
    // The whole card is tested, not the keyword, because the marker text lies past the keyword
    // columns.
    return starts_with(card, "COMMENT cmdline:");
}

bool is_excluded_from_wcs_file(const std::string& card) {
    std::string k = card_keyword(card);
    if (is_distortion_keyword(k) || is_dss_plate_keyword(k)) return true;
    // Unlike is_wcs_card, these prefixes cover every axis: CTYPE3 or CDELT3 is excluded too, and
    // CD1_ or PC1_ takes any second index.
    for (const char* prefix : {"CTYPE", "CRVAL", "CRPIX", "CD1_", "CD2_", "CDELT", "CROTA", "PC1_", "PC2_",
                               "CUNIT", "A_", "B_", "AP_", "BP_"}) {
        if (starts_with(k, prefix)) return true;
    }
    // write_wcs_file writes its own SIMPLE, BITPIX, NAXIS and EXTEND, so the image's copies of
    // these must not follow them.
    if (is_one_of(k, {"LONPOLE", "LATPOLE", "EQUINOX", "RADESYS", "RADECSYS", "WCSAXES", "PLTSOLVD", "SIMPLE",
                      "BITPIX", "NAXIS", "NAXIS1", "NAXIS2", "NAXIS3", "EXTEND", "BZERO", "BSCALE", "DATASUM"}))
        return true;
    return starts_with(card, "COMMENT cmdline:");
}

// The SIP keyword of coefficient index t in the term order 1, v, u, v^2, uv, u^2, ...:
// degree d is the largest with d(d+1)/2 <= t; p = t - d(d+1)/2 is the power of u.
static std::string coefficient_keyword(const char* prefix, int t) {
    // Example: for t = 4 the loop stops at d = 2 because 3 <= 4 < 6, then p = 4 - 3 = 1, giving
    // prefix + "1_1", the uv term; t = 3 gives "0_2" and t = 5 gives "2_0".
    int d = 0;
    while ((d + 1) * (d + 2) / 2 <= t) ++d;
    int p = t - d * (d + 1) / 2;
    return prefix + std::to_string(p) + "_" + std::to_string(d - p);
}

static void append_sip_cards(FitsHeader& cards, const TanSipWcs& sip) {
    cards.push_back(format_card("A_ORDER", "3", "Polynomial order, axis 1. Pixel to sky"));
    // Indices 3 to 9 are the degree-2 and degree-3 terms, A_0_2 through A_3_0; the constant and
    // linear terms are not written, which fits the order-3 card.
    for (int t = 3; t <= 9; ++t) cards.push_back(format_card(coefficient_keyword("A_", t), format_number(sip.a[t]), ""));
    cards.push_back(format_card("B_ORDER", "3", "Polynomial order, axis 2. Pixel to sky"));
    for (int t = 3; t <= 9; ++t) cards.push_back(format_card(coefficient_keyword("B_", t), format_number(sip.b[t]), ""));
    // AP and BP share one order card, but the number of coefficient cards follows each vector's
    // size, starting at index 0.
    const std::string order = std::to_string(sip.ap_order);
    cards.push_back(format_card("AP_ORDER", order, "Inverse polynomial order. Sky to pixel"));
    for (std::size_t t = 0; t < sip.ap.size(); ++t)
        cards.push_back(format_card(coefficient_keyword("AP_", static_cast<int>(t)), format_number(sip.ap[t]), ""));
    cards.push_back(format_card("BP_ORDER", order, "Inverse polynomial order. Sky to pixel"));
    for (std::size_t t = 0; t < sip.bp.size(); ++t)
        cards.push_back(format_card(coefficient_keyword("BP_", static_cast<int>(t)), format_number(sip.bp[t]), ""));
}

// The command line in pieces of 62 characters, so that "COMMENT cmdline:" + piece fills at
// most 78 columns. Bytes a FITS card may not hold become "?".
static void append_command_line(FitsHeader& cards, const std::string& command_line) {
    std::string text = command_line;
    for (char& c : text) {
        // Bytes are compared as unsigned, so UTF-8 bytes, negative where char is signed, also
        // become '?'.
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    }
    // A 130-character command line is cut at 0, 62 and 124 into three cards, the last with 6
    // characters; an empty one gives no card.
    for (std::size_t at = 0; at < text.size(); at += 62) cards.push_back(format_card("COMMENT", "cmdline:" + text.substr(at, 62), ""));
}

FitsHeader wcs_cards(const TanSipWcs& sip, const CentreWcs& centre, bool with_sip, const std::string& command_line) {
    const char* projection = with_sip ? "TAN (gnomonic) projection + SIP distortions" : "TAN (gnomonic) projection";
    const char* cd_comment = "CD matrix (deg/px)";
    // The reference values come from the system that is written.
    double ref[8] = {centre.crval1, centre.crval2, centre.crpix1, centre.crpix2,
                     centre.cd1_1,  centre.cd1_2,  centre.cd2_1,  centre.cd2_2};
    // ref holds the centre system and is overwritten by the SIP one when with_sip is set, so the
    // CRVAL, CRPIX and CD cards always describe the system that the CTYPE names.
    if (with_sip) {
        double s[8] = {sip.crval1, sip.crval2, sip.crpix1, sip.crpix2, sip.cd1_1, sip.cd1_2, sip.cd2_1, sip.cd2_2};
        std::copy(s, s + 8, ref);
    }
    FitsHeader cards;
    // The -SIP suffix marks that the A and B polynomials appended below apply; the plain TAN form
    // has neither.
    cards.push_back(format_card("CTYPE1", quote_string(with_sip ? "RA---TAN-SIP" : "RA---TAN"), projection));
    cards.push_back(format_card("CTYPE2", quote_string(with_sip ? "DEC--TAN-SIP" : "DEC--TAN"), projection));
    cards.push_back(format_card("CUNIT1", quote_string("deg"), ""));
    cards.push_back(format_card("CUNIT2", quote_string("deg"), ""));
    // EQUINOX 2000.0 and ICRS are fixed and do not depend on either input system.
    cards.push_back(format_card("EQUINOX", "2000.0", ""));
    cards.push_back(format_card("RADESYS", quote_string("ICRS"), ""));
    cards.push_back(format_card("CRVAL1", format_number(ref[0]), "RA of reference pixel (deg)"));
    cards.push_back(format_card("CRVAL2", format_number(ref[1]), "DEC of reference pixel (deg)"));
    cards.push_back(format_card("CRPIX1", format_number(ref[2]), "X of reference pixel"));
    cards.push_back(format_card("CRPIX2", format_number(ref[3]), "Y of reference pixel"));
    cards.push_back(format_card("CD1_1", format_number(ref[4]), cd_comment));
    cards.push_back(format_card("CD1_2", format_number(ref[5]), cd_comment));
    cards.push_back(format_card("CD2_1", format_number(ref[6]), cd_comment));
    cards.push_back(format_card("CD2_2", format_number(ref[7]), cd_comment));
    if (with_sip) append_sip_cards(cards, sip);
    // is_wcs_card lists PLTSOLVD, so a later update replaces it along with the rest of the
    // solution.
    cards.push_back(format_card("PLTSOLVD", "T", "Astrometric solution by Vesquin"));
    // is_wcs_card and is_excluded_from_wcs_file know these cards by their text starting "COMMENT
    // cmdline:", so a later run removes them.
    append_command_line(cards, command_line);
    return cards;
}

}  // namespace vesquin
