// The shared catalogue: the folder is opened once, and every solve's copy is a fresh open for
// its epoch that shares the mapped files and keeps its local index to itself.
#include "app/shared_catalogue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/local_index.h"
#include "tests/support/catalogue_fixture.h"
#include "tools/render/fits_writer.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

// Builds one random catalogue with the catalogue executable, shared by every test in the suite.
// The TempDir lives on the heap so it outlasts each test, and it is deleted once in
// TearDownTestSuite.
class SharedCatalogueTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new test::TempDir();
        test::build_random_catalogue(VESQUIN_CATALOGUE_EXE, folder_->path, 7, 3000, 40.0, 20.0, 6.0);
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static test::TempDir* folder_;
};
test::TempDir* SharedCatalogueTest::folder_ = nullptr;

TEST_F(SharedCatalogueTest, CopiesAreFreshOpensForTheEpochOnTheSameMappedFiles) {
    const SharedCatalogue shared = open_shared_catalogue(folder_->path);
    EXPECT_TRUE(shared.has_quad_file());
    // Each epoch's copy must match a separate open_catalogue call exactly, in epoch offset, star
    // count and the position of star 5.
    for (double epoch : {2026.0, 1990.25, 2100.0}) {
        const Catalogue fresh = open_catalogue(folder_->path, epoch);
        const Catalogue copy = shared.for_epoch(epoch);
        EXPECT_EQ(copy.epoch_offset, fresh.epoch_offset);
        EXPECT_EQ(copy.star_count, fresh.star_count);
        const SkyPosition a = copy.star_position(5);
        const SkyPosition b = fresh.star_position(5);
        EXPECT_EQ(a.ra_deg, b.ra_deg);
        EXPECT_EQ(a.dec_deg, b.dec_deg);
        // Not mapped again: the copy reads the shared catalogue's pages.
        EXPECT_EQ(copy.stars_view, shared.opened.stars_view);
        EXPECT_EQ(copy.quads[legacy_quad_class].quad_file.data(), shared.opened.quads[legacy_quad_class].quad_file.data());
    }
}

TEST_F(SharedCatalogueTest, ALocalIndexStaysWithItsCopyAndTheFilesOutliveTheOpener) {
    // Declared outside the block so the copy outlives the SharedCatalogue it came from.
    Catalogue copy;
    {
        const SharedCatalogue shared = open_shared_catalogue(folder_->path);
        Catalogue other = shared.for_epoch(2026.0);
        copy = shared.for_epoch(2026.0);
        build_local_index(copy, SkyHint{40.0, 20.0, 2.0}, 5000.0, legacy_quad_class);
        EXPECT_TRUE(copy.quads[legacy_quad_class].use_local_index);
        EXPECT_FALSE(other.quads[legacy_quad_class].use_local_index);
        EXPECT_FALSE(shared.opened.quads[legacy_quad_class].use_local_index);
        EXPECT_TRUE(shared.for_epoch(2026.0).quads[legacy_quad_class].local_quads.empty());
    }
    // The shared catalogue is gone; its files stay mapped for the copy that holds them.
    EXPECT_FALSE(copy.cone_query(40.0, 20.0, 3600.0).empty());
}

TEST_F(SharedCatalogueTest, ConcurrentSolvesCopyAndQueryOneOpenedCatalogue) {
    const SharedCatalogue shared = open_shared_catalogue(folder_->path);
    const std::vector<std::uint32_t> expected = shared.opened.cone_query(40.0, 20.0, 7200.0);
    ASSERT_FALSE(expected.empty());
    // Each thread writes only its own slot of found, so the vector needs no lock. All threads are
    // joined before any slot is read.
    std::vector<std::vector<std::uint32_t>> found(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < found.size(); ++t)
        threads.emplace_back([&shared, &found, t] {
            Catalogue mine = shared.for_epoch(2026.0);
            // Each thread builds its own local index with a different radius (1 to 8). All cone
            // queries must still equal the one made on the shared catalogue.
            build_local_index(mine, SkyHint{40.0, 20.0, 1.0 + static_cast<double>(t)}, 5000.0, legacy_quad_class);
            found[t] = mine.cone_query(40.0, 20.0, 7200.0);
        });
    for (std::thread& t : threads) t.join();
    for (const auto& f : found) EXPECT_EQ(f, expected);
}

TEST_F(SharedCatalogueTest, UnusableFoldersFailWithTheCommandLineCodes) {
    test::TempDir empty;
    try {
        // An empty folder must throw a CatalogueError with code 32 and the exact message;
        // returning normally fails the test.
        open_shared_catalogue(empty.path);
        FAIL() << "opened an empty folder";
    } catch (const CatalogueError& e) {
        EXPECT_EQ(e.code, 32);
        EXPECT_EQ(std::string(e.what()), "No star database in " + empty.path);
    }
    // Writes a stars.bin of plain text, which must throw with code 33 and a message starting with
    // the stars.bin read error.
    std::FILE* f = std::fopen(empty.file("stars.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a catalogue", f);
    std::fclose(f);
    try {
        open_shared_catalogue(empty.path);
        FAIL() << "opened a broken catalogue";
    } catch (const CatalogueError& e) {
        EXPECT_EQ(e.code, 33);
        EXPECT_EQ(std::string(e.what()).rfind("Error reading star database: stars.bin: ", 0), 0u) << e.what();
    }
}

}  // namespace
}  // namespace vesquin
