/*
 * Tests the keyword filters and the card builder for a plate solution's FITS world-coordinate
 * cards. Table tests fix which keywords is_distortion_keyword, is_wcs_card and
 * is_excluded_from_wcs_file accept. wcs_cards is then fed the fixed TanSipWcs and CentreWcs values
 * built by the helpers below, and its output is checked for card order, count, exact 80-column
 * text and command-line comments. Keywords are taken out with card_keyword, so the order checks
 * ignore values and comments.
 */
#include "fits/wcs_cards.h"

#include <gtest/gtest.h>

#include "fits/header_cards.h"

namespace vesquin {
namespace {

// Pads or cuts the text to the 80-column width of a header card, so expected cards compare byte
// for byte with generated ones.
std::string card80(const std::string& text) {
    std::string card = text;
    card.resize(80, ' ');
    return card;
}

TEST(DistortionKeyword, Table) {
    // PV and PS keywords pass only with axis 1 or 2, an underscore and a number. Axis 3 or 0, a
    // trailing letter, a missing number, lowercase and an axis too long for a number all fail.
    const std::pair<const char*, bool> cases[] = {
        {"CPDIS1", true}, {"D2IMERR2", true}, {"CHECKSUM", true}, {"DATASUM", false}, {"PV1_5", true},
        {"PS2_0", true},  {"PV2_10", true},   {"PV3_1", false},   {"PV1_5X", false},  {"PV1_", false},
        {"PV_1", false},  {"PV0_1", false},   {"PVX", false},     {"PV", false},      {"pv1_5", false},
        {"PV99999999999_1", false},
    };
    for (const auto& [keyword, expected] : cases) EXPECT_EQ(is_distortion_keyword(keyword), expected) << keyword;
}

TEST(WcsCardFilters, Table) {
    struct Case {
        const char* card;
        bool wcs;       // replaced by an in-place update
        bool excluded;  // kept out of a .wcs file
    };
    // Every row marked wcs is also excluded. The rows that are only excluded are axis-3 keywords,
    // an unknown A_ name, DATASUM and structural cards such as SIMPLE or BZERO. DATE-OBS, ordinary
    // COMMENT and HISTORY cards, lowercase keywords and near-miss plate names pass neither filter.
    const Case cases[] = {
        {"CRVAL1  = 83.5", true, true},
        {"CTYPE2  = 'DEC--TAN'", true, true},
        {"CRPIX3  = 1.0", false, true},
        {"CTYPE3  = 'FREQ'", false, true},
        {"CD1_1   = 1E-4", true, true},
        {"CD1_3   = 0.0", false, true},
        {"PC2_2   = 1.0", true, true},
        {"A_0_2   = 1E-7", true, true},
        {"BP_10_3 = 0.0", true, true},
        {"A_ORDER = 3", true, true},
        {"A_DMAX  = 1.5", true, true},
        {"A_FOO   = 1", false, true},
        {"PV1_5   = 0.0", true, true},
        {"PV3_1   = 0.0", false, false},
        {"CHECKSUM= 'abc'", true, true},
        {"DATASUM = '123'", false, true},
        {"PLTSOLVD=                    T", true, true},
        {"EQUINOX = 2000.0", true, true},
        {"RADECSYS= 'FK5'", true, true},
        {"SIMPLE  =                    T", false, true},
        {"NAXIS1  = 100", false, true},
        {"BZERO   = 32768", false, true},
        {"EXTEND  = T", false, true},
        {"DATE-OBS= '2024-01-01'", false, false},
        {"COMMENT cmdline:vesquin -f x.fits", true, true},
        {"COMMENT an ordinary comment", false, false},
        {"HISTORY cmdline:not ours", false, false},
        {"crval1  = 83.5", false, false},
        // The plate solution of a Digitized Sky Survey image is an older WCS.
        {"AMDX1   = 67.1", true, true},
        {"AMDY13  = 0.0", true, true},
        {"PPO3    = 127500.0", true, true},
        {"PLTRAH  = 5", true, true},
        {"PLTDECSN= '+'", true, true},
        {"PLTDECS = 8.1", true, true},
        {"CNPIX2  = 1200", true, true},
        {"XPIXELSZ= 25.28", true, true},
        {"PLTSCALE= 67.2", true, true},
        {"DSSSPLAT= 'x'", true, true},
        {"AMDX    = 1", false, false},
        {"AMDXA   = 1", false, false},
        {"PPO     = 1", false, false},
        {"CNPIX3  = 1", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        // card80("") turns the empty row into 80 blanks, which both filters reject.
        EXPECT_EQ(is_wcs_card(card80(c.card)), c.wcs) << c.card;
        EXPECT_EQ(is_excluded_from_wcs_file(card80(c.card)), c.excluded) << c.card;
    }
}

// The forward terms sit at indices 3 to 9, the seven terms the order test expects as A_0_2 through
// A_3_0 under A_ORDER 3.
TanSipWcs sample_sip(int inverse_order) {
    TanSipWcs sip;
    sip.crval1 = 83.5;
    sip.crval2 = -5.25;
    sip.crpix1 = 1024.0;
    sip.crpix2 = 768.5;
    sip.cd1_1 = -2.5e-4;
    sip.cd1_2 = 1e-6;
    sip.cd2_1 = -1e-6;
    sip.cd2_2 = 2.5e-4;
    for (int t = 3; t < 10; ++t) {
        sip.a[t] = 1e-7 * t;
        sip.b[t] = -1e-7 * t;
    }
    // A zeroed term checks that a zero coefficient is still written as a card, as "0.0".
    sip.a[4] = 0.0;
    sip.ap_order = inverse_order;
    // An inverse of order n has (n+1)(n+2)/2 terms: order 5 gives 6*7/2 = 21 AP and 21 BP values.
    std::size_t terms = static_cast<std::size_t>((inverse_order + 1) * (inverse_order + 2) / 2);
    for (std::size_t t = 0; t < terms; ++t) {
        sip.ap.push_back(1e-8 * static_cast<double>(t));
        sip.bp.push_back(-1e-8 * static_cast<double>(t));
    }
    return sip;
}

// The values follow the order crval1, crval2, crpix1, crpix2, cd1_1, cd1_2, cd2_1, cd2_2, as the
// expected cards below confirm. CRVAL1 83.625 differs from the SIP's 83.5, so a test can tell
// which source a card came from.
CentreWcs sample_centre() { return {83.625, -5.3, 1024.5, 768.5, -2.5e-4, 0.0, 0.0, 2.5e-4}; }

std::vector<std::string> keywords(const FitsHeader& cards) {
    std::vector<std::string> out;
    for (const auto& c : cards) out.push_back(card_keyword(c));
    return out;
}

TEST(WcsCards, LinearCentreSystem) {
    // Without SIP the reference values come from the centre system (CRVAL1 83.625, CRPIX1 1024.5),
    // and only PLTSOLVD follows the 14 linear cards.
    FitsHeader cards = wcs_cards(sample_sip(5), sample_centre(), false, "");
    const std::vector<std::string> expected = {"CTYPE1", "CTYPE2", "CUNIT1", "CUNIT2", "EQUINOX",
                                               "RADESYS", "CRVAL1", "CRVAL2", "CRPIX1", "CRPIX2",
                                               "CD1_1", "CD1_2", "CD2_1", "CD2_2", "PLTSOLVD"};
    EXPECT_EQ(keywords(cards), expected);
    const char* exact[] = {
        // Strings are right-justified like numbers, ending in column 30.
        "CTYPE1  =           'RA---TAN' / TAN (gnomonic) projection",
        "CTYPE2  =           'DEC--TAN' / TAN (gnomonic) projection",
        "CUNIT1  =           'deg     '",
        "EQUINOX =               2000.0",
        "RADESYS =           'ICRS    '",
        "CRVAL1  =               83.625 / RA of reference pixel (deg)",
        "CRVAL2  =                 -5.3 / DEC of reference pixel (deg)",
        "CRPIX1  =               1024.5 / X of reference pixel",
        "CRPIX2  =                768.5 / Y of reference pixel",
        "CD1_1   =             -0.00025 / CD matrix (deg/px)",
        "CD1_2   =                  0.0 / CD matrix (deg/px)",
        "PLTSOLVD=                    T / Astrometric solution by Vesquin",
    };
    for (const char* text : exact) {
        bool seen = false;
        // Each exact card may sit anywhere in the output; the keyword list above already checks
        // the order.
        for (const auto& c : cards) seen = seen || c == card80(text);
        EXPECT_TRUE(seen) << text;
    }
    for (const auto& c : cards) EXPECT_EQ(c.size(), 80u) << c;
}

TEST(WcsCards, TanSipOrderAndKeywords) {
    // There are 75 cards: 14 linear ones, A_ORDER plus 7 terms, B_ORDER plus 7, AP_ORDER plus 21,
    // BP_ORDER plus 21, and PLTSOLVD. That puts A_ORDER at index 14, AP_ORDER at 30 and BP_ORDER
    // at 52.
    FitsHeader cards = wcs_cards(sample_sip(5), sample_centre(), true, "");
    ASSERT_EQ(cards.size(), 75u);
    auto k = keywords(cards);
    EXPECT_EQ(cards[0], card80("CTYPE1  =       'RA---TAN-SIP' / TAN (gnomonic) projection + SIP distortions"));
    // With SIP the reference values come from the TanSipWcs, not from the centre system.
    EXPECT_EQ(cards[6], card80("CRVAL1  =                 83.5 / RA of reference pixel (deg)"));
    EXPECT_EQ(cards[8], card80("CRPIX1  =               1024.0 / X of reference pixel"));
    EXPECT_EQ(cards[14], card80("A_ORDER =                    3 / Polynomial order, axis 1. Pixel to sky"));
    const std::vector<std::string> a_cards = {"A_0_2", "A_1_1", "A_2_0", "A_0_3", "A_1_2", "A_2_1", "A_3_0"};
    // Forward terms run by total degree and, within a degree, by rising first index. So a[3] =
    // 3e-7 becomes A_0_2, and the zeroed a[4] becomes A_1_1.
    EXPECT_EQ(std::vector<std::string>(k.begin() + 15, k.begin() + 22), a_cards);
    EXPECT_EQ(cards[16], card80("A_1_1   =                  0.0"));
    EXPECT_EQ(cards[15], card80("A_0_2   =                3E-07"));
    EXPECT_EQ(k[22], "B_ORDER");
    EXPECT_EQ(k[23], "B_0_2");
    EXPECT_EQ(cards[30], card80("AP_ORDER=                    5 / Inverse polynomial order. Sky to pixel"));
    // The inverse starts at the constant term AP_0_0 and ends at AP_5_0, its 21st term, at index
    // 51.
    EXPECT_EQ(k[31], "AP_0_0");
    EXPECT_EQ(k[32], "AP_0_1");
    EXPECT_EQ(k[33], "AP_1_0");
    EXPECT_EQ(k[51], "AP_5_0");
    EXPECT_EQ(k[52], "BP_ORDER");
    EXPECT_EQ(k[73], "BP_5_0");
    EXPECT_EQ(k[74], "PLTSOLVD");
    for (const auto& c : cards) {
        EXPECT_EQ(c.size(), 80u) << c;
        // Every generated card must be caught by both filters, so that a later in-place update or
        // .wcs write drops it.
        EXPECT_TRUE(is_wcs_card(c)) << c;
        EXPECT_TRUE(is_excluded_from_wcs_file(c)) << c;
    }
}

TEST(WcsCards, EmptyInverseStillGivesItsOrderCards) {
    TanSipWcs sip = sample_sip(5);
    sip.ap.clear();
    sip.bp.clear();
    sip.ap_order = -1;
    FitsHeader cards = wcs_cards(sip, sample_centre(), true, "");
    // The 14 linear cards, 8 A cards, 8 B cards, the two inverse order cards and PLTSOLVD make 33.
    // An empty inverse still writes AP_ORDER, here as -1, with BP_ORDER straight after it.
    ASSERT_EQ(cards.size(), 33u);
    EXPECT_EQ(cards[30], card80("AP_ORDER=                   -1 / Inverse polynomial order. Sky to pixel"));
    EXPECT_EQ(card_keyword(cards[31]), "BP_ORDER");
}

TEST(WcsCards, CommandLineComments) {
    std::string line(130, 'x');
    // The letters cycle through the alphabet, so a split in the wrong place shows in the text.
    for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>('a' + i % 26);
    FitsHeader cards = wcs_cards(sample_sip(5), sample_centre(), false, line);
    // The 130 characters split into 62, 62 and 6 after the 16-character "COMMENT cmdline:" prefix,
    // so each comment ends by column 78. The 15 linear cards plus 3 comments make 18.
    ASSERT_EQ(cards.size(), 18u);
    EXPECT_EQ(cards[15], card80("COMMENT cmdline:" + line.substr(0, 62)));
    EXPECT_EQ(cards[16], card80("COMMENT cmdline:" + line.substr(62, 62)));
    EXPECT_EQ(cards[17], card80("COMMENT cmdline:" + line.substr(124)));
    for (int i = 15; i < 18; ++i) EXPECT_EQ(cards[static_cast<std::size_t>(i)].find_last_not_of(' ') < 78, true);

    // Bytes a card may not hold (control characters, UTF-8) are written as "?".
    FitsHeader odd = wcs_cards(sample_sip(5), sample_centre(), false, "a\tb\xC3\xA9\x7F\n~");
    ASSERT_EQ(odd.size(), 16u);
    // Each of the five bytes tab, 0xC3, 0xA9, 0x7F and newline becomes one "?", while the
    // printable a, b and ~ stay as they are.
    EXPECT_EQ(odd[15], card80("COMMENT cmdline:a?b????~"));
}

}  // namespace
}  // namespace vesquin
