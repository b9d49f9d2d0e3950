// Benchmark: a 6000 x 4000 rendered field as plain FITS, Rice tile-compressed .fz and
// .fits.gz: decoding time of each, the whole program's run on each (when the programs are
// built), and the time of --annotate's picture of the 24-megapixel frame.
// Usage: bench_formats [threads]   (default 2)
#include <fitsio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "formats/read_image.h"
#include "platform/process.h"
#include "tests/formats/picture_writers.h"
#include "tests/app/run_fixture.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/run_program.h"
#include "tools/render/sky_simulator.h"
#include "writers/annotated_png.h"
#include "tests/support/temp_dir.h"
#include "tests/support/catalogue_cache.h"

using namespace vesquin;

namespace {

// Processor seconds of this process (all threads): on a busy machine a fairer figure than the clock.
double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Second result of best_read_seconds: the caller reads it after each call, so the call must come
// first.
double best_cpu = 1e9;

double best_read_seconds(const std::string& path) {
    double best = 1e9;
    // Reset on every call so one file's CPU figure does not carry over to the next.
    best_cpu = 1e9;
    for (int run = 0; run < 3; ++run) {
        const double t = now_seconds(), c = cpu_seconds();
        const FitsImage image = read_image(path);
        best = std::min(best, now_seconds() - t);
        best_cpu = std::min(best_cpu, cpu_seconds() - c);
        // A wrong width is only reported; timing continues.
        if (image.width != 6000) std::printf("unexpected width %d\n", image.width);
    }
    return best;
}

double file_megabytes(const std::string& path) { return static_cast<double>(std::filesystem::file_size(path)) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    set_thread_count(argc > 1 ? std::atoi(argv[1]) : 2);
    render::Pointing pointing;
    pointing.ra_deg = 150.0;
    pointing.dec_deg = 30.0;
    pointing.scale_arcsec_px = 2.0;
    pointing.rotation_deg = 20.0;
    pointing.width = 6000;
    pointing.height = 4000;
    const std::vector<render::ImageStar> stars = render::project_stars(render::test_sky(), pointing);
    test::TempDir dir;
    const std::string plain = dir.file("big.fits");
    // The plain file is the source of both other formats, so if it cannot be written the program
    // stops here with status 1.
    if (!render::render_fits(plain, stars, pointing)) return 1;
    const FitsImage source = read_fits_image(plain);
    test::Plane plane;
    plane.width = source.width;
    plane.height = source.height;
    plane.values.resize(static_cast<std::size_t>(source.pixels.plane_pixels));
    // Pixels are decoded one by one on this thread into a plane that is then written as a
    // Rice-compressed extension.
    for (std::size_t i = 0; i < plane.values.size(); ++i) plane.values[i] = source.pixels.pixel_value(static_cast<std::int64_t>(i));
    const std::string rice = dir.file("big.fz");
    const std::string gz = dir.file("big.fits.gz");
    // The .gz file compresses the plain file's bytes as they are, so all three hold the same
    // pixels.
    if (!test::write_fits_extension(rice, plane, RICE_1) || !test::write_gzip_file(gz, test::read_file(plain))) return 1;

    std::printf("6000x4000, %zu stars\n", stars.size());
    for (const std::string& path : {plain, rice, gz})
    {
        const double wall = best_read_seconds(path);
        std::printf("read %-12s %7.1f MB  %.3f s wall, %.3f s cpu\n", path.substr(path.rfind('/') + 1).c_str(),
                    file_megabytes(path), wall, best_cpu);
    }

#if defined(VESQUIN_EXE) && defined(VESQUIN_CATALOGUE_EXE)
    const std::string catalogue = test::cached_catalogue(VESQUIN_CATALOGUE_EXE, render::test_sky());
    for (const std::string& path : {plain, rice, gz}) {
        const double t = now_seconds();
        // The exit code is printed, not checked: a failed solve still yields a timing line.
        const test::ProgramResult r = test::run_program(VESQUIN_EXE, {"--fits", path, "--scale", "2", "-d", catalogue});
        std::printf("solve %-12s exit %d  %.3f s wall\n", path.substr(path.rfind('/') + 1).c_str(), r.exit_code,
                    now_seconds() - t);
    }
#endif

    Solution s;  // the pointing's linear model, enough for the grid
    s.ok = true;
    s.ra = s.ra0 = pointing.ra_deg;
    s.dec = s.dec0 = pointing.dec_deg;
    s.norm = 3000.0;
    // Rotation of 20 degrees times 2 arcsec per pixel times norm: with norm 3000, c = cos(20°) *
    // 6000 ≈ 5638.2 and si = sin(20°) * 6000 ≈ 2052.1.
    const double c = std::cos(20.0 * M_PI / 180.0) * 2.0 * s.norm, si = std::sin(20.0 * M_PI / 180.0) * 2.0 * s.norm;
    s.cx[2] = c;
    s.cx[1] = -si;
    s.cy[2] = si;
    s.cy[1] = c;
    std::vector<double> x, y;
    for (const auto& star : stars) {
        x.push_back(star.x);
        y.push_back(star.y);
    }
    double best = 1e9;
    // best_cpu is reused here for the picture's CPU time, so it is reset before the runs.
    best_cpu = 1e9;
    for (int run = 0; run < 3; ++run) {
        const double t = now_seconds(), c = cpu_seconds();
        // A failed write ends the benchmark with status 1 before anything is printed for it.
        if (!write_annotated_png(dir.file("big.png"), source, x, y, {}, s)) return 1;
        best = std::min(best, now_seconds() - t);
        best_cpu = std::min(best_cpu, cpu_seconds() - c);
    }
    std::printf("annotate 6000x4000 -> 2000x1333 PNG  %.3f s wall, %.3f s cpu\n", best, best_cpu);
    return 0;
}
