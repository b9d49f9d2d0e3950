// Benchmark: opening a 6000 x 4000 16-bit FITS image, decoding every pixel on the worker
// threads, and binning it at factors 1 and 2.
// Usage: bench_fits_read [threads]   (default 2)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "detect/binning.h"
#include "base/parallel.h"
#include "fits/fits_image.h"
#include "platform/process.h"
#include "tools/render/fits_writer.h"
#include "tests/support/temp_dir.h"

using namespace vesquin;

// Writes a 6000 x 4000 16-bit FITS image of scattered values to a temporary folder, then times
// opening it, decoding every pixel to float in parallel slices, the same decode into a newly
// allocated plane, and binning at factors 1 and 2. Each step keeps its best time over several
// runs. argv[1] sets the thread count, 2 by default, and one line of results is printed.
int main(int argc, char** argv) {
    set_thread_count(argc > 1 ? std::atoi(argv[1]) : 2);
    const int width = 6000, height = 4000;
    render::FitsLayout layout;
    layout.bitpix = 16;
    layout.axes = {width, height};
    layout.bzero = 32768.0;
    layout.has_bzero = true;
    std::vector<double> raw(static_cast<std::size_t>(width) * height);
    // i is a size_t, so the product is formed in 64 bits and cannot wrap even at the last pixel
    // (about 24e6 * 2.65e9 = 6.4e16); taking it modulo 65536 and subtracting 32768 puts every
    // value in -32768..32767.
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<double>((i * 2654435761u) % 65536) - 32768.0;
    test::TempDir dir;
    const std::string path = dir.file("big.fits");
    if (!render::write_fits(path, layout, raw)) return 1;

    double t = now_seconds();
    const FitsImage image = read_fits_image(path);
    const double t_open = now_seconds() - t;

    std::vector<float> plane(raw.size());
    double best_decode = 1e9;
    for (int run = 0; run < 5; ++run) {
        t = now_seconds();
        // With 24,000,000 pixels and at least 65536 per slice there are 367 pieces, so the slice
        // count is min(367, workers): two threads get 12,000,000 pixels each.
        parallel_for(plane.size(), 65536, [&](std::uint64_t begin, std::uint64_t end) {
            for (std::uint64_t i = begin; i < end; ++i) plane[i] = image.pixels.pixel_value(static_cast<std::int64_t>(i));
        });
        best_decode = std::min(best_decode, now_seconds() - t);
    }
    // The same decode into a freshly allocated plane, as a factor-1 working image is made.
    double best_fresh = 1e9;
    for (int run = 0; run < 3; ++run) {
        t = now_seconds();
        // The allocation sits inside the timed span, so this figure includes creating the plane,
        // as a factor-1 working image must.
        std::vector<float> fresh(raw.size());
        // 262144 per slice gives 92 pieces (24e6 / 262144 = 91.6, rounded up), still far more than
        // the workers.
        parallel_for(fresh.size(), 262144, [&](std::uint64_t begin, std::uint64_t end) {
            for (std::uint64_t i = begin; i < end; ++i) fresh[i] = image.pixels.pixel_value(static_cast<std::int64_t>(i));
        });
        best_fresh = std::min(best_fresh, now_seconds() - t);
    }
    // Indexed by the factor itself, so slot 0 is never written or printed.
    double best_bin[3] = {1e9, 1e9, 1e9};
    for (int run = 0; run < 3; ++run) {
        for (int factor : {1, 2}) {
            t = now_seconds();
            const Image binned = bin_image(image, factor);
            best_bin[factor] = std::min(best_bin[factor], now_seconds() - t);
            // Reading the binned result keeps the timed call from having no observable effect, and
            // an empty result ends the run with status 1.
            if (binned.pixels.empty()) return 1;
        }
    }
    // ns/pixel divides the best decode by all 24,000,000 pixels, e.g. 0.048 s gives 2.00 ns.
    std::printf("threads=%d open=%.4f s decode_all=%.4f s (%.2f ns/pixel) decode_fresh=%.4f s bin1=%.4f s bin2=%.4f s\n",
                available_workers(), t_open, best_decode, best_decode * 1e9 / static_cast<double>(plane.size()),
                best_fresh, best_bin[1], best_bin[2]);
    return 0;
}
