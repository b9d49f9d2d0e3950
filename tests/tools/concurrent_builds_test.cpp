// Two builders into one --out folder at once: what is published is always one build's
// stars.bin with the same build's quad file, and no temporary file is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/catalogue_fixture.h"
#include "tools/render/fits_writer.h"
#include "tests/support/programs.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every file of the folder by name: stars.bin and the quad file of each class, and any
// temporary file a build left behind.
using Published = std::map<std::string, std::string>;

Published published(const std::string& folder) {
    Published files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename()] = contents(entry.path().string());
    return files;
}

TEST(ConcurrentBuilds, OneFolderAlwaysHoldsOneBuildsFiles) {
    if (test::kCatalogueBuilder == nullptr) GTEST_SKIP() << "the catalogue builder is not built";
    test::TempDir dir;
    const std::vector<std::string> inputs = {dir.file("a.csv"), dir.file("b.csv")};
    test::write_random_sky_csv(inputs[0], 11, 1500);
    test::write_random_sky_csv(inputs[1], 22, 2000);
    std::vector<Published> alone;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string out = dir.file("alone" + std::to_string(i));
        ASSERT_EQ(test::run_catalogue_builder(test::kCatalogueBuilder, {"--input", inputs[i], "--out", out, "--threads", "1"}), 0);
        alone.push_back(published(out));
    }
    ASSERT_FALSE(alone[0] == alone[1]);

    for (int round = 0; round < 2; ++round) {
        const std::string out = dir.file("shared" + std::to_string(round));
        std::vector<test::ProgramResult> results(2);
        std::vector<std::thread> builds;
        for (std::size_t i = 0; i < 2; ++i)
            builds.emplace_back([&, i] {
                results[i] = test::run_program(test::kCatalogueBuilder, {"--input", inputs[i], "--out", out, "--threads", "1"});
            });
        for (std::thread& t : builds) t.join();
        for (const test::ProgramResult& r : results) EXPECT_EQ(r.exit_code, 0) << round << ": " << r.err;
        const Published result = published(out);
        // Equal to one build's folder: no file of the other build, no temporary file left.
        EXPECT_TRUE(result == alone[0] || result == alone[1]) << "round " << round << ": files of two builds";
    }
}

}  // namespace
}  // namespace vesquin
