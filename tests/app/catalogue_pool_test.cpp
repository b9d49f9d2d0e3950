// The catalogue pool: opens the folder once, lends a separate catalogue to each concurrent
// borrower, and hands back each one as a fresh open for the borrower's epoch would be.
#include "app/catalogue_pool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "catalogue/local_index.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/fits_writer.h"

namespace vesquin {
namespace {

class CataloguePoolTest : public ::testing::Test {
protected:
    // The catalogue folder is built once and shared by every test of the suite; each test makes
    // its own pool over it.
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
test::TempDir* CataloguePoolTest::folder_ = nullptr;

TEST_F(CataloguePoolTest, LendsCataloguesAsFreshOpensForTheEpoch) {
    CataloguePool pool(folder_->path);
    EXPECT_TRUE(pool.has_quad_file());
    // Past and future epochs check that the epoch-dependent offset and positions match a fresh
    // open for the same epoch.
    for (double epoch : {2026.0, 1990.25, 2100.0}) {
        const Catalogue fresh = open_catalogue(folder_->path, epoch);
        CataloguePool::Lease lease = pool.borrow(epoch);
        EXPECT_EQ((*lease).epoch_offset, fresh.epoch_offset);
        EXPECT_EQ((*lease).star_count, fresh.star_count);
        const SkyPosition a = (*lease).star_position(5);
        const SkyPosition b = fresh.star_position(5);
        EXPECT_EQ(a.ra_deg, b.ra_deg);
        EXPECT_EQ(a.dec_deg, b.dec_deg);
    }
}

TEST_F(CataloguePoolTest, ConcurrentBorrowersGetSeparateCataloguesAndTheFirstIsReused) {
    CataloguePool pool(folder_->path);
    const Catalogue* first = nullptr;
    {
        CataloguePool::Lease a = pool.borrow(2026.0);
        CataloguePool::Lease b = pool.borrow(2026.0);
        // Two leases alive at the same time must point at different catalogue objects.
        EXPECT_NE(&*a, &*b);
        first = &*a;
    }
    // Both went back; the next borrower takes one of them instead of mapping the folder again.
    CataloguePool::Lease c = pool.borrow(2026.0);
    CataloguePool::Lease d = pool.borrow(2026.0);
    // Which returned catalogue the pool hands out first is not fixed, so either of the next two
    // leases may be the first one.
    EXPECT_TRUE(&*c == first || &*d == first);
}

TEST_F(CataloguePoolTest, ALocalIndexDoesNotOutliveItsLease) {
    CataloguePool pool(folder_->path);
    {
        CataloguePool::Lease lease = pool.borrow(2026.0);
        // Building the local index marks the leased catalogue; the lease borrowed afterwards must
        // have that flag cleared and no local quads left.
        build_local_index(*lease, SkyHint{40.0, 20.0, 2.0}, 5000.0, legacy_quad_class);
        EXPECT_TRUE((*lease).quads[legacy_quad_class].use_local_index);
    }
    CataloguePool::Lease again = pool.borrow(2026.0);
    EXPECT_FALSE((*again).quads[legacy_quad_class].use_local_index);
    EXPECT_TRUE((*again).quads[legacy_quad_class].local_quads.empty());
}

TEST_F(CataloguePoolTest, UnusableFoldersFailWithTheCommandLineCodes) {
    test::TempDir empty;
    try {
        CataloguePool pool(empty.path);
        FAIL() << "opened an empty folder";
    } catch (const CatalogueError& e) {
        EXPECT_EQ(e.code, 32);
        EXPECT_NE(std::string(e.what()).find("No star database"), std::string::npos);
    }
    // A stars.bin that exists but is not a catalogue gives code 33 rather than the 32 of a folder
    // with no database.
    std::FILE* f = std::fopen(empty.file("stars.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a catalogue", f);
    std::fclose(f);
    try {
        CataloguePool pool(empty.path);
        FAIL() << "opened a broken catalogue";
    } catch (const CatalogueError& e) {
        EXPECT_EQ(e.code, 33);
    }
}

}  // namespace
}  // namespace vesquin
