// Several inputs in one build: later duplicates dropped, bad CSV lines skipped on request.
#include <gtest/gtest.h>

#include <cmath>

#include "catalogue/catalogue.h"
#include "platform/files.h"
#include "tests/support/catalogue_fixture.h"
#include "tools/render/fits_writer.h"
#include "tools/catalogue_builder/merge_inputs.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

InputStar star(double ra, double dec, double mag = 8.0) {
    InputStar s;
    s.ra_deg = ra, s.dec_deg = dec, s.mag = mag;
    return s;
}

// A position `arcsec` north of (ra, dec) (south near the north pole).
InputStar offset(double ra, double dec, double arcsec, double mag = 9.0) {
    const double d = dec + (dec > 89.0 ? -arcsec : arcsec) / 3600.0;
    return star(ra, d, mag);
}

TEST(MergeInputs, LaterStarsWithinTheRadiusOfEarlierOnesAreDropped) {
    struct Case {
        const char* name;
        InputStar earlier, later;
        bool kept;
    };
    const Case cases[] = {
        {"2.9 arcsec", star(10, 20), offset(10, 20, 2.9), false},
        {"3.1 arcsec", star(10, 20), offset(10, 20, 3.1), true},
        {"same place", star(200, -45), star(200, -45), false},
        {"across ra 0", star(359.9999, 5), star(0.0001, 5), false},  // 0.72 arcsec apart
        {"at the pole", star(0, 90), star(180, 89.9995), false},    // 1.8 arcsec apart
        {"near the pole, 3.5 arcsec", star(0, 89.999), offset(0, 89.999, 3.5), true},
        {"far", star(10, 20), star(190, -20), true},
    };
    for (const Case& c : cases) {
        std::size_t dropped = 99;
        const std::vector<InputStar> merged = merge_star_lists({{c.earlier}, {c.later}}, 3.0, &dropped);
        EXPECT_EQ(merged.size(), c.kept ? 2u : 1u) << c.name;
        EXPECT_EQ(dropped, c.kept ? 0u : 1u) << c.name;
        EXPECT_EQ(merged[0].ra_deg, c.earlier.ra_deg) << c.name;  // the earlier input's star stays
    }
}

TEST(MergeInputs, ClosePairsOfOneListStayAndEveryEarlierListCounts) {
    // A close pair within the first list, and one within the second: both real.
    const std::vector<InputStar> first = {star(50, 10), offset(50, 10, 1.0)};
    const std::vector<InputStar> second = {star(60, 10), offset(60, 10, 1.0), offset(50, 10, 2.0)};
    // The third list repeats a star of the first and one the second added.
    const std::vector<InputStar> third = {offset(50, 10, -2.0), offset(60, 10, 2.5), star(70, 10)};
    std::size_t dropped = 0;
    const std::vector<InputStar> merged = merge_star_lists({first, second, third}, 3.0, &dropped);
    ASSERT_EQ(merged.size(), 5u);
    EXPECT_EQ(dropped, 3u);
    EXPECT_EQ(merged[2].ra_deg, 60.0);
    EXPECT_EQ(merged[3].dec_deg, second[1].dec_deg);
    EXPECT_EQ(merged[4].ra_deg, 70.0);
    // One list, or none, passes through unchanged.
    EXPECT_EQ(merge_star_lists({first}, 3.0, &dropped).size(), 2u);
    EXPECT_EQ(dropped, 0u);
    EXPECT_TRUE(merge_star_lists({}, 3.0, nullptr).empty());
}

TEST(MergeInputs, BuilderMergesInputsAndSkipsBadLinesOnRequest) {
    test::TempDir dir;
    // The first list has proper motions; the second repeats one star (1 arcsec off) without.
    render::write_bytes(dir.file("bright.csv"), "ra,dec,pmra,pmdec,mag\n100,20,50,-40,3.0\n101,20,0,0,4.0\n");
    render::write_bytes(dir.file("deep.csv"), "ra,dec,pmra,pmdec,mag\n100.0002,20.0001,,,3.1\n102,20,,,9.5\n");
    std::string errors, output;
    ASSERT_EQ(test::run_catalogue_builder(VESQUIN_CATALOGUE_EXE,
                                          {"--input", dir.file("bright.csv"), "--input", dir.file("deep.csv"),
                                           "--out", dir.file("cat"), "--no-quads"},
                                          &errors, &output),
              0)
        << errors;
    EXPECT_NE(output.find("inputs: 2 + 2 stars, 1 later ones within 3\" of earlier ones dropped"), std::string::npos)
        << output;
    EXPECT_NE(output.find("stars: 3 of 3 read"), std::string::npos) << output;
    const Catalogue c = open_catalogue(dir.file("cat"), 2010.0);
    const auto near = c.cone_query(100.0, 20.0, 10.0);
    ASSERT_EQ(near.size(), 1u);
    const SkyPosition p = c.star_position(near[0]);  // the first list's star, moved by its motion
    EXPECT_NEAR(p.dec_deg, 20.0 - 0.4 / 3600, 1e-7);

    // A Gaia-like export: a star without a magnitude is skipped and counted, "NaN" and null
    // motions are none; a value that is no number is fatal without the option, skipped with it.
    const std::string gaia = "ra,dec,pmra,pmdec,phot_g_mean_mag\n1,2,,,12.5\n3,4,,,\n5,6,NaN,null,13.0\n7,8,x,,14\n";
    render::write_bytes(dir.file("gaia.csv"), gaia);
    const std::vector<std::string> base = {"--input", dir.file("gaia.csv"), "--columns", "mag=phot_g_mean_mag",
                                           "--out", dir.file("gaia"), "--no-quads"};
    EXPECT_EQ(test::run_catalogue_builder(VESQUIN_CATALOGUE_EXE, base, &errors), 1);
    EXPECT_NE(errors.find("gaia.csv:5: \"x\" is not a number (pmra)"), std::string::npos) << errors;
    EXPECT_NE(errors.find("1 bad line; no catalogue written"), std::string::npos) << errors;
    EXPECT_FALSE(directory_exists(dir.file("gaia")));
    std::vector<std::string> args = base;
    args.push_back("--skip-bad-lines");
    ASSERT_EQ(test::run_catalogue_builder(VESQUIN_CATALOGUE_EXE, args, &errors, &output), 0) << errors;
    EXPECT_NE(errors.find("gaia.csv:5: \"x\" is not a number (pmra)"), std::string::npos) << errors;
    EXPECT_NE(errors.find("gaia.csv: 1 bad line skipped"), std::string::npos) << errors;
    EXPECT_NE(output.find("bad lines skipped: 1"), std::string::npos) << output;
    EXPECT_NE(output.find("stars without a position or magnitude skipped: 1"), std::string::npos) << output;
    EXPECT_NE(output.find("stars: 2 of 2 read"), std::string::npos) << output;
    // A bad header stays fatal.
    render::write_bytes(dir.file("gaia.csv"), "ra,dec\n1,2\n");
    EXPECT_EQ(test::run_catalogue_builder(VESQUIN_CATALOGUE_EXE, args, &errors), 1);
    EXPECT_NE(errors.find("the header line has no column"), std::string::npos) << errors;
}

}  // namespace
}  // namespace vesquin
