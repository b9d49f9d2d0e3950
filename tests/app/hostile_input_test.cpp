// Hostile and degenerate inputs through the real programs: paths that are no regular file,
// a star list written over an input, star lists of any length, flat images.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/run_fixture.h"
#include "tests/support/programs.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

using test::read_file;
using test::write_empty_catalogue;

// n stars on a loose grid, one "x,y" line each.
std::string star_lines(int n) {
    std::string text;
    // Twenty stars per row: x = 100 + 37·(i mod 20) and y = 80 + 41·(i / 20). For n = 12, every
    // star sits on the row y = 80, with x running from 100 to 507. Each star ends with a newline.
    for (int i = 0; i < n; ++i)
        text += std::to_string(100 + 37 * (i % 20)) + "," + std::to_string(80 + 41 * (i / 20)) + "\n";
    return text;
}

// Each case runs a real program on one special path and checks its exit code and a part of its
// standard error. Each run is bounded by 60 seconds. After all cases, no result file may sit
// beside the FIFO or /dev/null, and the builder may leave no catalogue folder.
TEST(HostileInput, PathsThatAreNoRegularFileAreRefusedBeforeTheyBlock) {
    test::TempDir dir;
    test::TempDir catalogue;
    write_empty_catalogue(catalogue.path);
    // Both special files carry a .fits name, so only their file type tells them apart from an
    // image.
    ASSERT_TRUE(test::make_fifo(dir.file("fifo.fits")));
    ASSERT_TRUE(test::make_socket_file(dir.file("socket.fits")));
    // Twelve readable stars give the three catalogue cases a valid input, so what they meet is the
    // catalogue folder.
    ASSERT_TRUE(render::write_bytes(dir.file("s.txt"), star_lines(12)));
    // Catalogue folders whose stars.bin or quad file is a FIFO, or a folder.
    test::TempDir fifo_stars;
    test::TempDir fifo_quads;
    test::TempDir folder_quads;
    write_empty_catalogue(fifo_stars.path);
    write_empty_catalogue(fifo_quads.path);
    write_empty_catalogue(folder_quads.path);
    // The regular stars.bin that write_empty_catalogue made is removed first, so the FIFO can take
    // its name.
    std::filesystem::remove(fifo_stars.file("stars.bin"));
    ASSERT_TRUE(test::make_fifo(fifo_stars.file("stars.bin")));
    std::filesystem::remove(fifo_quads.file("quads_1000_2000_v2.bin"));
    ASSERT_TRUE(test::make_fifo(fifo_quads.file("quads_1000_2000_v2.bin")));
    // The quad file becomes an empty directory of the same name: a path that exists but is no
    // regular file.
    std::filesystem::remove(folder_quads.file("quads_1000_2000_v2.bin"));
    std::filesystem::create_directory(folder_quads.file("quads_1000_2000_v2.bin"));
    // These are the arguments shared by the three catalogue cases. -d ends the list, so the loop
    // can push each case's catalogue folder right after it.
    const std::vector<std::string> list = {"--stars", dir.file("s.txt"), "--size", "800", "600", "-d"};

    struct Case {
        std::string name;
        std::string program;
        std::vector<std::string> arguments;
        int code;
        std::string err;  // standard error, or the ERROR line of the .ini when `ini` is set
        std::string ini;
    };
    // Expected codes by kind: 16 for an image, 33 for a catalogue file, 2 for a star list and 1
    // for the builder. The builder's program is empty when kCatalogueBuilder is null.
    const std::vector<Case> cases = {
        {"FIFO image", VESQUIN_EXE, {"--fits", dir.file("fifo.fits"), "-d", catalogue.path}, 16, "", ""},
        {"socket image", VESQUIN_EXE, {"--fits", dir.file("socket.fits"), "-d", catalogue.path}, 16, "", ""},
        {"device image", VESQUIN_EXE, {"--fits", "/dev/zero", "-d", catalogue.path}, 16, "", ""},
        // A special file gets no result files beside it (-f /dev/zero would leave /dev/zero.ini).
        {"FIFO image, legacy", VESQUIN_EXE, {"-f", dir.file("fifo.fits"), "-d", catalogue.path}, 16,
         "Error reading image: " + dir.file("fifo.fits") + ": not a regular file\n", ""},
        {"device image, legacy", VESQUIN_EXE, {"-f", "/dev/null", "-d", catalogue.path}, 16,
         "Error reading image: /dev/null: not a regular file\n", ""},
        {"FIFO stars.bin", VESQUIN_EXE, {}, 33, "", ""},
        {"FIFO quad file", VESQUIN_EXE, {}, 33, "", ""},
        {"folder as quad file", VESQUIN_EXE, {}, 33, "", ""},
        {"FIFO star list", VESQUIN_EXE, {"--stars", dir.file("fifo.fits"), "--size", "800", "600"}, 2,
         "cannot open " + dir.file("fifo.fits") + "\n", ""},
        {"FIFO builder input", test::kCatalogueBuilder ? test::kCatalogueBuilder : "", {"--input", dir.file("fifo.fits"), "--out", dir.file("c1")},
         1, "cannot open " + dir.file("fifo.fits"), ""},
        {"device builder input", test::kCatalogueBuilder ? test::kCatalogueBuilder : "", {"--input", "/dev/zero", "--out", dir.file("c2")}, 1,
         "cannot open /dev/zero", ""},
    };
    // Each case is taken by copy, so the catalogue cases can fill in their arguments while the
    // list stays const.
    for (Case c : cases) {
        // With no builder program, its two cases are skipped.
        if (c.program.empty()) continue;
        // The comma keeps both statements under the if: the shared list is copied, then this
        // case's catalogue folder is appended after -d.
        if (c.name == "FIFO stars.bin") c.arguments = list, c.arguments.push_back(fifo_stars.path);
        if (c.name == "FIFO quad file") c.arguments = list, c.arguments.push_back(fifo_quads.path);
        if (c.name == "folder as quad file") c.arguments = list, c.arguments.push_back(folder_quads.path);
        const test::ProgramResult r = test::run_program_bounded(c.program, c.arguments, 60.0);
        // Output and error go into the failure message, so a wrong code shows what the program
        // printed.
        EXPECT_EQ(r.exit_code, c.code) << c.name << "\n" << r.out << r.err;
        if (c.ini.empty()) {
            // Standard error need only contain the expected text, not equal it.
            EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
        } else {
            const std::string ini = read_file(c.ini);
            EXPECT_NE(ini.find("PLTSOLVD=F\r\n"), std::string::npos) << ini;
            EXPECT_NE(ini.find(c.err + "\r\n"), std::string::npos) << ini;
        }
    }
    // Neither the --fits nor the -f runs on the FIFO may leave a .ini or .wcs named after it. The
    // legacy run on /dev/null may not create /dev/null.ini.
    EXPECT_FALSE(std::filesystem::exists(dir.file("fifo.ini")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("fifo.wcs")));
    EXPECT_FALSE(std::filesystem::exists("/dev/null.ini"));
    // A failed build leaves no folder behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("c1")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("c2")));
}

