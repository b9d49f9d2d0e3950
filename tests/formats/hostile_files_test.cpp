// Crafted files from tests/formats/hostile (README.md there says how each was made): each
// one made an earlier build crash, hang, or take gigabytes. The real program must end with
// code 16 and a message naming the cause, in little memory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/pixel_limit.h"
#include "formats/read_image.h"
#include "tests/formats/picture_writers.h"
#include "tools/render/fits_writer.h"
#include "tests/support/programs.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

namespace fs = std::filesystem;

struct Hostile {
    const char* file;
    const char* reason;  // what follows "Error reading image: PATH: "
};

// Reasons are matched as substrings of the output. An entry may therefore be only the start of a
// longer message, like the TIFF one that stops at "need more than".
const std::vector<Hostile> kHostile = {
    {"plio_long_list.fz", "tile 1 of 32 is damaged (PLIO_1 data)"},
    {"plio_before_buffer.fz", "tile 1 of 32 is damaged (PLIO_1 data)"},
    {"rice_zero_codes.fz", "tile 1 of 4 is damaged (RICE_1 data)"},
    {"rice_block_zero.fz", "bad Rice block size"},
    {"hcompress_wrong_size.fz", "tile 1 of 4 is damaged (HCOMPRESS_1 data)"},
    {"gzip_tile_cut.fz", "tile 1 of 4 is damaged (GZIP_1 data)"},
    {"tile_outside_heap.fz", "a tile outside the heap"},
    {"tile_width_zero.fz", "ZTILE1 out of range"},
    {"dither_zero.fz", "bad ZDITHER0"},
    {"ten_bytes.fits.gz", "truncated gzip file (unexpected end of file)"},
    {"huge_declared.fits.gz", "the header declares 32000 x 32000 pixels, more than the 16777216 allowed"},
    {"huge_declared.png", "the header declares 32000 x 32000 pixels, more than the 16777216 allowed"},
    {"huge_declared.tif", "truncated TIFF data (32000 x 32000 uncompressed pixels need more than"},
    {"huge_declared_deflate.tif", "the header declares 32000 x 32000 pixels, more than the 16777216 allowed"},
    {"tiff_huge_tile.tif", "TIFF tiles far larger than the image"},
    {"huge_declared_progressive.jpg", "the header declares 60000 x 60000 pixels, more than the 16777216 allowed"},
    {"progressive_near_floor.jpg", "Corrupt JPEG data: premature end of data segment"},
};

// Paths are built from VESQUIN_SOURCE_DIR, so the test finds the files whatever its working
// folder.
std::string hostile_file(const char* name) { return std::string(VESQUIN_SOURCE_DIR) + "/tests/formats/hostile/" + name; }

TEST(HostileFiles, EachEndsWithCode16AndItsCauseInLittleMemory) {
    const test::TempDir dir;
    const test::TempDir catalogue;
    double worst_bytes = 0.0;
    for (const Hostile& h : kHostile) {
        // A copy, so that the legacy run's .ini lands in the temporary folder.
        const std::string path = dir.file(h.file);
        fs::copy_file(hostile_file(h.file), path, fs::copy_options::overwrite_existing);
        // Each run is bounded to 60 seconds, so a file that makes the program hang fails the test
        // instead of stalling it. An empty temporary folder is passed with -d.
        const test::ProgramResult r = test::run_program_bounded(VESQUIN_EXE, {"-f", path, "-d", catalogue.path}, 60.0);
        // A signal means a crash or a kill at the time bound, not the orderly exit with code 16.
        EXPECT_FALSE(r.signaled) << h.file;
        EXPECT_EQ(r.exit_code, 16) << h.file << "\n" << r.out << r.err;
        const std::string expected = "Error reading image: " + path + ": " + h.reason;
        EXPECT_NE(r.out.find(expected), std::string::npos) << h.file << "\n" << r.out;
        worst_bytes = std::max(worst_bytes, r.peak_memory_bytes);
#if !defined(__SANITIZE_ADDRESS__)
        // This is checked only without AddressSanitizer, whose shadow memory raises peak use far
        // beyond what the program itself needs.
        EXPECT_LT(r.peak_memory_bytes, 256.0 * (1 << 20)) << h.file;
#endif
        // A native run says nothing on standard output, only the code.
        const test::ProgramResult native = test::run_program_bounded(VESQUIN_EXE, {"--fits", path, "-d", catalogue.path}, 60.0);
        // The native run must also end with code 16 for every file.
        EXPECT_EQ(native.exit_code, 16) << h.file;
        EXPECT_EQ(native.out, "") << h.file;
    }
    std::printf("hostile files: peak memory at most %.1f MB\n", worst_bytes / (1 << 20));
}

