/*
 * Checks the hints drawn from a FITS header: an epoch from DATE-OBS, sexagesimal text turned into
 * a number, and a sky position from numeric RA/DEC or from OBJCTRA/OBJCTDEC. Each table seeds its
 * output with a sentinel and compares the value only for rows expected to succeed. Epoch rows are
 * written as days from 2000-01-01T12:00 divided by 365.25, so each can be checked by hand.
 */
#include "fits/header_hints.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vesquin {
namespace {

std::string card80(const std::string& text) {
    std::string card = text;
    card.resize(80, ' ');
    return card;
}

// Quotes the date onto a DATE-OBS card so rows give only the date text.
FitsHeader date_header(const std::string& value) { return {card80("DATE-OBS= '" + value + "'")}; }

TEST(HeaderEpoch, Table) {
    struct Case {
        const char* date;
        bool found;
        double epoch;
    };
    const Case cases[] = {
        {"2000-01-01T12:00:00", true, 2000.0},
        {"2000-01-01", true, 2000.0 - 0.5 / 365.25},
        {"2024-02-29T00:00:00", true, 2000.0 + (8825 - 0.5) / 365.25},
        // A blank instead of the T: only the date converts, the time counts as midnight.
        {"2024-02-29 18:00:00", true, 2000.0 + (8825 - 0.5) / 365.25},
        {"2024-02-29T18:00", true, 2000.0 + (8825 + 0.75 - 0.5) / 365.25},
        {"1999-12-31T12:00:00", true, 2000.0 - 1.0 / 365.25},
        {"1600-03-01T12:00:00", true, 2000.0 + (-146037) / 365.25},
        {"0001-01-01T00:00:00", true, 2000.0 + (-730119 - 0.5) / 365.25},
        {"9999-12-31", true, 2000.0 + (2921939 - 0.5) / 365.25},
        {"29/02/2024", false, 0.0},
        {"2024-02", false, 0.0},
        {"0000-01-01", false, 0.0},
        {"10000-01-01", false, 0.0},
        {"2024-13-01", false, 0.0},
        {"2024-00-10", false, 0.0},
        {"2024-01-32", false, 0.0},
        {"2024-01-00", false, 0.0},
        {"-2024-01-01", false, 0.0},
        {"99999999999999999999-01-01", false, 0.0},
        {"2024-01-01T00:00:1e999", false, 0.0},
        {"2024-01-01T00:00:nan", false, 0.0},
    };
    for (const auto& c : cases) {
        double epoch = -1.0;
        EXPECT_EQ(header_epoch(date_header(c.date), epoch), c.found) << c.date;
        if (c.found) {
            EXPECT_NEAR(epoch, c.epoch, 1e-12) << c.date;
        }
    }
    double epoch = 0.0;
    // Only DATE-OBS is read; a DATE card alone gives no epoch.
    EXPECT_FALSE(header_epoch({card80("DATE    = '2024-01-01'")}, epoch));
    ASSERT_TRUE(header_epoch(date_header("2000-01-01T12:00:00"), epoch));
    // Noon on 2000-01-01 must give 2000 with no rounding, hence EXPECT_EQ.
    EXPECT_EQ(epoch, 2000.0);  // exactly
}

TEST(ParseSexagesimal, Table) {
    struct Case {
        const char* text;
        bool found;
        double value;
    };
    const Case cases[] = {
        {"05 34 31.94", true, 5 + 34 / 60.0 + 31.94 / 3600.0},
        {"+22 00 52.2", true, 22 + 52.2 / 3600.0},
        {"-00 30 00", true, -0.5},
        {"12h34m56s", true, 12 + 34 / 60.0 + 56 / 3600.0},
        {"12:30", true, 12.5},
        {"83.633", true, 83.633},
        {"1 2 3 4", true, 1 + 2 / 60.0 + 3 / 3600.0},
        {"-12d", true, -12.0},
        {"", false, 0.0},
        {"   ", false, 0.0},
        {"n/a", false, 0.0},
        // A "." that starts no number is stepped over; it once made the scan loop forever.
        {"n.a.", false, 0.0},
        {". . 5", true, 5.0},
        {"1e999", false, 0.0},
        {"5 1e999", false, 0.0},
    };
    for (const auto& c : cases) {
        double value = -99.0;
        EXPECT_EQ(parse_sexagesimal(c.text, value), c.found) << c.text;
        if (c.found) {
            EXPECT_NEAR(value, c.value, 1e-12) << c.text;
        }
    }
}

TEST(HeaderPosition, Table) {
    struct Case {
        const char* name;
        FitsHeader header;
        bool found;
        double ra, dec;
    };
    // OBJCTRA is in hours; multiplying by 15 turns 5h34m31.94s into degrees.
    const double orion_ra = 15.0 * (5 + 34 / 60.0 + 31.94 / 3600.0), orion_dec = 22 + 52.2 / 3600.0;
    const std::string objctra = card80("OBJCTRA = '05 34 31.94'"), objctdec = card80("OBJCTDEC= '+22 00 52.2'");
    const Case cases[] = {
        {"sexagesimal object position", {objctra, objctdec}, true, orion_ra, orion_dec},
        {"numeric RA/DEC take precedence", {objctra, objctdec, card80("RA      = 10.5"), card80("DEC     = -5.25")},
         true, 10.5, -5.25},
        {"RA without DEC falls through", {card80("RA      = 10.5"), objctra, objctdec}, true, orion_ra, orion_dec},
        // A quoted RA is a sexagesimal text, not degrees: such headers use OBJCTRA/OBJCTDEC.
        {"quoted RA falls through",
         {card80("RA      = '05 34 31.94'"), card80("DEC     = 22.0"), objctra, objctdec}, true, orion_ra, orion_dec},
        {"quoted DEC falls through",
         {card80("RA      = 83.6"), card80("DEC     = '+22 00 52'"), objctra, objctdec}, true, orion_ra, orion_dec},
        {"quoted RA alone", {card80("RA      = '05 34 31.94'"), card80("DEC     = '22 00 52'")}, false, 0, 0},
        {"OBJCTRA unusable", {card80("OBJCTRA = 'n.a.'"), objctdec}, false, 0, 0},
        {"nothing", {card80("SIMPLE  = T")}, false, 0, 0},
    };
    for (const auto& c : cases) {
        double ra = -1, dec = -1;
        EXPECT_EQ(header_position(c.header, ra, dec), c.found) << c.name;
        if (c.found) {
            EXPECT_NEAR(ra, c.ra, 1e-9) << c.name;
            EXPECT_NEAR(dec, c.dec, 1e-9) << c.name;
        }
    }
    double ra = 0, dec = 0;
    ASSERT_TRUE(header_position({objctra, objctdec}, ra, dec));
    // Absolute values, so the hours-to-degrees factor is checked independently of orion_ra:
    // 5h34m31.94s is 83.63308 degrees.
    EXPECT_NEAR(ra, 83.63308, 1e-5);
    EXPECT_NEAR(dec, 22.01450, 1e-5);
}

}  // namespace
}  // namespace vesquin
