// The native run's hint options and header hints: how they are read, checked and combined,
// and the one table of options that --help, the manual page and docs/command-line.md follow.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/help_text.h"
#include "app/option_table.h"
#include "app/run_hints.h"
#include "fits/header_cards.h"
#include "fits/header_hints.h"
#include "tests/app/run_fixture.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

// `words` is taken by value, so inserting the program name leaves the caller's vector alone; argv
// borrows from this local copy for the length of the call.
std::string parse(std::vector<std::string> words, RunOptions& options) {
    words.insert(words.begin(), "vesquin");
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    return parse_command_line(static_cast<int>(argv.size()), argv.data(), options);
}

// Strict readers for `--ra`, `--dec` and `--radius`. Sexagesimal RA is taken as hours and
// multiplied by 15: "05:35:17.3" gives 15 × 5.588139 ≈ 83.82208 degrees. The Dec sign covers the
// whole value, so "-00 30 00" gives -0.5. The `h`, `m`, `s` letters and space separators are
// accepted too. Without `--radius`, `radius_deg` stays NaN.
TEST(HintOptions, ValuesAreReadStrictly) {
    struct Good {
        std::vector<std::string> words;
        double ra, dec, radius;
    };
    const Good good[] = {
        {{"--ra", "83.82", "--dec", "-5.39"}, 83.82, -5.39, NAN},
        {{"--ra", "05:35:17.3", "--dec", "-05:23:28"}, 15 * (5 + 35 / 60.0 + 17.3 / 3600), -(5 + 23 / 60.0 + 28 / 3600.0),
         NAN},
        {{"--ra", "5h35m17.3s", "--dec", "+22 00 52.2", "--radius", "2.5"}, 15 * (5 + 35 / 60.0 + 17.3 / 3600),
         22 + 52.2 / 3600, 2.5},
        {{"--ra", "0", "--dec", "-00 30 00"}, 0.0, -0.5, NAN},
    };
    for (const Good& g : good) {
        RunOptions o;
        EXPECT_EQ(parse(g.words, o), "") << g.words[1];
        EXPECT_NEAR(o.ra_deg, g.ra, 1e-9) << g.words[1];
        EXPECT_NEAR(o.dec_deg, g.dec, 1e-9) << g.words[1];
        if (std::isnan(g.radius)) {
            EXPECT_TRUE(std::isnan(o.radius_deg));
        } else {
            EXPECT_EQ(o.radius_deg, g.radius);
        }
    }
    struct Bad {
        std::vector<std::string> words;
        std::string error;
    };
    // Unlike `--scale`, these readers reject trailing text ("12x", "5deg"). `--ra` stops short of
    // 360, `--radius` must be above 0, and a fourth sexagesimal field is refused. A missing value
    // is again reported as an unknown argument.
    const Bad bad[] = {
        {{"--ra", "abc"}, "invalid value for --ra: 'abc' (degrees 0 to 360, or hours as HH:MM:SS)\n"},
        {{"--ra", "360"}, "invalid value for --ra: '360' (degrees 0 to 360, or hours as HH:MM:SS)\n"},
        {{"--ra", "12x"}, "invalid value for --ra: '12x' (degrees 0 to 360, or hours as HH:MM:SS)\n"},
        {{"--dec", "91"}, "invalid value for --dec: '91' (degrees -90 to 90, decimal or DD:MM:SS)\n"},
        {{"--dec", "1:2:3:4"}, "invalid value for --dec: '1:2:3:4' (degrees -90 to 90, decimal or DD:MM:SS)\n"},
        {{"--radius", "0"}, "invalid value for --radius: '0' (degrees above 0, at most 180)\n"},
        {{"--radius", "5deg"}, "invalid value for --radius: '5deg' (degrees above 0, at most 180)\n"},
        {{"--scale-low", "-1"}, "invalid value for --scale-low: '-1' (arcsec per pixel above 0)\n"},
        {{"--scale-high", "nan"}, "invalid value for --scale-high: 'nan' (arcsec per pixel above 0)\n"},
        {{"--timeout", "soon"}, "invalid value for --timeout: 'soon' (seconds above 0)\n"},
        {{"--parity", "pos"}, "invalid value for --parity: 'pos' (normal or mirrored)\n"},
        {{"--ra"}, "unknown argument --ra\n"},
    };
    for (const Bad& b : bad) {
        RunOptions o;
        EXPECT_EQ(parse(b.words, o), b.error);
    }
    RunOptions o;
    EXPECT_EQ(parse({"--parity", "mirrored", "--timeout", "2.5", "--no-header-hints", "--no-fallback"}, o), "");
    // `mirrored` is stored as parity 1.
    EXPECT_EQ(o.parity, 1);
    EXPECT_EQ(o.timeout, 2.5);
    EXPECT_FALSE(o.header_hints);
    EXPECT_FALSE(o.fallback);
}

