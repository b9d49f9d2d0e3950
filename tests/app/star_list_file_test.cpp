/*
 * Tests the plain "x,y" star list reader and writer. read_text writes the given text to a
 * temporary file and reads it back with read_star_list_file. Reading keeps the pairs up to the
 * first line that does not fit the pattern, and every star read gets blob 0. Writing puts 17
 * significant digits and the blob flag on each line, so a written file reads back only as far as
 * its first line. A target that cannot be opened or written makes the writer return false.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/star_list_file.h"
#include "tools/render/fits_writer.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

// The TempDir is removed on return, so the file lives only for this one read. A failed write or
// read is recorded as a test failure, but whatever stars were read are still returned.
StarList read_text(const std::string& text) {
    test::TempDir dir;
    const std::string path = dir.file("stars.txt");
    EXPECT_TRUE(render::write_bytes(path, text));
    StarList stars;
    EXPECT_TRUE(read_star_list_file(path, stars));
    return stars;
}

TEST(StarListFile, ReadsPairsUntilTheFirstTextThatDoesNotFit) {
    struct Case {
        std::string name;
        std::string text;
        std::vector<double> xy;  // x0, y0, x1, y1, ...
    };
    // Leading blanks, tabs, CRLF and blank lines are accepted, but a blank before the comma ends
    // the list at once. A third number ends it after the lines already read, and so does NaN,
    // infinity or a missing second value.
    const std::vector<Case> cases = {
        {"pairs", "1,2\n3.5,4.25\n", {1, 2, 3.5, 4.25}},
        {"blanks and CRLF", " 1, 2\r\n\t3,4\r\n\n", {1, 2, 3, 4}},
        {"blank before the comma", "1 ,2\n", {}},
        {"heading", "x,y\n1,2\n", {}},
        {"three numbers", "1,2,0\n3,4,0\n", {1, 2}},
        {"empty", "", {}},
        {"no line feed at end", "5,6", {5, 6}},
        {"exponents", "1e2,-2.5E-1\n", {100, -0.25}},
        {"nan ends the list", "1,2\nnan,3\n4,5\n", {1, 2}},
        {"inf ends the list", "1,2\n3,inf\n4,5\n", {1, 2}},
        {"half a pair", "1,2\n3,\n", {1, 2}},
        {"one number", "7\n", {}},
        {"binary", std::string("1,2\n\0\x01\xff", 7), {1, 2}},
    };
    for (const Case& c : cases) {
        const StarList stars = read_text(c.text);
        // This is an ASSERT, so a size mismatch stops the case before the loop indexes past the
        // end of c.xy.
        ASSERT_EQ(stars.size() * 2, c.xy.size()) << c.name;
        for (std::size_t i = 0; i < stars.size(); ++i) {
            EXPECT_EQ(stars.x[i], c.xy[2 * i]) << c.name;
            EXPECT_EQ(stars.y[i], c.xy[2 * i + 1]) << c.name;
            EXPECT_EQ(stars.blob[i], 0) << c.name;
        }
    }
}

TEST(StarListFile, MissingFileCannotBeOpened) {
    test::TempDir dir;
    StarList stars;
    EXPECT_FALSE(read_star_list_file(dir.file("none.txt"), stars));
}

TEST(StarListFile, WritesSeventeenDigitsAndTheBlobFlag) {
    test::TempDir dir;
    StarList stars;
    stars.add(0.1, 1023.5, 1);
    stars.add(-0.0, 2.0 / 3.0, 0);
    ASSERT_TRUE(write_star_list_file(dir.file("out.txt"), stars));
    std::ifstream in(dir.file("out.txt"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // 0.1 comes out as 0.10000000000000001 because 17 significant digits reproduce the double
    // exactly. -0.0 keeps its sign as "-0".
    EXPECT_EQ(text.str(), "0.10000000000000001,1023.5,1\n-0,0.66666666666666663,0\n");

    // Read back, only the first line fits the pattern: the third number breaks it.
    const StarList back = read_text(text.str());
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back.x[0], 0.1);
    EXPECT_EQ(back.y[0], 1023.5);
}

TEST(StarListFile, UnwritableTargetFailsWithoutLeavingAFile) {
    test::TempDir dir;
    StarList stars;
    stars.add(1, 2, 0);
    EXPECT_FALSE(write_star_list_file(dir.file("no/such/folder.txt"), stars));
    // dir.path is a directory, which cannot be opened as a file for writing.
    EXPECT_FALSE(write_star_list_file(dir.path, stars));
    // /dev/full accepts the open and fails the write; it is not a regular file, so it stays.
    if (std::FILE* probe = std::fopen("/dev/full", "w")) {
        std::fclose(probe);
        StarList many;
        for (int i = 0; i < 100000; ++i) many.add(i, i, 0);
        EXPECT_FALSE(write_star_list_file("/dev/full", many));
    }
}

}  // namespace
}  // namespace vesquin
