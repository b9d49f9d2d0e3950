// Detection speed and memory: a rendered 6000 x 4000 16-bit field (about 2000 stars, a sky
// gradient, hot pixels, a few saturated stars) is written to a FITS file once; then, each in
// a fresh process so that the peak memory is its own, bin_image + detect_stars is timed at
// bin 1 and bin 2 with 1 and 2 threads, and refine_positions at bin 2.
//
// usage: bench_detect                       renders the field and runs the eight configurations (both passes)
//        bench_detect run FILE BIN THREADS [REPEATS [sensitive]]   one configuration (used by the above)
//        bench_detect list FILE BIN OUT      both passes once (a colour mosaic at an even factor, as the
//                                            driver does); lists to OUT.first.txt, OUT.sensitive.txt
//        bench_detect render FILE            only writes the field (for profiling runs)
// Prints per configuration: best and median wall time of binning and of detection, stars
// found, CPU time of bin+detect, peak resident memory (VmHWM), the file pages in it (RssFile) and the peak heap in use.
#include <malloc.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "app/bayer_mosaic.h"
#include "detect/binning.h"
#include "detect/sensitive_pass.h"
#include "base/parallel.h"
#include "detect/stars.h"
#include "fits/fits_image.h"
#include "platform/process.h"
#include "tools/render/star_field.h"
#include "tests/support/temp_dir.h"