// These checks span several options, so they can only be made after parsing. The program exits
// with 2, prints nothing on standard output and one line on standard error. "1:2" is a valid RA,
// so that case fails only because `--dec` is missing.
TEST(HintOptions, IncompleteHintsStopTheRunWithCode2AndALine) {
    test::TempDir dir;
    struct Case {
        std::vector<std::string> words;
        std::string err;
    };
    const Case cases[] = {
        {{"--fits", "a.fits", "--ra", "10"}, "--ra needs --dec\n"},
        {{"--fits", "a.fits", "--dec", "10"}, "--dec needs --ra\n"},
        {{"--fits", "a.fits", "--scale-low", "1"}, "--scale-low needs --scale-high\n"},
        {{"--fits", "a.fits", "--scale-low", "2", "--scale-high", "1"}, "--scale-low is above --scale-high\n"},
        {{"--fits", "a.fits", "--ra", "1:2"}, "--ra needs --dec\n"},
        {{"--fits", "a.fits", "--timeout", "0"}, "invalid value for --timeout: '0' (seconds above 0)\n"},
    };
    for (const Case& c : cases) {
        const test::ProgramResult r = test::vesquin(c.words, dir.path);
        EXPECT_EQ(r.exit_code, 2) << c.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    // --scale keeps its lenient reading, and says what it made of the value.
    const test::ProgramResult r = test::vesquin({"--fits", dir.file("none.fits"), "--scale", "abc"}, dir.path);
    EXPECT_EQ(r.exit_code, 16);
    EXPECT_EQ(r.err, "--scale 'abc' gives no usable scale hint: searching without one\n"
                     "Error reading image: cannot open " + dir.file("none.fits") + "\n");
}

TEST(HeaderHints, ScaleAndPositionCards) {
    struct Case {
        const char* what;
        std::vector<std::string> cards;
        double scale;  // 0: none
    };
    const Case cases[] = {
        {"CD matrix", {"CTYPE1  = 'RA---TAN'", "CRVAL1  = 10.0", "CRVAL2  = 20.0", "CD1_1   = -0.001",
                       "CD1_2   = 0.0", "CD2_1   = 0.0", "CD2_2   = 0.001"}, 3.6},
        {"PC matrix and CDELT", {"CTYPE1  = 'RA---TAN'", "CRVAL1  = 10.0", "CRVAL2  = 20.0", "CDELT1  = 1.0",
                                 "CDELT2  = 1.0", "PC1_1   = 0.0006", "PC1_2   = 0.0008", "PC2_1   = -0.0008",
                                 "PC2_2   = 0.0006"}, 3.6},
        {"PIXSCALE", {"PIXSCALE= 1.25"}, 1.25},
        {"XPIXSZ with FOCALLEN", {"XPIXSZ  = 3.76", "FOCALLEN= 530.0"}, 3.76 * 206.265 / 530},
        {"PIXSIZE1 with XBINNING", {"PIXSIZE1= 2.0", "XBINNING= 2", "FOCALLEN= 412.53"}, 2.0},
        {"FOCALLEN alone", {"FOCALLEN= 530.0"}, 0.0},
        {"non-celestial WCS", {"CTYPE1  = 'LINEAR'", "CRVAL1  = 1.0", "CRVAL2  = 1.0", "CDELT1  = 1.0",
                               "CDELT2  = 1.0"}, 0.0},
    };
    for (const Case& c : cases) {
        FitsHeader header;
        // Pads each card to the 80 characters of a FITS card.
        for (const std::string& card : c.cards) header.push_back(card + std::string(80 - card.size(), ' '));
        double scale = 0.0;
        EXPECT_EQ(header_scale(header, scale), c.scale > 0) << c.what;
        if (c.scale > 0) {
            EXPECT_NEAR(scale, c.scale, 1e-9) << c.what;
        }
    }
}

// With header hints on, RA and DEC cards give a position searched within 10 degrees. PIXSCALE
// gives the scale, and DATE-OBS at noon on the first of January gives epoch 2000.0.
TEST(HeaderHints, OptionsComeFirstAndTheHeaderFillsTheRest) {
    FitsHeader header;
    for (std::string card : {"RA      = 83.0", "DEC     = -5.0", "PIXSCALE= 1.5", "DATE-OBS= '2000-01-01T12:00:00'"})
        header.push_back(card + std::string(80 - card.size(), ' '));
    NativeHintRequest request;
    request.header_hints = true;
    HintsUsed h = native_hints(request, header);
    EXPECT_EQ(h.position, HintSource::header);
    EXPECT_EQ(h.area.ra_deg, 83.0);
    EXPECT_EQ(h.area.radius_deg, 10.0);
    EXPECT_EQ(h.scale, HintSource::header);
    EXPECT_EQ(h.scale_hint, 1.5);
    EXPECT_EQ(h.epoch_source, HintSource::header);
    EXPECT_EQ(h.epoch, 2000.0);
    EXPECT_TRUE(h.reported);

    request.area = SkyHint{10.0, 20.0, 3.0};
    request.scale_low = 2.0;
    // A scale range of 2 to 2.5 is searched at its geometric mean, √(2 × 2.5) = √5 ≈ 2.236.
    request.scale_high = 2.5;  // narrow: searched as a hint at its middle
    request.epoch_given = true;
    h = native_hints(request, header);
    EXPECT_EQ(h.position, HintSource::option);
    EXPECT_EQ(h.area.ra_deg, 10.0);
    EXPECT_EQ(h.scale, HintSource::option);
    EXPECT_NEAR(h.scale_hint, std::sqrt(5.0), 1e-12);
    EXPECT_EQ(h.epoch_source, HintSource::option);

    // Without header hints and new options the run is as it always was: nothing reported.
    NativeHintRequest plain;
    plain.scale_hint = 1.0;
    h = native_hints(plain, header);
    EXPECT_EQ(h.position, HintSource::none);
    EXPECT_EQ(h.scale_hint, 1.0);
    EXPECT_FALSE(h.reported);
}

// --help, the manual page and docs/command-line.md list every option of the one table.
TEST(OptionTable, HelpManualAndCommandLinePageListEveryOption) {
    const std::string help = help_text();
    const std::string manual = test::read_file(std::string(VESQUIN_SOURCE_DIR) + "/man/vesquin.1");
    const std::string page = test::read_file(std::string(VESQUIN_SOURCE_DIR) + "/docs/command-line.md");
    ASSERT_FALSE(manual.empty());
    ASSERT_FALSE(page.empty());
    // Every option must have an entry in the manual page, and every non-legacy option must also
    // appear in `--help` and in the page's table.
    for (const OptionInfo& o : option_table()) {
        const std::string name = o.name;
        // The manual page writes a dash as "\-".
        std::string roff;
        // For example, "--ra" is searched as "\-\-ra".
        for (const char c : name) roff += c == '-' ? std::string("\\-") : std::string(1, c);
        // On a macro line (.B, .BI, .BR) as a whole word.
        bool entry = false;
        // Tries each occurrence until one sits on a macro line.
        for (std::size_t at = manual.find(roff); at != std::string::npos && !entry; at = manual.find(roff, at + 1)) {
            // On the first line `rfind` gives npos, and npos + 1 wraps to 0, the start of the
            // text.
            const std::size_t line = manual.rfind('\n', at) + 1;
            const char after = at + roff.size() < manual.size() ? manual[at + roff.size()] : '\n';
            // The whole-word test rejects a following backslash, so "\-\-scale" inside
            // "\-\-scale\-low" does not count as the entry for `--scale`.
            entry = manual[line] == '.' && manual[line + 1] == 'B' && !std::isalnum(static_cast<unsigned char>(after)) &&
                    after != '\\';
        }
        EXPECT_TRUE(entry) << name << " has no entry in man/vesquin.1";
        if (o.legacy) continue;
        // Two spaces before the name, and a space after it when the option takes values.
        EXPECT_NE(help.find("  " + name + (o.values ? " " : "")), std::string::npos) << name;
        EXPECT_NE(page.find("| `" + name), std::string::npos) << name << " has no row in docs/command-line.md's table";
    }
}

}  // namespace
}  // namespace vesquin
