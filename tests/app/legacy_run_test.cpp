// Runs from a FITS image end to end: the factors tried, the retry at full resolution, the
// messages of a legacy run and the files it leaves, against a catalogue without stars.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/run_fixture.h"
#include "tools/render/star_field.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

using test::line_count;
using test::read_file;
using test::vesquin;

// A 16-bit image of `count` well-separated bright stars (none when 0), written to `path`.
void write_field(const std::string& path, int width, int height, int count) {
    render::StarField field;
    field.width = width;
    field.height = height;
    field.stars = render::random_stars(count, width, height, 40.0, 20000.0, 80000.0, 7, 30.0);
    field.seed = 11;
    ASSERT_TRUE(render::write_fits(path, render::fits_layout(field), render::render_star_field(field)));
}

// The lines of a text, without their line feeds.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The lines that start with `prefix`, in order.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : lines_of(text))
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

struct Folders {
    test::TempDir catalogue;
    test::TempDir work;
    Folders() { test::write_empty_catalogue(catalogue.path); }
};

TEST(LegacyRun, UnsolvedAtFactorTwoRetriesAtFullResolution) {
    Folders f;
    const std::string image = f.work.file("tall.fits");
    write_field(image, 300, 4200, 25);  // height 4200: automatic factor 2
    const test::ProgramResult r = vesquin({"-f", image, "-d", f.catalogue.path});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_GE(lines.size(), 8u) << r.out;
    EXPECT_EQ(lines[1], "Image: " + image + ", 300x4200");
    const std::vector<std::string> binning = lines_starting(r.out, "Binning ");
    ASSERT_EQ(binning.size(), 2u) << r.out;
    EXPECT_EQ(binning[0].rfind("Binning 2x2: ", 0), 0u);
    EXPECT_EQ(binning[1].rfind("Binning 1x1: ", 0), 0u);
    const auto retry = std::find(lines.begin(), lines.end(), "No solution at binning 2x2, retrying at full resolution");
    ASSERT_NE(retry, lines.end()) << r.out;
    EXPECT_EQ(*(retry - 1), binning[0]);
    EXPECT_EQ(*(retry + 1), binning[1]);
    EXPECT_EQ(lines.back().rfind("No solution found (", 0), 0u) << r.out;

    // Result files beside the image, named after it; no .wcs for a failed run.
    const std::string ini = read_file(f.work.file("tall.ini"));
    EXPECT_EQ(ini.rfind("PLTSOLVD=F\r\n", 0), 0u) << ini;
    EXPECT_NE(ini.find("\r\nERROR=No solution found ("), std::string::npos) << ini;
    EXPECT_FALSE(std::filesystem::exists(f.work.file("tall.wcs")));
}

TEST(LegacyRun, TooFewStarsAtTheFirstFactorGoesOnWithoutAMessage) {
    Folders f;
    const std::string image = f.work.file("small.fits");
    write_field(image, 400, 400, 25);
    // -z 8 leaves a 50 x 50 image, too small to search; factor 1 follows silently.
    const test::ProgramResult r =
        vesquin({"-f", image, "-z", "8", "-d", f.catalogue.path, "--stars-out", f.work.file("stars.txt")});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    const std::vector<std::string> binning = lines_starting(r.out, "Binning ");
    ASSERT_EQ(binning.size(), 2u) << r.out;
    EXPECT_EQ(binning[0], "Binning 8x8: 0 stars detected");
    EXPECT_EQ(binning[1].rfind("Binning 1x1: ", 0), 0u);
    EXPECT_TRUE(lines_starting(r.out, "No solution at binning").empty()) << r.out;
    // --stars-out keeps its effect in a legacy run: one line per detected star.
    const std::string detected = binning[1].substr(13, binning[1].find(' ', 13) - 13);
    EXPECT_EQ(std::to_string(line_count(read_file(f.work.file("stars.txt")))), detected);
}

TEST(LegacyRun, EmptyImageHasNotEnoughStars) {
    Folders f;
    const std::string image = f.work.file("blank.fits");
    write_field(image, 200, 200, 0);
    for (const char* factor : {"1", "2"}) {
        const test::ProgramResult r = vesquin({"-f", image, "-z", factor, "-d", f.catalogue.path});
        EXPECT_EQ(r.exit_code, 2) << factor;
        EXPECT_EQ(lines_starting(r.out, "Binning ").size(), factor == std::string("1") ? 1u : 2u) << r.out;
        EXPECT_EQ(lines_of(r.out).back(), "Not enough stars") << r.out;
        const std::string ini = read_file(f.work.file("blank.ini"));
        EXPECT_NE(ini.find("\r\nERROR=Not enough stars\r\n"), std::string::npos) << ini;
    }
}

