// --stars beyond plain "x,y" lists: --stars-out's own files, headings, blanks, extra
// columns ordering the stars, SExtractor catalogues and FITS centroid tables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/star_list_file.h"
#include "tests/support/fits_table.h"
#include "tools/render/fits_writer.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

// One read_star_input call's outcome: the error text ("" on success), the stars, and the width and
// height it leaves.
struct Read {
    std::string error;
    StarList stars;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Each call rewrites the same list.txt and reads at most 1000 stars, with width and height
// starting at 0.
Read read_text(const test::TempDir& dir, const std::string& text) {
    const std::string path = dir.file("list.txt");
    EXPECT_TRUE(render::write_bytes(path, text));
    Read r;
    r.error = read_star_input(path, 1000, r.stars, r.width, r.height);
    return r;
}

TEST(StarListFormats, TextTablesGiveTheirStarsBrightestFirst) {
    test::TempDir dir;
    struct Case {
        const char* what;
        std::string text;
        std::vector<double> x;  // expected, in order
        std::vector<double> y;
    };
    // Named columns are found by name, in any order. Flux sorts descending, so 30, 20, 10 gives
    // rows 2, 3, 1, and magnitude sorts ascending. SExtractor's "#   N NAME" lines give 1-based
    // column numbers. X_IMAGE and Y_IMAGE are 1-based pixels, so 31, 41 becomes 30, 40 and comes
    // first with flux 900. A plain list stops quietly at "end".
    const Case cases[] = {
        {"plain list, read as it always was: up to the first text", "1,2\n3,4\nend\n5,6\n", {1, 3}, {2, 4}},
        {"--stars-out's own file", "1.5,2.5,0\n3.5,4.5,1\n", {1.5, 3.5}, {2.5, 4.5}},
        {"heading, blanks", "x y\n1 2\n  3\t4\n", {1, 3}, {2, 4}},
        {"named columns in another order", "id,flux,y,x\n1,10,2,1\n2,30,4,3\n3,20,6,5\n", {3, 5, 1}, {4, 6, 2}},
        {"magnitude: smallest first", "x y mag\n1 2 12.5\n3 4 9.0\n", {3, 1}, {4, 2}},
        {"unnamed extra column orders nothing", "x y z\n1 2 5\n3 4 9\n", {1, 3}, {2, 4}},
        {"SExtractor, 1-based", "#   1 NUMBER  Running object number\n#   2 FLUX_AUTO  Flux\n"
                                "#   3 X_IMAGE  Object position along x [pixel]\n#   4 Y_IMAGE  [pixel]\n"
                                "   1   100.0   11.0   21.0\n   2   900.0   31.0   41.0\n",
         {30, 10}, {40, 20}},
        {"comments and blank lines", "# made by hand\n\nx,y\n# a comment\n1,2\n\n3,4\n", {1, 3}, {2, 4}},
    };
    for (const Case& c : cases) {
        const Read r = read_text(dir, c.text);
        EXPECT_EQ(r.error, "") << c.what;
        EXPECT_EQ(r.stars.x, c.x) << c.what;
        EXPECT_EQ(r.stars.y, c.y) << c.what;
    }
}

TEST(StarListFormats, MalformedLinesAreNamed) {
    test::TempDir dir;
    const std::string path = dir.file("list.txt");
    struct Case {
        std::string text;
        std::string error;
    };
    // Line numbers count the heading. Once a heading or a third column is seen, a short row or a
    // non-number is an error that quotes the line, not a quiet end of the list.
    const Case cases[] = {
        {"x y\n1 2\n3 four\n", path + ":3: not a star (numbers in columns 1 and 2 expected): 3 four\n"},
        {"x,y,flux\n1,2,5\n3,4\n", path + ":3: not a star (numbers in columns 1 and 2 expected): 3,4\n"},
        {"1 2 0\n3 nan 0\n", path + ":2: not a star (numbers in columns 1 and 2 expected): 3 nan 0\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_text(dir, c.text).error, c.error) << c.text;
    StarList stars;
    std::int32_t w = 0, h = 0;
    // A missing file and a directory both give the same "cannot open" message.
    EXPECT_EQ(read_star_input(dir.file("none.txt"), 10, stars, w, h), "cannot open " + dir.file("none.txt") + "\n");
    EXPECT_EQ(read_star_input(dir.path, 10, stars, w, h), "cannot open " + dir.path + "\n");
}

TEST(StarListFormats, FitsTablesAreOneBasedAndOrderedByFlux) {
    test::TempDir dir;
    // The table is written faintest first. X and Y are 1-based, so X 31 and Y 301 become 30 and
    // 300.
    ASSERT_TRUE(test::write_fits_table(dir.file("a.xy"), {{"X", "1E", {11, 21, 31}, {}},
                                                          {"Y", "1E", {101, 201, 301}, {}},
                                                          {"FLUX", "1E", {5, 50, 500}, {}}}));
    Read r;
    // These values stand for what --size gave. A table without IMAGEW must leave them unchanged.
    r.width = 7;  // --size's, kept when the table has no IMAGEW
    r.height = 9;
    // The limit of 2 keeps the two brightest rows, fluxes 500 and 50, and drops flux 5.
    r.error = read_star_input(dir.file("a.xy"), 2, r.stars, r.width, r.height);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.stars.x, (std::vector<double>{30, 20}));  // brightest first, the faintest cut
    EXPECT_EQ(r.stars.y, (std::vector<double>{300, 200}));
    EXPECT_EQ(r.width, 7);
    EXPECT_EQ(r.height, 9);
    // A table with only RA and DEC has no X and Y columns, so reading it fails with a message
    // naming the file.
    ASSERT_TRUE(test::write_fits_table(dir.file("b.xy"), {{"RA", "1D", {1}, {}}, {"DEC", "1D", {2}, {}}}));
    const std::string error = read_star_input(dir.file("b.xy"), 2, r.stars, r.width, r.height);
    EXPECT_EQ(error, "Error reading star list: " + dir.file("b.xy") + ": no table with X and Y columns\n");
}

}  // namespace
}  // namespace vesquin