// One file is named both for --stars-out and as an input, spelled six ways: the same path, a path
// through ./sub/.., a symbolic link either way round, the -f form, and a hard link to the star
// list. Each run must end with code 2, print nothing on standard output and name both paths as
// given.
TEST(HostileInput, StarsOutNamingAnInputIsRefusedAndNothingIsTouched) {
    test::TempDir dir;
    test::TempDir catalogue;
    write_empty_catalogue(catalogue.path);
    render::FitsLayout layout;
    layout.axes = {100, 100};
    // Seven 2880-byte blocks of zero data follow the header. The whole byte string is compared
    // with the file at the end.
    const std::string image_bytes = render::fits_header_bytes(layout) + std::string(2880 * 7, '\0');
    ASSERT_TRUE(render::write_bytes(dir.file("m31.fits"), image_bytes));
    ASSERT_TRUE(render::write_bytes(dir.file("s.txt"), star_lines(12)));
    std::filesystem::create_symlink(dir.file("m31.fits"), dir.file("link.fits"));
    // hard.txt shares its file with s.txt, yet no spelling of the path joins them, so only file
    // identity shows it is the input.
    std::filesystem::create_hard_link(dir.file("s.txt"), dir.file("hard.txt"));
    const std::string spelled = dir.path + "/./sub/../m31.fits";
    // spelled passes through sub, which must exist for the .. in it to resolve on the file system.
    std::filesystem::create_directory(dir.file("sub"));
    struct Case {
        std::vector<std::string> arguments;
        std::string out, input;
    };
    const std::vector<Case> cases = {
        {{"--fits", dir.file("m31.fits")}, dir.file("m31.fits"), dir.file("m31.fits")},
        {{"--fits", dir.file("m31.fits")}, spelled, dir.file("m31.fits")},
        {{"--fits", dir.file("m31.fits")}, dir.file("link.fits"), dir.file("m31.fits")},
        {{"--fits", dir.file("link.fits")}, dir.file("m31.fits"), dir.file("link.fits")},
        {{"-f", dir.file("m31.fits")}, dir.file("m31.fits"), dir.file("m31.fits")},
        {{"--stars", dir.file("s.txt"), "--size", "800", "600"}, dir.file("hard.txt"), dir.file("s.txt")},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        // The output file, then the catalogue, go after each case's own arguments.
        for (const std::string& word : {std::string("--stars-out"), c.out, std::string("-d"), catalogue.path})
            arguments.push_back(word);
        const test::ProgramResult r = test::vesquin(arguments);
        EXPECT_EQ(r.exit_code, 2) << c.out;
        EXPECT_EQ(r.out, "") << c.out;
        // The message repeats both paths as typed. For the second case it names spelled as the
        // star list and m31.fits as the input.
        EXPECT_EQ(r.err, "the star list " + c.out + " would replace the input " + c.input +
                             "; choose another file for --stars-out\n");
    }
    // Both inputs keep every byte. The folder then holds exactly m31.fits, s.txt, link.fits,
    // hard.txt and sub, the five counted below.
    EXPECT_EQ(read_file(dir.file("m31.fits")), image_bytes);
    EXPECT_EQ(read_file(dir.file("s.txt")), star_lines(12));
    // No result file was written beside the inputs.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 5);
}