TEST(LegacyRun, FailuresBeforeTheSearchAreReportedAndRecorded) {
    Folders f;
    test::TempDir no_catalogue;
    const std::string image = f.work.file("m31.fits");
    write_field(image, 200, 200, 0);
    ASSERT_TRUE(render::write_bytes(f.work.file("junk.fits"), "SIMPLE"));
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        int code;
        std::string last_line;
        std::string ini;  // result file expected
    };
    const std::vector<Case> cases = {
        {"no catalogue", {"-f", image, "-d", no_catalogue.path}, 32, "No star database in " + no_catalogue.path,
         f.work.file("m31.ini")},
        {"unreadable image", {"-f", f.work.file("junk.fits"), "-d", f.catalogue.path, "-o", f.work.file("out")}, 16,
         "Error reading image: " + f.work.file("junk.fits") + ": truncated header", f.work.file("out.ini")},
        {"catalogue folder missing", {"-f", image, "-d", no_catalogue.path + "/none"}, 32,
         "No star database in " + no_catalogue.path + "/none", f.work.file("m31.ini")},
    };
    for (const Case& c : cases) {
        const test::ProgramResult r = vesquin(c.arguments);
        EXPECT_EQ(r.exit_code, c.code) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
        ASSERT_FALSE(lines_of(r.out).empty()) << c.name;
        EXPECT_EQ(lines_of(r.out).back(), c.last_line) << c.name;
        EXPECT_NE(read_file(c.ini).find("\r\nERROR=" + c.last_line + "\r\n"), std::string::npos) << c.name;
    }
}

TEST(LegacyRun, WholeSkySearchWithoutQuadFileEndsWith32) {
    Folders f;
    std::filesystem::remove(f.catalogue.file("quads_1000_2000_v2.bin"));
    const std::string image = f.work.file("m31.fits");
    write_field(image, 200, 200, 0);
    // -r 5 without a position anywhere falls back to the whole sky, which needs the quad file.
    const test::ProgramResult r = vesquin({"-f", image, "-r", "5", "-d", f.catalogue.path});
    EXPECT_EQ(r.exit_code, 32);
    EXPECT_EQ(lines_of(r.out).back(), "No quad index (" + f.catalogue.path +
                                          "/quads_1000_2000_v2.bin): solving without a position (-r < 180) needs it");
    // With a position the local index stands in for the file and the run reaches detection.
    const test::ProgramResult local = vesquin({"-f", image, "-r", "5", "-ra", "1", "-spd", "100", "-d", f.catalogue.path});
    EXPECT_EQ(local.exit_code, 2) << local.out;
    EXPECT_EQ(lines_of(local.out).back(), "Not enough stars");
}

TEST(LegacyRun, ResultFilesNamingTheImageAreRefused) {
    Folders f;
    const std::string image = f.work.file("m31.ini");
    write_field(image, 200, 200, 0);
    const std::string before = read_file(image);
    const test::ProgramResult r = vesquin({"-f", image, "-d", f.catalogue.path});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(read_file(image), before);
}

TEST(NativeImageRun, ReportsTheFactorAndTheDetectionTime) {
    Folders f;
    const std::string image = f.work.file("field.fits");
    write_field(image, 400, 300, 20);
    const test::ProgramResult r = vesquin({"--fits", image, "--bin", "2", "-d", f.catalogue.path});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(line_count(r.out), 21u) << r.out;  // groups 1 to 3, then t_wall and t_verify
    EXPECT_NE(r.out.find("\nnx=400\nny=300\nbin=2\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("t_detect=0.0000"), std::string::npos) << r.out;
    // A factor far beyond the image leaves nothing to detect: too few stars, nothing printed.
    const test::ProgramResult huge = vesquin({"--fits", image, "--bin", "2147483647", "-d", f.catalogue.path});
    EXPECT_EQ(huge.exit_code, 2);
    EXPECT_EQ(huge.out, "");
}

TEST(FolderRun, EveryImageIsRunWithTheSameOptions) {
    Folders f;
    test::TempDir no_catalogue;
    for (const char* name : {"b.fits", "a.fit"}) write_field(f.work.file(name), 200, 200, 0);
    std::filesystem::create_directory(f.work.file("sub.fits"));

    const test::ProgramResult r = vesquin({"-f", f.work.path, "-d", f.catalogue.path, "-log"});
    EXPECT_EQ(r.exit_code, 2) << r.out;  // both images have too few stars
    EXPECT_EQ(lines_starting(r.out, "Image: "),
              (std::vector<std::string>{"Image: " + f.work.file("a.fit") + ", 200x200",
                                        "Image: " + f.work.file("b.fits") + ", 200x200"}));
    EXPECT_EQ(lines_of(r.out).back(), "Folder " + f.work.path + ": 0 of 2 solved") << r.out;
    for (const char* base : {"a", "b"}) {
        EXPECT_NE(read_file(f.work.file(std::string(base) + ".ini")).find("ERROR=Not enough stars"), std::string::npos);
        EXPECT_NE(read_file(f.work.file(std::string(base) + ".log")).find("Not enough stars\n"), std::string::npos);
    }

    // A missing catalogue stops the batch at its first file.
    const test::ProgramResult stopped = vesquin({"-f", f.work.path, "-d", no_catalogue.path});
    EXPECT_EQ(stopped.exit_code, 32);
    EXPECT_EQ(lines_of(stopped.out).back(),
              "Folder " + f.work.path + ": 0 of 2 solved, 1 not processed (stopped at a database error)");
}

}  // namespace
}  // namespace vesquin
