// No output of a run may be its image or star list: every spelling of the same file is
// refused with code 2 and a message naming the option and the path, before anything is
// read or written.
#include "app/output_collisions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/run_fixture.h"
#include "tests/support/rendered_field.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

namespace fs = std::filesystem;

// A folder with an image, a star list, links to them and a linked folder.
struct Inputs {
    test::TempDir dir;
    std::string image, stars;
    Inputs() {
        image = dir.file("m31.fits");
        stars = dir.file("s.txt");
        EXPECT_TRUE(render::write_bytes(image, "an image"));
        EXPECT_TRUE(render::write_bytes(stars, "1,2\n"));
        fs::create_directory(dir.file("sub"));
        fs::create_symlink(image, dir.file("link.fits"));
        fs::create_hard_link(image, dir.file("hard.fits"));
        fs::create_directory_symlink(dir.path, dir.file("sub/up"));
    }
};

// Spellings of the image's file, relative to the working folder of the tests or absolute.
std::vector<std::string> spellings_of_the_image(const Inputs& in) {
    return {
        in.image,
        fs::relative(in.image).string(),
        "./" + fs::relative(in.image).string(),
        in.dir.path + "/sub/../m31.fits",
        in.dir.path + "//./m31.fits",
        in.dir.file("link.fits"),
        in.dir.file("hard.fits"),
        in.dir.file("sub/up/m31.fits"),
    };
}

TEST(OutputCollisions, EverySpellingOfAFileIsTheSameFile) {
    const Inputs in;
    for (const std::string& spelling : spellings_of_the_image(in)) {
        EXPECT_TRUE(names_same_file(spelling, in.image)) << spelling;
        EXPECT_TRUE(names_same_file(in.image, spelling)) << spelling;
        EXPECT_FALSE(names_same_file(spelling, in.stars)) << spelling;
    }
    // A file not made yet, under two spellings of its folder; and two different new files.
    EXPECT_TRUE(names_same_file(in.dir.file("new.json"), in.dir.file("sub/up/new.json")));
    EXPECT_TRUE(names_same_file(in.dir.file("new.json"), in.dir.path + "/sub/../new.json"));
    EXPECT_FALSE(names_same_file(in.dir.file("new.json"), in.dir.file("other.json")));
    EXPECT_FALSE(names_same_file(in.dir.file("sub/new.json"), in.dir.file("new.json")));
}

TEST(OutputCollisions, TheMessageNamesTheOptionAndThePath) {
    const Inputs in;
    RunOptions native;
    native.fits_path = in.image;
    native.json_path = in.dir.file("link.fits");
    EXPECT_EQ(output_collision(native), "the --json file " + native.json_path + " would replace the input " +
                                            in.image + "; choose another file for --json\n");
    native.json_path = "-";  // standard output
    EXPECT_EQ(output_collision(native), std::nullopt);
    RunOptions legacy;
    legacy.file = in.image;
    legacy.output_base = in.dir.file("hard");
    EXPECT_EQ(output_collision(legacy), std::nullopt);  // hard.wcs and hard.ini are new files
    legacy.output_base = in.dir.file("m31.fits.x");
    EXPECT_EQ(output_collision(legacy), std::nullopt);
    fs::create_hard_link(in.image, in.dir.file("alias.ini"));
    legacy.output_base = in.dir.file("alias");
    EXPECT_EQ(output_collision(legacy), "the result file " + in.dir.file("alias.ini") + " would replace the image " +
                                            in.image + "; choose another output with -o\n");
    RunOptions list;
    list.stars_path = in.stars;
    list.matches_path = in.dir.file("sub/up/s.txt");
    ASSERT_TRUE(output_collision(list));
    EXPECT_NE(output_collision(list)->find("--matches file " + list.matches_path), std::string::npos);
}

// Through the program: each output option, native and legacy, on a frame that solves and on
// one that does not (an empty catalogue), under several spellings of the input.
class OutputCollisionRuns : public test::RenderedField<800, 600> {};

TEST_F(OutputCollisionRuns, EveryOutputOntoTheInputIsRefusedBeforeAnythingIsTouched) {
    const std::string before = test::read_file(image);
    test::TempDir empty;
    test::write_empty_catalogue(empty.path);
    fs::create_symlink(image, dir.file("link.fits"));
    fs::create_hard_link(image, dir.file("hard.fits"));
    const std::vector<std::string> spellings = {image, dir.path + "/./field.fits", dir.path + "/x/../field.fits",
                                                dir.file("link.fits"), dir.file("hard.fits")};
    fs::create_directory(dir.file("x"));
    int runs = 0;
    for (const char* option : {"--json", "--matches", "--annotate", "--new-fits", "--stars-out"}) {
        for (const bool legacy : {false, true}) {
            for (const bool solvable : {true, false}) {
                const std::string& spelling = spellings[static_cast<std::size_t>(runs++) % spellings.size()];
                std::vector<std::string> args = {legacy ? "-f" : "--fits", image, "--scale", "8", "-d",
                                                 solvable ? catalogue : empty.path, option, spelling};
                const test::ProgramResult r = test::vesquin(args);
                const std::string what = std::string(option) == "--stars-out" ? "the star list " + spelling
                                                                             : std::string("the ") + option + " file " + spelling;
                EXPECT_EQ(r.exit_code, 2) << option << " " << spelling;
                EXPECT_EQ(r.out, "") << option;
                EXPECT_EQ(r.err, what + " would replace the input " + image + "; choose another file for " + option +
                                     "\n");
            }
        }
    }
    // The legacy result files onto the image, through -o: an image named like a result file.
    ASSERT_TRUE(render::write_bytes(dir.file("shot.ini"), before));
    const test::ProgramResult r = test::vesquin({"-f", dir.file("shot.ini"), "-o", dir.file("x/../shot"), "-d", catalogue});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "the result file " + dir.file("x/../shot") + ".ini would replace the image " + dir.file("shot.ini") +
                         "; choose another output with -o\n");
    EXPECT_EQ(test::read_file(dir.file("shot.ini")), before);
    // Nothing was written: the image is as it was and no file was added beside it.
    EXPECT_EQ(test::read_file(image), before);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"field.fits", "hard.fits", "link.fits", "shot.ini", "x"}));
}

}  // namespace
}  // namespace vesquin