// A million stars on a 4000 by 3000 image are read, yet the written star list keeps only 3000 of
// them, in file order.
TEST(HostileInput, AMillionLineStarListKeepsOnlyTheStarsThatTakePartInSolving) {
    test::TempDir dir;
    test::TempDir catalogue;
    write_empty_catalogue(catalogue.path);
    {
        std::FILE* out = std::fopen(dir.file("many.txt").c_str(), "w");
        ASSERT_NE(out, nullptr);
        // x is (i mod 4000) + 0.25 and y is ((i / 4000) mod 3000) + 0.5. So the first 4000 lines
        // all lie on y = 0.5 with x from 0.25 to 3999.25, and y reaches only 249.5 within a
        // million lines.
        for (int i = 0; i < 1000000; ++i) std::fprintf(out, "%d.25,%d.5\n", i % 4000, (i / 4000) % 3000);
        ASSERT_EQ(std::fclose(out), 0);
    }
    // The 120-second bound leaves room for reading a million lines.
    const test::ProgramResult r = test::run_program_bounded(
        VESQUIN_EXE, {"--stars", dir.file("many.txt"), "--size", "4000", "3000", "--stars-out", dir.file("kept.txt"),
                      "-d", catalogue.path}, 120.0);
    // With an empty catalogue this run is expected to end with code 1.
    EXPECT_EQ(r.exit_code, 1) << r.err;
    // Standard output reports the number of stars kept, on a line of its own.
    EXPECT_NE(r.out.find("\nstars=3000\n"), std::string::npos) << r.out;
    // The first 3000 in file order.
    const std::string kept = read_file(dir.file("kept.txt"));
    // The first 3000 lines of the file run from x = 0.25 to 2999.25 at y = 0.5. So the kept list
    // starts with x 0.25 and 1.25 and holds x 2999.25. Each kept line carries a third field, 0
    // here.
    EXPECT_EQ(test::line_count(kept), 3000u);
    // rfind with start 0 can match only at the very beginning, so this checks a prefix.
    EXPECT_EQ(kept.rfind("0.25,0.5,0\n1.25,0.5,0\n", 0), 0u);
    EXPECT_NE(kept.find("\n2999.25,0.5,0\n"), std::string::npos);
}

