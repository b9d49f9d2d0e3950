// The installation: `cmake --install` into a temporary prefix gives both programs, their
// manual pages, the library module and the catalogue folder, and the installed vesquin solves
// a rendered image with a catalogue built into that folder, without being told where it is.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "platform/files.h"
#include "tools/render/fits_writer.h"
#include "tests/support/read_file.h"
#include "tests/support/run_program.h"
#include "tests/support/sky_distance.h"
#include "tools/render/sky_simulator.h"
#include "tools/catalogue_builder/index_stars.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

bool executable(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

std::string value_of(const std::string& report, const std::string& key) {
    std::istringstream in(report);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "";
}

TEST(Install, InstalledProgramSolvesWithTheInstalledCatalogue) {
    test::TempDir prefix;
    const test::ProgramResult install =
        test::run_program(VESQUIN_CMAKE, {"--install", VESQUIN_BUILD_DIR, "--prefix", prefix.path});
    ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
    const std::string bin = prefix.file("bin"), folder = prefix.file("share/vesquin/catalogue");
    EXPECT_TRUE(executable(bin + "/vesquin"));
    EXPECT_TRUE(executable(bin + "/vesquin-catalogue"));
    EXPECT_TRUE(executable(bin + "/vesquin-solve-field"));
    for (const char* page : {"vesquin.1", "vesquin-catalogue.1", "vesquin-solve-field.1"}) {
        const std::string path = prefix.file(std::string("share/man/man1/") + page);
        EXPECT_TRUE(file_exists(path)) << path;
        EXPECT_GT(file_status(path).size, 1000u) << path;
    }
    ASSERT_TRUE(directory_exists(folder));
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    // --install-default writes into that folder from the Debian Tycho-2 file (when present).
    const test::ProgramResult defaults = test::run_program(
        bin + "/vesquin-catalogue", {"--install-default", "--mag-limit", "2", "--no-quads"});
    if (file_exists(kDebianTycho2File)) {
        EXPECT_EQ(defaults.exit_code, 0) << defaults.err;
        EXPECT_TRUE(file_exists(folder + "/stars.bin"));
    } else {
        EXPECT_EQ(defaults.exit_code, 1);
        EXPECT_NE(defaults.err.find("astrometry-data-tycho2-07-littleendian"), std::string::npos) << defaults.err;
        EXPECT_TRUE(std::filesystem::is_empty(folder));
    }

    // A region of a random sky built into the installed folder, solved without -d.
    test::TempDir work;
    ASSERT_TRUE(render::write_star_csv(work.file("sky.csv"), render::random_sky(101, 150.3, 30.2, 3, 25)));
    const test::ProgramResult build = test::run_program(
        bin + "/vesquin-catalogue", {"--input", work.file("sky.csv"), "--out", folder});
    ASSERT_EQ(build.exit_code, 0) << build.err;
    render::Pointing p;
    p.ra_deg = 150.3, p.dec_deg = 30.2, p.scale_arcsec_px = 8.0, p.rotation_deg = 30, p.parity = 1;
    p.width = 1024, p.height = 768;
    const std::vector<render::SkyStar> sky = render::random_sky(101, 150.3, 30.2, 3, 25);
    ASSERT_TRUE(render::render_fits(work.file("image.fits"), render::project_stars(sky, p), p));
    // The picture needs the library module, which the installed program finds in lib/vesquin.
    const test::ProgramResult solve = test::run_program(
        bin + "/vesquin",
        {"--fits", work.file("image.fits"), "--scale", "8.3", "--epoch", "2026", "--annotate", work.file("image.png")});
    ASSERT_EQ(solve.exit_code, 0) << solve.out << solve.err;
    EXPECT_EQ(test::read_file(work.file("image.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(value_of(solve.out, "ok"), "1");
    const double ra = std::stod(value_of(solve.out, "ra")), dec = std::stod(value_of(solve.out, "dec"));
    EXPECT_LT(test::separation_deg(ra, dec, p.ra_deg, p.dec_deg) * 3600, 1.0);

    // The solve-field front end finds the same installed catalogue.
    const test::ProgramResult field = test::run_program(
        bin + "/vesquin-solve-field", {"-p", "-L", "8", "-H", "8.6", "-u", "app", work.file("image.fits")});
    ASSERT_EQ(field.exit_code, 0) << field.out << field.err;
    EXPECT_TRUE(file_exists(work.file("image.solved"))) << field.out;
}

}  // namespace
}  // namespace vesquin
