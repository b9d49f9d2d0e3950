// What the end-to-end tests of the program share: running it, an empty catalogue, files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/catalogue_fixture.h"
#include "tests/support/read_file.h"
#include "tests/support/run_program.h"
#include "tools/render/fits_writer.h"

namespace vesquin::test {

inline ProgramResult vesquin(const std::vector<std::string>& arguments, const std::string& folder = "") {
    return run_program(VESQUIN_EXE, arguments, folder);
}

// A valid catalogue folder without a single star, and a quad file with one empty bucket.
// Every search in it ends without a solution.
inline void write_empty_catalogue(const std::string& folder) {
    ASSERT_TRUE(render::write_bytes(folder + "/stars.bin", stars_bin_bytes({}, 2016.0)));
    TestQuadFile quads;
    quads.grid_size = 1;
    quads.cell_size = 1.0;
    ASSERT_TRUE(render::write_bytes(folder + "/quads_1000_2000_v2.bin", quad_file_bytes(quads)));
}

inline std::size_t line_count(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace vesquin::test