TEST(HostileFiles, MaxPixelsSetsTheLimit) {
    const test::TempDir dir;
    const test::TempDir catalogue;
    test::Plane plane;
    plane.width = 100;
    plane.height = 80;
    // The image has 100 x 80 = 8000 pixels, so a limit of 8000 passes and 7999 fails: a count
    // equal to the limit is allowed.
    plane.values.assign(8000, 2000.0f);
    ASSERT_TRUE(test::write_png(dir.file("small.png"), plane, true));
    // Through the reader: the default lets it pass, an explicit limit below its size does not.
    EXPECT_EQ(read_image(dir.file("small.png")).width, 100);
    EXPECT_EQ(read_image(dir.file("small.png"), PixelLimit{8000}).height, 80);
    EXPECT_THROW(read_image(dir.file("small.png"), PixelLimit{7999}), std::runtime_error);
    // Through the program's option.
    const test::ProgramResult r = test::run_program_bounded(
        VESQUIN_EXE, {"-f", dir.file("small.png"), "--max-pixels", "5000", "-d", catalogue.path}, 60.0);
    EXPECT_EQ(r.exit_code, 16) << r.out;
    EXPECT_NE(r.out.find("small.png: the header declares 100 x 80 pixels, more than the 5000 allowed for a file of"),
              std::string::npos)
        << r.out;
}

TEST(PixelLimit, DefaultGrowsWithTheFileAndAnExplicitLimitReplacesIt) {
    struct Case {
        std::int64_t max_pixels;
        std::uint64_t file_bytes;
        std::int64_t allowed;
    };
    // A max_pixels of 0 asks for the default, which grows with the file's size. It starts at
    // kPixelFloor, gives 32,000,000 pixels for 1,000,000 bytes, and stops at kDefaultMaxPixels
    // even for the largest uint64 size. Any other value is used as given, even far above the
    // default for a 10-byte file.
    const std::vector<Case> cases = {
        {0, 0, kPixelFloor},
        {0, 300, kPixelFloor},
        {0, 1000000, 32000000},
        {0, std::uint64_t{1} << 40, kDefaultMaxPixels},
        {0, ~std::uint64_t{0}, kDefaultMaxPixels},
        {5000, 1000000, 5000},
        {std::int64_t{1} << 40, 10, std::int64_t{1} << 40},
    };
    for (const Case& c : cases)
        EXPECT_EQ(allowed_pixels(PixelLimit{c.max_pixels}, c.file_bytes), c.allowed) << c.max_pixels << " " << c.file_bytes;
    // Hostile sizes compare without wrapping; planes count.
    EXPECT_EQ(pixel_count_refusal(4096, 4096, 1, 10, {}), "");
    EXPECT_NE(pixel_count_refusal(4096, 4096, 2, 10, {}), "");
    // The product of three INT32_MAX values, and 2^40 x 2^40 = 2^80, both exceed the int64 range.
    // Each must be refused rather than wrap to a small count, even under a 2^62 limit.
    EXPECT_NE(pixel_count_refusal(INT32_MAX, INT32_MAX, INT32_MAX, 10, {}), "");
    EXPECT_NE(pixel_count_refusal(std::int64_t{1} << 40, std::int64_t{1} << 40, 1, 10, PixelLimit{std::int64_t{1} << 62}), "");
}

}  // namespace
}  // namespace vesquin