// Peak resident memory of the largest child waited for so far, bytes.
double children_peak_bytes() {
    // usage starts zeroed, so a failing getrusage yields 0. ru_maxrss counts kilobytes on Linux,
    // hence the factor 1024. It covers all waited-for children of this test process, not only the
    // last one.
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

// Five images, each holding one stored value in every pixel (including NaN and infinity), must
// each end with code 2 and Not enough stars. A large flat image then bounds the program's peak
// memory per pixel.
TEST(HostileInput, FlatImagesEndWithTooFewStarsInBoundedMemory) {
    test::TempDir dir;
    test::TempDir catalogue;
    write_empty_catalogue(catalogue.path);
    struct Case {
        std::string name;
        render::FitsLayout layout;
        double raw;
    };
    const double nan = std::nan("");
    const std::vector<Case> cases = {
        {"constant", {16, {700, 500}, 1000.0, 1.0, true, false, {}}, 0.0},
        {"all NaN", {-32, {700, 500}, 0.0, 1.0, false, false, {}}, nan},
        {"all saturated", {16, {700, 500}, 32768.0, 1.0, true, false, {}}, 32767.0},
        {"zero", {8, {700, 500}, 0.0, 1.0, false, false, {}}, 0.0},
        {"all infinite", {-32, {700, 500}, 0.0, 1.0, false, false, {}}, HUGE_VAL},
    };
    for (const Case& c : cases) {
        // Every case overwrites flat.fits with 700 x 500 copies of its raw value.
        ASSERT_TRUE(render::write_fits(dir.file("flat.fits"), c.layout, std::vector<double>(700 * 500, c.raw)));
        const test::ProgramResult r = test::run_program_bounded(VESQUIN_EXE, {"-f", dir.file("flat.fits"), "-d",
                                                                              catalogue.path}, 60.0);
        EXPECT_EQ(r.exit_code, 2) << c.name << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("Not enough stars\n"), std::string::npos) << c.name << "\n" << r.out;
    }

    // 8192 x 8192, 16-bit, every stored value 0 and BZERO 1000: a sparse file of 128 MiB.
    // Sanitizer builds, many times slower per pixel and with shadow memory beside every
    // allocation, take a quarter of the side and skip the memory bound.
#if defined(__SANITIZE_ADDRESS__)
    const std::int64_t side = 2048;
#else
    const std::int64_t side = 8192;
#endif
    // Only the header is written here; the data area is added by truncate below.
    const std::string header = render::fits_header_bytes({16, {side, side}, 1000.0, 1.0, true, false, {}});
    ASSERT_TRUE(render::write_bytes(dir.file("big.fits"), header));
    // The data size is rounded up to whole 2880-byte blocks. For side 8192: 8192 · 8192 · 2 =
    // 134217728 bytes, which needs 46604 blocks, 134219520 bytes. For side 2048: 8388608 bytes,
    // 2913 blocks, 8389440 bytes.
    const std::int64_t data = (side * side * 2 + 2879) / 2880 * 2880;
    // Extending the file with truncate fills the data area with zero bytes without writing them,
    // so every stored pixel is 0.
    ASSERT_EQ(::truncate(dir.file("big.fits").c_str(), static_cast<off_t>(header.size()) + data), 0);
    const test::ProgramResult r = test::run_program_bounded(
        VESQUIN_EXE, {"--fits", dir.file("big.fits"), "--bin", "1", "-d", catalogue.path}, 120.0);
    EXPECT_EQ(r.exit_code, 2) << r.out << r.err;
    // This is the peak over all children so far, divided by the pixel count of this image.
    const double per_pixel = children_peak_bytes() / static_cast<double>(side * side);
    std::printf("flat %lldx%lld: peak %.2f bytes per pixel\n", static_cast<long long>(side),
                static_cast<long long>(side), per_pixel);
#if !defined(__SANITIZE_ADDRESS__)
    // 8 bytes per pixel is 512 MiB for 8192 x 8192.
    EXPECT_LT(per_pixel, 8.0);
#endif
}

}  // namespace
}  // namespace vesquin
