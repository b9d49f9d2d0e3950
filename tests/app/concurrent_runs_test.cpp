// Runs that meet other processes: an image cut short while a run reads it, and two legacy
// runs writing the results of one image at once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/run_fixture.h"
#include "tests/support/rendered_field.h"
#include "tools/render/sky_simulator.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

using test::read_file;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A 16-bit cube of noisy planes: a run reads every plane for each pixel, so reading the
// mapped file takes a large part of the run, and a cut at a random time often falls into it.
std::string noise_cube_bytes(int width, int height, int planes) {
    render::FitsLayout layout;
    layout.axes = {width, height, planes};
    std::string plane(static_cast<std::size_t>(width) * height * 2, '\0');
    std::uint32_t state = 1;
    for (std::size_t i = 0; i < plane.size(); i += 2) {
        state = state * 1664525u + 1013904223u;
        const std::uint32_t value = 1000 + (state >> 24) % 64;
        plane[i] = static_cast<char>(value >> 8);
        plane[i + 1] = static_cast<char>(value & 0xff);
    }
    std::string bytes = render::fits_header_bytes(layout);
    for (int p = 0; p < planes; ++p) bytes += plane;
    bytes.resize((bytes.size() + 2879) / 2880 * 2880, '\0');
    return bytes;
}

TEST(ConcurrentRuns, AnImageCutShortDuringTheRunEndsWithCode16AndAnIni) {
    test::TempDir dir;
    test::TempDir catalogue;
    test::write_empty_catalogue(catalogue.path);
    const std::string image = dir.file("field.fits");
    // Sanitizer builds read many times slower: fewer planes keep the rounds short.
#if defined(__SANITIZE_ADDRESS__)
    const std::string bytes = noise_cube_bytes(800, 600, 8);
#else
    const std::string bytes = noise_cube_bytes(800, 600, 32);
#endif
    // What is left after the cut: about a twenty-fifth of the file.
    const off_t kept = static_cast<off_t>(bytes.size() / 25 / 2880 * 2880);
    const std::vector<std::string> arguments = {"-f", image, "-d", catalogue.path};

    // An undisturbed run gives the span over which the cut is spread.
    ASSERT_TRUE(render::write_bytes(image, bytes));
    auto start = std::chrono::steady_clock::now();
    const test::ProgramResult whole = test::vesquin(arguments);
    const double span = seconds_since(start);
    ASSERT_TRUE(whole.exit_code == 1 || whole.exit_code == 2) << whole.out;

    int cut_during_run = 0;
    int round = 0;
    for (; round < 16 && cut_during_run == 0; ++round) {
        ASSERT_TRUE(render::write_bytes(image, bytes));
        test::ProgramResult r;
        std::thread run([&] { r = test::vesquin(arguments); });
        // The read comes early in the run: the cuts step through its first half.
        std::this_thread::sleep_for(std::chrono::duration<double>(span * (round % 8) / 16.0));
        ASSERT_EQ(::truncate(image.c_str(), kept), 0);
        run.join();
        EXPECT_FALSE(r.signaled) << "round " << round << ": ended by signal " << r.exit_code - 128;
        const std::string ini = read_file(dir.file("field.ini"));
        if (r.exit_code == 16) {
            EXPECT_EQ(ini.rfind("PLTSOLVD=F\r\n", 0), 0u) << ini;
            EXPECT_NE(ini.find("\r\nERROR=Error reading image: " + image), std::string::npos) << ini;
            if (ini.find("the file shrank while it was read") != std::string::npos) ++cut_during_run;
        } else {
            EXPECT_TRUE(r.exit_code == 1 || r.exit_code == 2) << "round " << round << ": " << r.exit_code;
        }
    }
    std::printf("%d cuts during the read in %d rounds (undisturbed run %.2f s)\n", cut_during_run, round, span);
    EXPECT_GT(cut_during_run, 0) << "no cut fell into the read";
}

class ConcurrentLegacyRuns : public test::RenderedField<1024, 768> {};

TEST_F(ConcurrentLegacyRuns, TheResultFilesAndTheHeaderAreAlwaysThoseOfOneRun) {
    const std::string bytes = read_file(image);
    const std::string fov = std::to_string(pointing.height * pointing.scale_arcsec_px / 3600.0);
    const std::vector<std::string> common = {"-f", image, "-fov", fov, "-d", catalogue, "--epoch", "2026", "-update"};
    std::vector<std::vector<std::string>> arguments = {common, common};
    arguments[0].push_back("-sip");
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(render::write_bytes(image, bytes));
        std::filesystem::remove(dir.file("field.ini"));
        std::filesystem::remove(dir.file("field.wcs"));
        std::vector<test::ProgramResult> results(2);
        std::vector<std::thread> runs;
        for (std::size_t i = 0; i < 2; ++i) runs.emplace_back([&, i] { results[i] = test::vesquin(arguments[i]); });
        for (std::thread& t : runs) t.join();
        int solved = 0;
        for (const test::ProgramResult& r : results) {
            EXPECT_TRUE(r.exit_code == 0 || r.exit_code == 34) << round << ": " << r.exit_code << r.out;
            solved += r.exit_code == 0 ? 1 : 0;
        }
        EXPECT_GE(solved, 1) << round;

        const std::string ini = read_file(dir.file("field.ini"));
        const std::string wcs = read_file(dir.file("field.wcs"));
        const std::string header = read_file(image).substr(0, 2880 * 4);
        ASSERT_EQ(ini.rfind("PLTSOLVD=T\r\n", 0), 0u) << round << ": " << ini;
        ASSERT_FALSE(wcs.empty()) << round;
        // The .ini, the .wcs and the updated header come from the same run: with -sip all
        // three say so, without it none does.
        const bool sip = ini.find(" -sip") != std::string::npos;
        EXPECT_EQ(wcs.find("A_ORDER") != std::string::npos, sip) << round;
        EXPECT_EQ(header.find("A_ORDER") != std::string::npos, sip) << round;
        const std::size_t crval = wcs.find("CRVAL1  =");
        ASSERT_NE(crval, std::string::npos);
        EXPECT_NE(header.find(wcs.substr(crval, 80)), std::string::npos) << round << ": header and .wcs differ";
    }
}

}  // namespace
}  // namespace vesquin
