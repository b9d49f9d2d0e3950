// The FITS image reader: header scan, validation, pixel decoding and every failure.
#include "fits/fits_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "tests/support/fits_writer.h"

namespace vesquin {
namespace {

using test::card;
using test::FitsLayout;
using test::TempDir;

// The message of the exception read_fits_image raises, or "" when it succeeds.
std::string read_error(const std::string& path) {
    // Only std::exception is caught; the text it returns is compared whole in the tests below.
    try {
        read_fits_image(path);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

std::string basic_cards_header(const std::vector<std::string>& cards) { return test::fits_header_from_cards(cards); }

// One BITPIX, BZERO and BSCALE combination, with six stored values given as doubles before
// encoding.
struct DecodeCase {
    int bitpix;
    double bzero;
    double bscale;
    std::vector<double> raw;  // 3 x 2 pixels
};

TEST(FitsImage, DecodesEveryBitpixWithBzeroAndBscale) {
    // Stored values are mapped to BZERO + BSCALE * raw. For example, BITPIX 8 with BZERO -128 and
    // BSCALE 0.5 turns 200 into -28. BITPIX 16 with BZERO 32768 turns -32768 into 0.
    const std::vector<DecodeCase> cases = {
        {8, 0.0, 1.0, {0, 1, 127, 128, 200, 255}},
        {8, -128.0, 0.5, {0, 1, 127, 128, 200, 255}},
        {16, 32768.0, 1.0, {-32768, -1, 0, 1, 12345, 32767}},
        {16, 0.0, 2.5, {-32768, -1, 0, 1, 12345, 32767}},
        {32, 2147483648.0, 1.0, {-2147483648.0, -1, 0, 1, 123456789, 2147483647.0}},
        {32, 10.0, 0.001, {-7, -1, 0, 1, 99999, 2000000000}},
        {-32, 0.0, 1.0, {-1.5, 0.0, 3.25e-20, 1e30, -7.0, 65535.0}},
        {-32, 100.0, -2.0, {-1.5, 0.0, 0.125, 1e3, -7.0, 65535.0}},
        {-64, 0.0, 1.0, {-1.5, 1e-300, 1e300, 0.1, -7.0, 65535.0}},
        {-64, 1.0, 3.0, {-1.5, 1e-3, 1e3, 0.1, -7.0, 65535.0}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE("BITPIX " + std::to_string(c.bitpix) + " BZERO " + std::to_string(c.bzero) + " BSCALE " +
                     std::to_string(c.bscale));
        FitsLayout layout;
        layout.bitpix = c.bitpix;
        layout.axes = {3, 2};
        layout.bzero = c.bzero;
        layout.bscale = c.bscale;
        // Both flags are set, so the cards are written even for the default values 0 and 1.
        layout.has_bzero = layout.has_bscale = true;
        const std::string path = dir.file("decode.fits");
        ASSERT_TRUE(test::write_fits(path, layout, c.raw));
        const FitsImage image = read_fits_image(path);
        EXPECT_EQ(image.width, 3);
        EXPECT_EQ(image.height, 2);
        EXPECT_EQ(image.pixels.bitpix, c.bitpix);
        // Bytes per pixel is |BITPIX| / 8; for example, -64 gives 8.
        EXPECT_EQ(image.pixels.bytes_per_pixel, std::abs(c.bitpix) / 8);
        EXPECT_EQ(image.pixels.planes, 1);
        EXPECT_EQ(image.pixels.plane_pixels, 6);
        // The header fits in a single 2880-byte block, so the data starts exactly one block into
        // the mapping.
        EXPECT_EQ(image.pixels.data, image.pixels.view + 2880);
        for (std::int64_t i = 0; i < 6; ++i) {
            // The stored value as the file holds it (a float for -32), then BZERO + BSCALE * raw.
            const double raw = c.bitpix == -32 ? static_cast<double>(static_cast<float>(c.raw[i])) : c.raw[i];
            // The expectation is worked out in double and rounded once to float. For example,
            // BITPIX -32 with BZERO 100 and BSCALE -2 turns 0.125 into 99.75.
            EXPECT_EQ(image.pixels.pixel_value(i), static_cast<float>(c.bzero + c.bscale * raw)) << "pixel " << i;
        }
        // A run decodes to the same values, whatever pixel it starts at.
        for (std::int64_t first = 0; first < 6; ++first) {
            // values(first, count, out) must agree with pixel_value for every starting offset from
            // 0 to 5.
            float run[6] = {};
            image.pixels.values(first, 6 - first, run);
            for (std::int64_t i = first; i < 6; ++i) EXPECT_EQ(run[i - first], image.pixels.pixel_value(i)) << "pixel " << i;
        }
    }
}

// A cube with NAXIS3 3 decodes each pixel as the sum of its scaled planes. For pixel 0, that is
// (1+2*10) + (1+2*1) + (1+2*100) = 225.
TEST(FitsImage, SumsThePlanesOfACube) {
    FitsLayout layout;
    layout.bitpix = 8;
    layout.axes = {2, 2, 3};
    layout.bzero = 1.0;
    layout.bscale = 2.0;
    layout.has_bzero = layout.has_bscale = true;
    // Plane-major: red, green, blue planes of 4 pixels each.
    const std::vector<double> raw = {10, 20, 30, 255, 1, 2, 3, 0, 100, 0, 7, 255};
    TempDir dir;
    ASSERT_TRUE(test::write_fits(dir.file("cube.fits"), layout, raw));
    const FitsImage image = read_fits_image(dir.file("cube.fits"));
    EXPECT_EQ(image.pixels.planes, 3);
    for (int i = 0; i < 4; ++i) {
        float expected = 0.0f;
        // Plane p of pixel i sits at raw[p * 4 + i], because each plane holds 4 pixels.
        for (int p = 0; p < 3; ++p) expected += static_cast<float>(1.0 + 2.0 * raw[p * 4 + i]);
        EXPECT_EQ(image.pixels.pixel_value(i), expected) << "pixel " << i;
    }
    float run[4] = {};
    image.pixels.values(0, 4, run);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(run[i], image.pixels.pixel_value(i)) << "pixel " << i;
}

// With NAXIS 2, an NAXIS3 card does not create planes; pixel 3 is still the fourth stored value.
TEST(FitsImage, StrayNaxis3InA2DHeaderIsIgnored) {
    FitsLayout layout;
    layout.bitpix = 16;
    layout.axes = {2, 2};
    layout.extra_cards = {card("NAXIS3", "4")};
    TempDir dir;
    ASSERT_TRUE(test::write_fits(dir.file("a.fits"), layout, {1, 2, 3, 4}));
    const FitsImage image = read_fits_image(dir.file("a.fits"));
    EXPECT_EQ(image.pixels.planes, 1);
    EXPECT_EQ(image.pixels.pixel_value(3), 4.0f);
}

// NaN comes through decoding for both float widths, and the finite neighbour next to it is
// unaffected.
TEST(FitsImage, NanPassesThrough) {
    TempDir dir;
    for (int bitpix : {-32, -64}) {
        FitsLayout layout;
        layout.bitpix = bitpix;
        layout.axes = {2, 1};
        ASSERT_TRUE(test::write_fits(dir.file("nan.fits"), layout, {std::nan(""), 5.0}));
        const FitsImage image = read_fits_image(dir.file("nan.fits"));
        EXPECT_TRUE(std::isnan(image.pixels.pixel_value(0))) << "BITPIX " << bitpix;
        EXPECT_EQ(image.pixels.pixel_value(1), 5.0f);
    }
}

// Every card before END is kept as written and padded to 80 bytes. That includes control and high
// bytes, an empty card and leading spaces. When a keyword repeats, its second NAXIS1 sets the
// width to 2.
TEST(FitsImage, StoresEveryCardBeforeEndByteForByte) {
    const std::vector<std::string> cards = {
        card("SIMPLE", "T"), card("BITPIX", "16"), card("NAXIS", "2"), card("NAXIS1", "1"), card("NAXIS2", "1"),
        "COMMENT   any text \x01\xff", "", "HISTORY x", "  LEAD  = 3", card("NAXIS1", "2"),  // later value wins
    };
    TempDir dir;
    // A full zero block follows the header, enough for the 2 x 1 16-bit pixels.
    ASSERT_TRUE(test::write_bytes(dir.file("h.fits"), basic_cards_header(cards) + std::string(2880, '\0')));
    const FitsImage image = read_fits_image(dir.file("h.fits"));
    ASSERT_EQ(image.cards.size(), cards.size());
    for (std::size_t i = 0; i < cards.size(); ++i) {
        std::string expected = cards[i];
        expected.resize(80, ' ');
        EXPECT_EQ(image.cards[i], expected) << "card " << i;
    }
    EXPECT_EQ(image.width, 2);
}

// A header of an image of 2 x 1 16-bit pixels whose END card is card `end_index` (0-based),
// followed in its block by the cards `after_end`.
std::string header_with_end_at(int end_index, const std::vector<std::string>& after_end) {
    // Filler COMMENT cards pad the five required cards until END lands at index end_index.
    std::vector<std::string> cards = {card("SIMPLE", "T"), card("BITPIX", "16"), card("NAXIS", "2"),
                                      card("NAXIS1", "2"), card("NAXIS2", "1")};
    while (static_cast<int>(cards.size()) < end_index) cards.push_back("COMMENT filler");
    std::string bytes;
    for (auto c : cards) {
        c.resize(80, ' ');
        bytes += c;
    }
    std::string end = "END";
    end.resize(80, ' ');
    bytes += end;
    for (auto c : after_end) {
        c.resize(80, ' ');
        bytes += c;
    }
    // Cards after END only fill the rest of END's block.
    bytes.resize(static_cast<std::size_t>(end_index / 36 + 1) * 2880, ' ');
    return bytes;
}

TEST(FitsImage, DataStartAfterTheBlockThatHoldsEnd) {
    struct Case {
        int end_index;
        std::uint64_t data_offset;
    };
    // END as the last card of the first block, then as the first card of the second block,
    // followed by cards that would fail if they were parsed.
    const std::vector<Case> cases = {{35, 2880}, {36, 5760}, {71, 5760}};
    TempDir dir;
    for (const auto& c : cases) {
        // The cards after END carry a quoted NAXIS1 and a BITPIX of 7; the read succeeds only
        // because they are skipped.
        const std::string header = header_with_end_at(c.end_index, {card("NAXIS1", "'bad'"), card("BITPIX", "7")});
        ASSERT_EQ(header.size(), c.data_offset);
        // These are big-endian 16-bit values: 0x0102 is 258 and 0x7fff is 32767.
        std::string data = {'\x01', '\x02', '\x7f', '\xff'};
        ASSERT_TRUE(test::write_bytes(dir.file("e.fits"), header + data));
        const FitsImage image = read_fits_image(dir.file("e.fits"));
        // The END card itself is not stored, so the card count equals END's index.
        EXPECT_EQ(image.cards.size(), static_cast<std::size_t>(c.end_index));
        EXPECT_EQ(image.pixels.data - image.pixels.view, static_cast<std::ptrdiff_t>(c.data_offset));
        EXPECT_EQ(image.pixels.file_size, c.data_offset + 4);
        EXPECT_EQ(image.pixels.pixel_value(0), 258.0f);
        EXPECT_EQ(image.pixels.pixel_value(1), 32767.0f);
    }
}

// D and d exponents count as E, and text after the number is ignored ("7abc" gives 7). Quoted or
// logical values, blanks, comment-only text, inf, nan and values beyond double range are refused.
TEST(FitsImage, ParseFitsNumber) {
    struct Case {
        std::string text;
        bool ok;
        double value;
    };
    const std::vector<Case> cases = {
        {"                 1.0D0", true, 1.0},
        {" 1.5d+03 / focal", true, 1500.0},
        {"12.9", true, 12.9},
        {"  -3 / comment 5", true, -3.0},
        {"7abc", true, 7.0},
        {"1E-2", true, 0.01},
        {"'abc'", false, 0},
        {"'12'", false, 0},
        {"T", false, 0},
        {"", false, 0},
        {"     ", false, 0},
        {"/ 5", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        {"1E400", false, 0},
        {"-1D999", false, 0},
    };
    for (const auto& c : cases) {
        // The -99 sentinel shows that a refused text leaves the output untouched.
        double value = -99.0;
        EXPECT_EQ(parse_fits_number(c.text, value), c.ok) << "'" << c.text << "'";
        EXPECT_EQ(value, c.ok ? c.value : -99.0) << "'" << c.text << "'";
    }
}

TEST(FitsImage, IntegerKeywordsAreTruncated) {
    FitsLayout layout;
    layout.bitpix = 8;
    layout.axes = {2, 1};
    // The extra cards come after the layout's own, so their values override them; 12 data values
    // are supplied for the resulting width of 12.
    layout.extra_cards = {card("NAXIS1", "12.9"), card("BSCALE", "1.0D0"), card("BZERO", "-0.5D1")};
    TempDir dir;
    std::vector<double> raw(12, 10.0);
    ASSERT_TRUE(test::write_fits(dir.file("t.fits"), layout, raw));
    const FitsImage image = read_fits_image(dir.file("t.fits"));
    EXPECT_EQ(image.width, 12);
    EXPECT_EQ(image.pixels.bscale, 1.0);
    EXPECT_EQ(image.pixels.bzero, -5.0);
    EXPECT_EQ(image.pixels.pixel_value(11), 5.0f);
}

// One malformed input and the text expected after the path or name in its error.
struct FailureCase {
    std::string name;
    std::string bytes;
    std::string reason;  // message after the path
};

// A 4 x 3 header whose extra cards follow the base cards and so override their values.
std::string image_header(const std::vector<std::string>& extra, int bitpix = 16) {
    std::vector<std::string> cards = {card("SIMPLE", "T"), card("BITPIX", std::to_string(bitpix)),
                                      card("NAXIS", "2"), card("NAXIS1", "4"), card("NAXIS2", "3")};
    cards.insert(cards.end(), extra.begin(), extra.end());
    return test::fits_header_from_cards(cards);
}

std::vector<FailureCase> failure_cases() {
    const std::string data(2880, '\0');  // enough for 4 x 3 pixels of any BITPIX
    // Two blocks of blanks holding one NAXIS card and no END card.
    std::string no_end(2880 * 2, ' ');
    no_end.replace(0, 80, card("NAXIS", "2"));
    // One byte short of a full block, so the header is cut off even though it contains END.
    const std::string short_block = image_header({}).substr(0, 2880 - 1);
    std::string end_then_short = image_header({}).substr(0, 80 * 5);
    // Five cards, END and one blank card make 560 bytes, short of the 2880 that END's block needs.
    end_then_short += std::string("END").append(77, ' ') + std::string(80, ' ');  // block not complete
    // A bad value found before the cut-off is reported instead of the truncation. "BITPIX   = 16"
    // has a blank in column 9, so it is not read as a value and BITPIX counts as unsupported. A
    // size past 64 bits is reported as truncated data rather than wrapping.
    return {
        {"no END", no_end, ": truncated header"},
        {"one byte of a card", "S", ": truncated header"},
        {"block cut after END", short_block, ": truncated header"},
        {"END block incomplete", end_then_short, ": truncated header"},
        {"bad before truncation", std::string(card("NAXIS1", "'x'")) + "SIMPLE", ": bad NAXIS1"},
        {"quoted NAXIS1", image_header({card("NAXIS1", "'12'")}) + data, ": bad NAXIS1"},
        {"logical BITPIX", image_header({card("BITPIX", "T")}) + data, ": bad BITPIX"},
        {"empty NAXIS", image_header({"NAXIS   ="}) + data, ": bad NAXIS"},
        {"NAXIS2 comment only", image_header({"NAXIS2  = / none"}) + data, ": bad NAXIS2"},
        {"NAXIS3 nan", image_header({card("NAXIS3", "nan")}) + data, ": bad NAXIS3"},
        {"BZERO infinite", image_header({card("BZERO", "1E999")}) + data, ": bad BZERO"},
        {"BSCALE text", image_header({card("BSCALE", "'one'")}) + data, ": bad BSCALE"},
        {"NAXIS1 beyond int32", image_header({card("NAXIS1", "3E9")}) + data, ": bad NAXIS1"},
        {"NAXIS3 1E300", image_header({card("NAXIS3", "1E300")}) + data, ": bad NAXIS3"},
        {"BITPIX below int32", image_header({card("BITPIX", "-2147483649")}) + data, ": bad BITPIX"},
        {"NAXIS 1", image_header({card("NAXIS", "1")}) + data, ": not a 2-D image or a cube of 2-D planes"},
        {"NAXIS 4", image_header({card("NAXIS", "4")}) + data, ": not a 2-D image or a cube of 2-D planes"},
        {"NAXIS1 0", image_header({card("NAXIS1", "0")}) + data, ": not a 2-D image or a cube of 2-D planes"},
        {"NAXIS2 negative", image_header({card("NAXIS2", "-5")}) + data, ": not a 2-D image or a cube of 2-D planes"},
        {"stray NAXIS3 0", image_header({card("NAXIS3", "0")}) + data, ": not a 2-D image or a cube of 2-D planes"},
        {"no NAXIS nor BITPIX", test::fits_header_from_cards({card("SIMPLE", "T")}) + data,
         ": not a 2-D image or a cube of 2-D planes"},
        {"BITPIX 64", image_header({}, 64) + data, ": unsupported BITPIX"},
        {"BITPIX -16", image_header({}, -16) + data, ": unsupported BITPIX"},
        {"BITPIX int32 minimum", image_header({}, -2147483647 - 1) + data, ": unsupported BITPIX"},
        {"BITPIX blank column 9",
         test::fits_header_from_cards({card("SIMPLE", "T"), "BITPIX   = 16", card("NAXIS", "2"), card("NAXIS1", "4"),
                                       card("NAXIS2", "3")}) +
             data,
         ": unsupported BITPIX"},
        {"no data", image_header({}), ": truncated data"},
        {"one byte short", image_header({}) + std::string(4 * 3 * 2 - 1, '\0'), ": truncated data"},
        {"cube one byte short", image_header({card("NAXIS", "3"), card("NAXIS3", "2")}) + std::string(47, '\0'),
         ": truncated data"},
        {"size beyond 64 bits",
         image_header({card("NAXIS", "3"), card("NAXIS1", "2147483647"), card("NAXIS2", "2147483647"),
                       card("NAXIS3", "2147483647")},
                      -64) +
             data,
         ": truncated data"},
        {"2^67 bytes",  // 8 x 2^30 x 2^30 x 16 is 0 in 64-bit arithmetic
         image_header({card("NAXIS", "3"), card("NAXIS1", "1073741824"), card("NAXIS2", "1073741824"),
                       card("NAXIS3", "16")},
                      -64) +
             data,
         ": truncated data"},
    };
}

// Each case is read from a file, which prefixes the path, and then from memory under the name
// "mem". Both must give the same reason.
TEST(FitsImage, EveryFailureHasItsMessage) {
    TempDir dir;
    for (const auto& c : failure_cases()) {
        const std::string path = dir.file("bad.fits");
        ASSERT_TRUE(test::write_bytes(path, c.bytes));
        EXPECT_EQ(read_error(path), path + c.reason) << c.name;
        // The same from memory.
        std::string message;
        try {
            parse_fits_image(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), "mem");
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_EQ(message, "mem" + c.reason) << c.name;
    }
}

TEST(FitsImage, FilesThatCannotBeOpenedOrMapped) {
    TempDir dir;
    // A missing file and a directory both fail at the open stage.
    EXPECT_EQ(read_error(dir.file("missing.fits")), "cannot open " + dir.file("missing.fits"));
    EXPECT_EQ(read_error(dir.path), "cannot open " + dir.path);
    ASSERT_TRUE(test::write_bytes(dir.file("empty.fits"), ""));
    // An empty file opens but cannot be mapped.
    EXPECT_EQ(read_error(dir.file("empty.fits")), "cannot map " + dir.file("empty.fits"));
}

// Bytes after the data, here an XTENSION start, are accepted; file_size counts them as well.
TEST(FitsImage, BytesBeyondTheDataAreAllowed) {
    FitsLayout layout;
    layout.bitpix = -32;
    layout.axes = {1, 1};
    TempDir dir;
    const std::string bytes = test::fits_header_bytes(layout) + test::fits_data_bytes(layout, {2.5}) + "XTENSION";
    ASSERT_TRUE(test::write_bytes(dir.file("x.fits"), bytes));
    const FitsImage image = read_fits_image(dir.file("x.fits"));
    EXPECT_EQ(image.pixels.pixel_value(0), 2.5f);
    EXPECT_EQ(image.pixels.file_size, bytes.size());
}

TEST(FitsImage, ReadsTheSameFromManyThreads) {
    FitsLayout layout;
    layout.bitpix = 16;
    layout.axes = {300, 200, 2};
    std::vector<double> raw(300 * 200 * 2);
    // Stored values span the 16-bit range; for example, i = 5 gives 39595 - 32768 = 6827.
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<double>((i * 7919) % 65536) - 32768.0;
    TempDir dir;
    ASSERT_TRUE(test::write_fits(dir.file("m.fits"), layout, raw));
    const FitsImage image = read_fits_image(dir.file("m.fits"));
    std::vector<float> values(static_cast<std::size_t>(image.pixels.plane_pixels));
    // Threads decode disjoint ranges [begin, end) of the shared mapped image, which must give the
    // same sums as a single thread.
    parallel_for(values.size(), 1000, [&](std::uint64_t begin, std::uint64_t end) {
        for (std::uint64_t i = begin; i < end; ++i) values[i] = image.pixels.pixel_value(static_cast<std::int64_t>(i));
    });
    // Every 997th pixel is checked against its two planes, which are values.size() apart in raw.
    for (std::size_t i = 0; i < values.size(); i += 997)
        EXPECT_EQ(values[i], static_cast<float>(raw[i]) + static_cast<float>(raw[i + values.size()])) << i;
}

}  // namespace
}  // namespace vesquin
