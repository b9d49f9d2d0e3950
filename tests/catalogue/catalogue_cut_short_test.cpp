// Catalogue files cut short by another process while a run uses them: reads past the cut
// see zeros instead of killing the process, and the check after a search reports it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "tests/support/catalogue_fixture.h"
#include "tools/render/fits_writer.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

TEST(CatalogueCutShort, ReadsPastTheCutAreReportedAfterTheSearch) {
    struct Case {
        std::string file, message;
    };
    for (const Case& c : {Case{"stars.bin", "stars.bin: the file shrank while in use"},
                          Case{"quads_1000_2000_v2.bin", "quad file: the file shrank while in use"}}) {
        test::TempDir dir;
        std::vector<test::TestStar> stars;
        for (int i = 0; i < 10; ++i) stars.push_back({10.0 + i, 5.0, 0, 0, static_cast<std::uint16_t>(i)});
        ASSERT_TRUE(render::write_bytes(dir.file("stars.bin"), test::stars_bin_bytes(stars, 2000.0)));
        test::TestQuadFile quads;
        quads.star_table = {0, 1, 2, 3};
        quads.quads = {{{0, 1, 2, 3}, {255, 256, 10}, 4096}};
        quads.bucket_of = {0};
        ASSERT_TRUE(render::write_bytes(dir.file("quads_1000_2000_v2.bin"), test::quad_file_bytes(quads)));
        const Catalogue catalogue = open_catalogue(dir.path, 2000.0);
        EXPECT_NO_THROW(check_catalogue_intact(catalogue));

        ASSERT_EQ(::truncate(dir.file(c.file).c_str(), 0), 0);
        std::vector<std::array<std::uint32_t, 4>> found;
        try {
            (void)catalogue.cone_query(14.0, 5.0, 10.0 * 3600.0);
            for (std::uint32_t k = 0; k < 10; ++k) (void)catalogue.star_position(k);
            catalogue.find_quads(legacy_quad_class, QuadCode{{0.25, 0.25, 0.75, 0.75}}, 1.0, found);
        } catch (const std::runtime_error&) {
            // Zeros may look like a damaged file; what matters is that the process lives.
        }
        try {
            check_catalogue_intact(catalogue);
            ADD_FAILURE() << c.file << ": not reported";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace vesquin