// Heap accounting: every allocation of the process goes through these, so the peak of the
// bytes in use is exact (threads update it, hence the atomics; this is bench code only).
namespace {
std::atomic<long long> heap_in_use{0};
std::atomic<long long> heap_peak{0};

void* counted_alloc(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p) throw std::bad_alloc();
    const long long now = heap_in_use += static_cast<long long>(malloc_usable_size(p));
    long long peak = heap_peak.load();
    while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void counted_free(void* p) {
    if (!p) return;
    heap_in_use -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

using namespace vesquin;

constexpr int width = 6000;
constexpr int height = 4000;

// A field line from /proc/self/status in kB, or -1.
long status_kb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

render::StarField bench_field() {
    render::StarField field;
    field.width = width;
    field.height = height;
    field.seed = 2026;
    field.sky = 1200.0;
    field.gradient_x = 0.05;
    field.gradient_y = 0.03;
    field.hot_pixels = 300;
    field.psf_sigma = 1.6;
    field.stars = render::random_stars(2000, width, height, 5.0, 2500.0, 600000.0, 2026, 4.0);
    for (int i = 0; i < 5; ++i) field.stars.push_back({800.0 + 1000.0 * i, 700.0 + 600.0 * i, 2e7});
    return field;
}

// CPU seconds of the whole process (all threads): on a busy machine, with one thread, a
// steadier figure than the wall time.
double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Writes the star list as text, to compare runs bit for bit.
void dump(const StarList& stars, const char* path) {
    std::FILE* f = std::fopen(path, "w");
    if (!f) return;
    for (std::size_t i = 0; i < stars.size(); ++i) std::fprintf(f, "%.17g,%.17g,%d\n", stars.x[i], stars.y[i], stars.blob[i]);
    std::fclose(f);
}

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One pass over the working image: the first one, or the sensitive one.
StarList detect_pass(Image&& image, bool sensitive) {
    return sensitive ? detect_faint_stars(std::move(image), 3000) : detect_stars(std::move(image), 3000);
}

// Both passes on one file at one factor: prints their times and star counts, and writes the
// lists in full-resolution pixels to OUT.first.txt and OUT.sensitive.txt.
int list_one(const std::string& path, int requested, const std::string& out) {
    const FitsImage source = read_fits_image(path);
    // As the driver does: a colour mosaic is detected on whole 2 x 2 cells.
    const int factor = detection_factor(is_bayer_mosaic(source.cards), requested);
    for (bool sensitive : {false, true}) {
        const double t0 = now_seconds();
        StarList stars = detect_pass(bin_image(source, factor), sensitive);
        const double t = now_seconds() - t0;
        const double half = (factor - 1) / 2.0;
        for (std::size_t i = 0; i < stars.size(); ++i) stars.x[i] = stars.x[i] * factor + half, stars.y[i] = stars.y[i] * factor + half;
        dump(stars, (out + (sensitive ? ".sensitive.txt" : ".first.txt")).c_str());
        std::printf("%s %zu stars %.4f s\n", sensitive ? "sensitive" : "first", stars.size(), t);
    }
    return 0;
}

int run_one(const std::string& path, int factor, int threads, int repeats, bool sensitive) {
    set_thread_count(threads);
    const FitsImage source = read_fits_image(path);
    std::vector<double> t_bin, t_detect, t_refine, t_cpu;
    std::size_t found = 0;
    for (int r = 0; r < repeats; ++r) {
        const double c0 = cpu_seconds();
        const double t0 = now_seconds();
        Image image = bin_image(source, factor);
        const double t1 = now_seconds();
        // The working image is handed over, as the driver discards it anyway.
        StarList stars = detect_pass(std::move(image), sensitive);
        const double t2 = now_seconds();
        t_cpu.push_back(cpu_seconds() - c0);
        if (const char* out = std::getenv("BENCH_DETECT_DUMP")) dump(stars, out);
        t_bin.push_back(t1 - t0);
        t_detect.push_back(t2 - t1);
        found = stars.size();
        if (factor > 1) {
            const double half = (factor - 1) / 2.0;
            for (std::size_t i = 0; i < stars.size(); ++i) stars.x[i] = stars.x[i] * factor + half, stars.y[i] = stars.y[i] * factor + half;
            const double t3 = now_seconds();
            refine_positions(source, stars);
            t_refine.push_back(now_seconds() - t3);
        }
    }
    std::vector<double> total(t_bin.size());
    for (std::size_t i = 0; i < total.size(); ++i) total[i] = t_bin[i] + t_detect[i];
    std::printf("%s bin %d threads %d: bin+detect best %.3f s median %.3f s (bin %.3f, detect %.3f)", sensitive ? "sensitive" : "first", factor, threads,
                *std::min_element(total.begin(), total.end()), median_of(total), *std::min_element(t_bin.begin(), t_bin.end()),
                *std::min_element(t_detect.begin(), t_detect.end()));
    std::printf(", cpu %.3f s", *std::min_element(t_cpu.begin(), t_cpu.end()));
    if (!t_refine.empty()) std::printf(", refine %.4f s", *std::min_element(t_refine.begin(), t_refine.end()));
    const double pixels = static_cast<double>(width) * height;
    std::printf("; %zu stars; VmHWM %ld kB (%.2f B/px), RssFile %ld kB, peak heap %.1f MB (%.2f B/px)\n", found,
                status_kb("VmHWM:"), status_kb("VmHWM:") * 1024.0 / pixels, status_kb("RssFile:"), heap_peak.load() / 1048576.0,
                static_cast<double>(heap_peak.load()) / pixels);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "render") {  // keep a file for profiling
        const render::StarField field = bench_field();
        return render::write_fits(argv[2], render::fits_layout(field), render::render_star_field(field)) ? 0 : 1;
    }
    if (argc >= 5 && std::string(argv[1]) == "run")
        return run_one(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argc > 5 ? std::atoi(argv[5]) : 3,
                       argc > 6 && std::string(argv[6]) == "sensitive");
    if (argc >= 5 && std::string(argv[1]) == "list") return list_one(argv[2], std::atoi(argv[3]), argv[4]);

    test::TempDir dir;
    const std::string path = dir.file("bench_detect.fits");
    {
        const render::StarField field = bench_field();
        const double t0 = now_seconds();
        if (!render::write_fits(path, render::fits_layout(field), render::render_star_field(field))) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("rendered %d x %d, %zu stars, 16-bit, in %.1f s\n", width, height, field.stars.size(), now_seconds() - t0);
        std::fflush(stdout);
    }
    const std::string self = executable_path().empty() ? argv[0] : executable_path();
    for (const char* pass : {"first", "sensitive"})
    for (int factor : {2, 1})
        for (int threads : {1, 2}) {
            const pid_t child = fork();
            if (child == 0) {
                const std::string b = std::to_string(factor), t = std::to_string(threads);
                execl(self.c_str(), self.c_str(), "run", path.c_str(), b.c_str(), t.c_str(), "3", pass, static_cast<char*>(nullptr));
                _exit(127);
            }
            int status = 0;
            waitpid(child, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("configuration bin %d threads %d failed\n", factor, threads);
        }
    return 0;
}
