// Catalogue speed: cone queries of 1 and 5 degrees around 1000 random positions, verification's
// brightest-3000 query against the whole cone query on cones of 1.5 to 40 degrees, code-space
// lookups in the whole-sky quad file (one core, tolerance 0.0036, codes of random quads
// shaped like image quads), and local index builds for a 5-degree hint at a few places.
//
// usage: bench_catalogue [CATALOGUE_DIR] [THREADS]
//   CATALOGUE_DIR defaults to the whole-sky catalogue beside the repository
//   (<repo>/../catalogue-full, made by vesquin-catalogue from the shared star data).
// Prints rates, mean result sizes, build seconds and quads, and the peak resident memory.
#include <sys/resource.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/local_index.h"
#include "base/parallel.h"
#include "platform/process.h"

using namespace vesquin;

namespace {

// CPU seconds of the calling thread: rates per core, whatever else the machine is doing.
double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

std::string default_folder() {
    std::string source = __FILE__;  // <repo>/bench/bench_catalogue.cpp
    const auto bench = source.rfind("/bench/");
    return bench == std::string::npos ? "catalogue-full" : source.substr(0, bench) + "/../catalogue-full";
}

void bench_cones(const Catalogue& c) {
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<std::pair<double, double>> centres(1000);
    for (auto& p : centres) p = {360.0 * u(rng), std::asin(2.0 * u(rng) - 1.0) * 180.0 / M_PI};
    for (double radius_deg : {1.0, 5.0}) {
        std::size_t total = 0;
        const double start = now_seconds(), cpu_start = thread_cpu_seconds();
        for (const auto& [ra, dec] : centres) total += c.cone_query(ra, dec, radius_deg * 3600.0).size();
        const double seconds = now_seconds() - start, cpu = thread_cpu_seconds() - cpu_start;
        std::printf("cone_query %.0f deg: %.0f queries/s wall, %.0f per CPU second, %.1f stars per query\n",
                    radius_deg, centres.size() / seconds, centres.size() / cpu,
                    static_cast<double>(total) / centres.size());
    }
}

// Verification's query: the brightest 3000 stars of cones the size of fields from 2 to 60
// degrees across, against the whole cone query cut to the same stars. The centres are visited
// twice: the first round also learns the order of the tiles' records, the second is the cost
// of every later query there.
void bench_brightest(const Catalogue& c) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<std::pair<double, double>> centres(200);
    for (auto& p : centres) p = {360.0 * u(rng), std::asin(2.0 * u(rng) - 1.0) * 180.0 / M_PI};
    for (double radius_deg : {1.5, 5.0, 20.0, 40.0}) {
        std::size_t whole_stars = 0;
        double cpu_start = thread_cpu_seconds();
        for (const auto& [ra, dec] : centres) whole_stars += c.cone_query(ra, dec, radius_deg * 3600.0).size();
        const double whole = (thread_cpu_seconds() - cpu_start) / centres.size();
        double rounds[2] = {};
        std::size_t kept = 0;
        for (double& round : rounds) {
            kept = 0;
            cpu_start = thread_cpu_seconds();
            for (const auto& [ra, dec] : centres) kept += c.brightest_in_cone(ra, dec, radius_deg * 3600.0, 3000).size();
            round = (thread_cpu_seconds() - cpu_start) / centres.size();
        }
        std::printf("radius %4.1f deg: cone_query %8.3f ms (%.0f stars), brightest_in_cone %.3f ms first, %.3f ms again"
                    " (%.0f stars) per query, CPU\n",
                    radius_deg, whole * 1e3, static_cast<double>(whole_stars) / centres.size(), rounds[0] * 1e3,
                    rounds[1] * 1e3, static_cast<double>(kept) / centres.size());
    }
}

void bench_lookups(const Catalogue& c) {
    // Codes of quads as the search makes them: A, B the span, C and D inside the circle on AB.
    std::mt19937_64 rng(2);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<QuadCode> codes;
    while (codes.size() < 200000) {
        Point2 p[4] = {{-1, 0}, {1, 0}, {u(rng), u(rng)}, {u(rng), u(rng)}};
        if (std::hypot(p[2].x, p[2].y) >= 1 || std::hypot(p[3].x, p[3].y) >= 1) continue;
        std::array<std::uint32_t, 4> order{};
        codes.push_back(quad_code(p, {0, 1, 2, 3}, order));
    }
    std::vector<std::array<std::uint32_t, 4>> out;
    std::size_t found = 0;
    const double start = now_seconds(), cpu_start = thread_cpu_seconds();
    for (const QuadCode& code : codes) {
        c.find_quads(code, 0.0036, out);
        found += out.size();
    }
    const double seconds = now_seconds() - start, cpu = thread_cpu_seconds() - cpu_start;
    std::printf("find_quads (file, %llu quads): %.0f lookups/s wall, %.0f per CPU second, %.2f quads per lookup\n",
                static_cast<unsigned long long>(c.quads.quad_count), codes.size() / seconds, codes.size() / cpu,
                static_cast<double>(found) / codes.size());
}

void bench_local(const std::string& folder) {
    struct Place {
        const char* name;
        double ra, dec;
    };
    for (const Place& p : {Place{"galactic plane (Cygnus)", 305.0, 40.0}, Place{"Orion", 83.8, -5.4},
                           Place{"galactic pole", 192.9, 27.1}}) {
        Catalogue c = open_catalogue(folder, 2000.0);
        const double start = now_seconds();
        const std::size_t quads = build_local_index(c, {p.ra, p.dec, 5.0}, 3600.0);
        const double seconds = now_seconds() - start;
        std::printf("build_local_index 5 deg + 1 deg extent, %s: %.3f s, %zu quads\n", p.name, seconds, quads);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : default_folder();
    if (argc > 2) set_thread_count(std::atoi(argv[2]));
    try {
        const Catalogue c = open_catalogue(folder, 2000.0);
        std::printf("catalogue %s: %llu stars, quad file %s\n", folder.c_str(),
                    static_cast<unsigned long long>(c.star_count), c.has_quad_file() ? "present" : "absent");
        bench_cones(c);
        bench_brightest(c);
        if (c.has_quad_file()) bench_lookups(c);
        bench_local(folder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_catalogue: %s\n", e.what());
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %.0f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
