/*
 * Checks the FITS card helpers in both directions: reading a keyword and its value text out of
 * 80-column cards, turning that text into a number, and building cards, numbers and quoted strings
 * for writing. Inputs are padded with card80 and compared with literal strings, so every
 * expectation pins exact column positions. Table rows stream their name on failure, so a broken
 * row can be told apart.
 */
#include "fits/header_cards.h"

#include <gtest/gtest.h>

namespace vesquin {
namespace {

// Pads short text with blanks to the 80 columns of a card; resize would also cut longer text to
// 80.
std::string card80(const std::string& text) {
    std::string card = text;
    card.resize(80, ' ');
    return card;
}

TEST(CardKeyword, FirstEightCharactersWithoutTrailingBlanks) {
    EXPECT_EQ(card_keyword(card80("NAXIS1  =                  100")), "NAXIS1");
    EXPECT_EQ(card_keyword(card80("COMMENT hello")), "COMMENT");
    // Only trailing blanks go, so a leading blank stays part of the keyword.
    EXPECT_EQ(card_keyword(card80(" LEAD   = 1")), " LEAD");
    // A card shorter than eight characters gives all of its text.
    EXPECT_EQ(card_keyword("RA"), "RA");
    EXPECT_EQ(card_keyword(card80("")), "");
}

// One lookup row; text is compared only when found is true.
struct ValueCase {
    const char* name;
    FitsHeader header;
    const char* keyword;
    bool found;
    const char* text;
};

TEST(HeaderValue, TableOfCards) {
    const ValueCase cases[] = {
        {"number with comment", {card80("EXPTIME =                 30.0 / seconds")}, "EXPTIME", true, "30.0"},
        {"string", {card80("OBJECT  = 'M 42    '           / target")}, "OBJECT", true, "M 42"},
        {"unterminated string", {card80("OBJECT  = 'M 42")}, "OBJECT", true, "M 42"},
        {"doubled quote ends the string", {card80("OBSERVER= 'O''Brien'")}, "OBSERVER", true, "O"},
        // A quote in a comment must not hide the number.
        {"quote in the comment", {card80("FOCALLEN=                530.0 / the scope's focal length")}, "FOCALLEN", true,
         "530.0"},
        {"first card wins even when empty", {card80("GAIN    =  / none"), card80("GAIN    = 2.0")}, "GAIN", false, ""},
        {"first card wins", {card80("GAIN    = 1.5"), card80("GAIN    = 2.0")}, "GAIN", true, "1.5"},
        {"no = in column 9", {card80("GAIN      1.5")}, "GAIN", false, ""},
        {"RA does not match RADESYS", {card80("RADESYS = 'ICRS'"), card80("RA      = 83.5")}, "RA", true, "83.5"},
        {"NAXIS does not match NAXIS1", {card80("NAXIS1  = 100"), card80("NAXIS   = 2")}, "NAXIS", true, "2"},
        {"COMMENT never matches", {card80("COMMENT not a value = 5")}, "COMMENT", false, ""},
        {"short card", {"EXPTIME =", card80("EXPTIME = 5")}, "EXPTIME", true, "5"},
        {"empty string", {card80("OBJECT  = ''")}, "OBJECT", false, ""},
        {"missing", {card80("SIMPLE  = T")}, "EXPTIME", false, ""},
    };
    for (const auto& c : cases) {
        // text is checked only for rows that expect a value, so this seed is never asserted.
        std::string text = "untouched";
        EXPECT_EQ(header_value(c.header, c.keyword, text), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(text, c.text) << c.name;
        }
    }
}

TEST(HeaderNumber, ParsesValueTexts) {
    FitsHeader header = {card80("XPIXSZ  =                 3.76 / um"), card80("RA      = '05 34 31'"),
                         card80("BSCALE  = 1.0D0"), card80("TEXT    = 'abc'")};
    double value = 0.0;
    ASSERT_TRUE(header_number(header, "XPIXSZ", value));
    EXPECT_DOUBLE_EQ(value, 3.76);
    // A quoted sexagesimal value reads as the number before its first blank.
    ASSERT_TRUE(header_number(header, "RA", value));
    EXPECT_DOUBLE_EQ(value, 5.0);
    ASSERT_TRUE(header_number(header, "BSCALE", value));
    EXPECT_DOUBLE_EQ(value, 1.0);
    // 'abc' has no leading number, so it fails; a missing keyword fails as well.
    EXPECT_FALSE(header_number(header, "TEXT", value));
    EXPECT_FALSE(header_number(header, "MISSING", value));
}

TEST(FormatCard, ColumnsAndLength) {
    std::string simple = format_card("SIMPLE", "T", "");
    // Worked columns: "SIMPLE  = " is 10 characters, the value is right-justified in the next 20
    // to end at column 30 (19 blanks plus T), and 50 blanks complete 80.
    EXPECT_EQ(simple, "SIMPLE  = " + std::string(19, ' ') + "T" + std::string(50, ' '));
    std::string with_comment = format_card("CRPIX1", "1024.0", "X of reference pixel");
    // 30 characters of keyword and value, " / " and the 20-character comment give the 53 compared.
    EXPECT_EQ(with_comment.substr(0, 53), "CRPIX1  =               1024.0 / X of reference pixel");
    EXPECT_EQ(with_comment.size(), 80u);
    // COMMENT takes its text after the 8-column keyword, with no "= ", and drops the comment
    // argument.
    EXPECT_EQ(format_card("COMMENT", "cmdline:abc", "ignored"), card80("COMMENT cmdline:abc"));
    EXPECT_EQ(format_card("COMMENT", "cmdline:abc", "x").substr(0, 20), "COMMENT cmdline:abc ");
    EXPECT_EQ(format_card("HISTORY", "text", "").substr(0, 12), "HISTORY text");
    // A long value is not cut to 20 characters; the whole card is cut at 80.
    std::string long_value(25, '9');
    // The value still starts at offset 10, unpadded, since it is longer than the 20-character
    // field.
    EXPECT_EQ(format_card("X", long_value, "").substr(10, 25), long_value);
    std::string long_comment = format_card("KEY", "1.0", std::string(75, 'c'));
    EXPECT_EQ(long_comment.size(), 80u);
    // "1.0" ends at column 30, so " / " sits at offsets 30 to 32; the 75-character comment would
    // reach 108 and is cut at 80, leaving a 'c' last.
    EXPECT_EQ(long_comment.substr(30, 3), " / ");
    EXPECT_EQ(long_comment.back(), 'c');
    EXPECT_EQ(format_card("KEY", std::string(200, 'v'), "").size(), 80u);
}

TEST(FormatNumber, Table) {
    // Integral values keep ".0"; very small or large ones use an uppercase E with a signed
    // two-digit exponent, as 1E-05 and 1E+20 show.
    const std::pair<double, const char*> cases[] = {
        {2.0, "2.0"},         {0.5, "0.5"},
        {1e-5, "1E-05"},      {83.5, "83.5"},
        {0.0, "0.0"},         {1024.0, "1024.0"},
        {-1.0 / 3600.0, "-0.0002777777777777778"},
        {1e20, "1E+20"},      {-3.0, "-3.0"},
        {123456789012345678.0, "1.234567890123457E+17"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(format_number(value), text) << value;
    // NaN is only checked to carry no '.', so ".0" is never appended to it.
    EXPECT_EQ(format_number(std::numeric_limits<double>::quiet_NaN()).find('.'), std::string::npos);
    EXPECT_EQ(format_number(std::numeric_limits<double>::infinity()), "INF");
}

TEST(QuoteString, PaddingAndQuotes) {
    // The text inside the quotes is padded to at least eight characters; longer text is not
    // padded.
    EXPECT_EQ(quote_string("deg"), "'deg     '");
    EXPECT_EQ(quote_string("RA---TAN-SIP"), "'RA---TAN-SIP'");
    EXPECT_EQ(quote_string(""), "'        '");
    EXPECT_EQ(quote_string("12345678"), "'12345678'");
    // An inner quote is doubled, as FITS strings require.
    EXPECT_EQ(quote_string("it's"), "'it''s   '");
}

}  // namespace
}  // namespace vesquin
