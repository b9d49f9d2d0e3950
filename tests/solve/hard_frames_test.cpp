// End to end on frames the first detection pass cannot solve: the sensitive pass's stars go
// through the same search.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tools/render/fits_writer.h"
#include "tests/support/programs.h"
#include "tests/support/run_program.h"
#include "tests/support/sky_distance.h"
#include "tools/render/sky_simulator.h"
#include "tests/support/temp_dir.h"
#include "tests/support/catalogue_cache.h"

namespace vesquin {
namespace {

std::map<std::string, std::string> report_of(const std::string& out) {
    std::map<std::string, std::string> r;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (const std::size_t eq = line.find('='); eq != std::string::npos) r[line.substr(0, eq)] = line.substr(eq + 1);
    return r;
}

// 1 % of the pixels hot: the first pass's list is mostly hot pixels and gives no solution.
TEST(HardFrames, OnePercentHotPixelsStillSolves) {
    if (test::kCatalogueBuilder == nullptr) GTEST_SKIP() << "the catalogue builder is not built";
    const std::vector<render::SkyStar> sky = render::test_sky();
    const std::string catalogue = test::cached_catalogue(test::kCatalogueBuilder, sky);
    test::TempDir dir;
    render::Pointing p;
    p.ra_deg = 150.4, p.dec_deg = 29.8, p.scale_arcsec_px = 8.0, p.rotation_deg = 40.0, p.parity = 1;
    p.width = 1024, p.height = 768;
    render::RenderOptions options;
    options.hot_pixels = p.width * p.height / 100;
    options.seed = 9;
    const std::string image = dir.file("hot.fits");
    ASSERT_TRUE(render::render_fits(image, render::project_stars(sky, p), p, options));
    const test::ProgramResult run = test::run_program(
        VESQUIN_EXE, {"-d", catalogue, "--epoch", "2026", "--fits", image, "--scale", "8.3", "--stars-out", dir.file("stars.txt")});
    const auto r = report_of(run.out);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    ASSERT_EQ(r.count("ok") ? r.at("ok") : "", "1") << run.out;
    const double off = test::separation_deg(std::stod(r.at("ra")), std::stod(r.at("dec")), p.ra_deg, p.dec_deg) * 3600.0;
    EXPECT_LT(off, 1.0) << "arcsec";
    EXPECT_LT(std::fabs(std::stod(r.at("scale")) / p.scale_arcsec_px - 1.0), 1e-3);
    // The list searched last holds stars, not hot pixels: far fewer entries than hot pixels.
    std::ifstream in(dir.file("stars.txt"));
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    std::printf("1%% hot pixels: %zu stars in the list searched, centre off by %.3f arcsec\n", lines, off);
    EXPECT_LT(lines, 1000u);
}

}  // namespace
}  // namespace vesquin
