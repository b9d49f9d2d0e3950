/*
 * Checks the platform layer through its public calls. MappedFile's mapping, moves and the exact
 * error message for each failure; the file helpers' existence tests, whole replacement, removal,
 * listing and path joining; temporary_owner, which accepts only names in the form temporary_path
 * writes; and the process helpers' shell-style quoting, processor count, clock and executable
 * path. Each test makes its own files in a TempDir.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "platform/files.h"
#include "platform/mapped_file.h"
#include "platform/output_file.h"
#include "platform/process.h"
#include "tools/render/fits_writer.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

TEST(MappedFile, MapsWholeFileAndReportsEachFailure) {
    test::TempDir dir;
    ASSERT_TRUE(render::write_bytes(dir.file("a.bin"), "hello"));
    MappedFile file = MappedFile::open(dir.file("a.bin"));
    ASSERT_EQ(file.size(), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), 5), "hello");

    // After the move, the source reports empty, so the mapping belongs to moved alone.
    MappedFile moved = std::move(file);
    EXPECT_TRUE(file.empty());
    EXPECT_EQ(moved.size(), 5u);

    ASSERT_TRUE(render::write_bytes(dir.file("empty.bin"), ""));
    struct Case { std::string path; std::string message; };
    // A missing path and a directory both fail with "cannot open", while an existing empty file
    // opens but fails with "cannot map".
    for (const Case& c : {Case{dir.file("missing"), "cannot open " + dir.file("missing")},
                          Case{dir.path, "cannot open " + dir.path},
                          Case{dir.file("empty.bin"), "cannot map " + dir.file("empty.bin")}}) {
        try {
            MappedFile::open(c.path);
            // This line is reached only if open did not throw for a path that must fail.
            ADD_FAILURE() << c.path;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(Files, ExistenceTestsNeverThrowAndReplaceIsWhole) {
    test::TempDir dir;
    EXPECT_FALSE(file_exists(dir.file("none")));
    // A 5000-character name is answered false instead of raising an error.
    EXPECT_FALSE(file_exists(std::string(5000, 'x')));  // name too long counts as absent
    EXPECT_TRUE(directory_exists(dir.path));
    EXPECT_FALSE(file_exists(dir.path));

    ASSERT_TRUE(render::write_bytes(dir.file("old"), "old contents"));
    ASSERT_TRUE(render::write_bytes(dir.file("new.tmp"), "new"));
    // Afterwards the source is gone and the target holds the 3 bytes of "new", not the old 12.
    ASSERT_TRUE(replace_file(dir.file("new.tmp"), dir.file("old")));
    EXPECT_FALSE(file_exists(dir.file("new.tmp")));
    EXPECT_EQ(file_status(dir.file("old")).size, 3u);

    std::string error;
    // The optional error string is filled when the replace fails.
    EXPECT_FALSE(replace_file(dir.file("absent"), dir.file("old"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(remove_file(dir.file("old")));
    // Removing a file that is already gone returns false.
    EXPECT_FALSE(remove_file(dir.file("old")));

    std::vector<std::string> names;
    ASSERT_TRUE(render::write_bytes(dir.file("b c"), "x"));
    ASSERT_TRUE(list_directory(dir.path, names));
    // The list holds only the one remaining name, with its space kept, and no "." or "..".
    EXPECT_EQ(names, std::vector<std::string>{"b c"});
    EXPECT_EQ(join_path("cat", "stars.bin"), "cat/stars.bin");
    // A trailing slash on the folder is not doubled.
    EXPECT_EQ(join_path("cat/", "stars.bin"), "cat/stars.bin");
}

// Stale temporaries are removed by the id their names carry: only names temporary_path could
// have written may be taken for one.
TEST(OutputFile, TemporaryOwnerReadsOnlyTheNamesTemporaryPathWrites) {
    struct Case {
        const char* entry;
        std::optional<std::uint32_t> owner;
    };
    const Case cases[] = {
        {"a.fits.123.tmp", 123u},
        {"a.fits.4294967295.tmp", 4294967295u},
        {"a.fits.4294967296.tmp", std::nullopt},  // past 32 bits
        {"a.fits.99999999999.tmp", std::nullopt},
        {"a.fits.0123.tmp", std::nullopt},  // not as written
        {"a.fits.0.tmp", std::nullopt},
        {"a.fits.12a.tmp", std::nullopt},
        {"a.fits.-12.tmp", std::nullopt},
        {"a.fits..tmp", std::nullopt},
        {"a.fits.12.tmpx", std::nullopt},
        {"b.fits.12.tmp", std::nullopt},
        {"xa.fits.12.tmp", std::nullopt},
        {"a.fits", std::nullopt},
    };
    // An owner is read only from a nonzero decimal id without a leading zero that fits in 32 bits,
    // between the exact base name and ".tmp".
    for (const Case& c : cases) EXPECT_EQ(temporary_owner(c.entry, "a.fits"), c.owner) << c.entry;
    // An empty base name matches no temporary.
    EXPECT_EQ(temporary_owner("a.fits.12.tmp", ""), std::nullopt);
    // This process's own temporary names it.
    const std::string own = temporary_path("a.fits");
    EXPECT_TRUE(temporary_owner(own, "a.fits").has_value()) << own;
}

TEST(Process, CommandLineQuotesWhereAShellWould) {
    const char* argv[] = {"/usr/bin/vesquin", "--fits", "my image.fits", "it's", "-r", "10", ""};
    EXPECT_EQ(process_command_line(7, argv),
              "/usr/bin/vesquin --fits 'my image.fits' 'it'\\''s' -r 10 ''");
    EXPECT_GE(logical_processor_count(), 1);
    double t0 = now_seconds();
    EXPECT_GE(now_seconds(), t0);
    EXPECT_FALSE(executable_path().empty());
}

}  // namespace
}  // namespace vesquin
