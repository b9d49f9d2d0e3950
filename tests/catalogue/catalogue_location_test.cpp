/*
 * Checks how locate_catalogue picks the catalogue folder from the executable path and the program
 * argument. A folder beside either one that holds a stars.bin which is not a directory is returned
 * first, then the installed prefix folder from installed_catalogue_dir, then kSystemCatalogueDir.
 * Each test gets its own folders from TempDir, and each stars.bin written holds just "x", since
 * only the file's presence is looked at.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "catalogue/catalogue_location.h"
#include "tools/render/fits_writer.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

TEST(CatalogueLocation, FirstFolderHoldingStarsBinWins) {
    test::TempDir with;
    test::TempDir without;
    ASSERT_TRUE(render::write_bytes(with.file("stars.bin"), "x"));
    struct Case {
        std::string executable;
        std::string argv0;
        std::string expected;
    };
    const Case cases[] = {
        {with.file("vesquin"), without.file("vesquin"), with.path},
        {without.file("vesquin"), with.file("vesquin"), with.path},  // started through a link
        {"", with.file("vesquin"), with.path},                       // executable unknown
        {without.file("vesquin"), without.file("vesquin"), kSystemCatalogueDir},
        {"", "", kSystemCatalogueDir},
    };
    for (const Case& c : cases)
        EXPECT_EQ(locate_catalogue(c.executable, c.argv0.c_str()), c.expected) << c.executable << " " << c.argv0;
    // A null argv0 is accepted and, with no executable, also gives the system folder.
    EXPECT_EQ(locate_catalogue("", nullptr), kSystemCatalogueDir);
}

TEST(CatalogueLocation, RelativeProgramArgumentIsMadeAbsolute) {
    test::TempDir dir;
    ASSERT_TRUE(render::write_bytes(dir.file("stars.bin"), "x"));
    const std::filesystem::path before = std::filesystem::current_path();
    // The relative "./vesquin" resolves against the current directory, which is restored before
    // the check; canonical compares two spellings of the same folder.
    std::filesystem::current_path(dir.path);
    const std::string found = locate_catalogue("", "./vesquin");
    std::filesystem::current_path(before);
    EXPECT_EQ(std::filesystem::canonical(found), std::filesystem::canonical(dir.path));
}

// A program in prefix/bin maps to prefix/share/vesquin/catalogue once that folder exists. A parent
// not named bin, an empty path, and /usr/local/bin/vesquin here all give kSystemCatalogueDir.
TEST(CatalogueLocation, InstalledProgramLooksInItsPrefix) {
    test::TempDir prefix;
    const std::string bin = prefix.file("bin"), folder = prefix.file("share/vesquin/catalogue");
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(folder);
    const std::string exe = bin + "/vesquin";
    EXPECT_EQ(installed_catalogue_dir(exe), folder);
    EXPECT_EQ(installed_catalogue_dir(prefix.file("tools/vesquin")), kSystemCatalogueDir);
    EXPECT_EQ(installed_catalogue_dir(""), kSystemCatalogueDir);
    EXPECT_EQ(installed_catalogue_dir("/usr/local/bin/vesquin"), kSystemCatalogueDir);
    // Without stars.bin the installed folder is still the answer, so messages name it.
    EXPECT_EQ(locate_catalogue(exe, nullptr), folder);
    ASSERT_TRUE(render::write_bytes(folder + "/stars.bin", "x"));
    EXPECT_EQ(locate_catalogue(exe, nullptr), folder);
    ASSERT_TRUE(render::write_bytes(bin + "/stars.bin", "x"));  // beside the program wins
    EXPECT_EQ(locate_catalogue(exe, nullptr), bin);
}

TEST(CatalogueLocation, AFolderNamedStarsBinDoesNotCount) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.file("stars.bin"));
    EXPECT_EQ(locate_catalogue(dir.file("vesquin"), nullptr), kSystemCatalogueDir);
}

}  // namespace
}  // namespace vesquin
