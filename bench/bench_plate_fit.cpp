// Benchmark: the iterative plate fit with 3000 catalogue stars and 1000 image stars, and
// the point grid's build and query throughput.
// Usage: bench_plate_fit
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/process.h"
#include "solve/geometry.h"
#include "solve/plate_fit.h"
#include "solve/point_grid.h"

using namespace vesquin;

namespace {

// W and H are the image size in pixels; make_field draws star positions inside it and takes
// offsets from (W/2, H/2), and bench_grid draws its points and queries over the same area.
constexpr int W = 4000;
constexpr int H = 3000;

// Holds one entry in z and start for each of the 3000 catalogue stars, in the same order, while x
// and y hold only the 1000 measured image stars.
struct Field {
    std::vector<TangentPoint> z;
    std::vector<PixelPoint> start;
    std::vector<double> x, y;
};

// 3000 catalogue stars over the field; the image holds 1000 of them (measured with 0.2 px
// noise), and the starting predictions are off by up to 2 px, as after verification.
Field make_field() {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> ux(1.0, W - 1.0), uy(1.0, H - 1.0), off(-2.0, 2.0);
    std::normal_distribution<double> noise(0.0, 0.2);
    // norm = W/2 = 2000 puts the x offsets in [-1, 1] and the y offsets in [-0.75, 0.75]; k = 3000
    // sets the size of the two largest coefficients in cx and cy.
    const double norm = W * 0.5, k = 1.5 * norm;
    double cx[10] = {3.0, -0.02 * k, k, 0, 0, 0, 1.0, 2.0, -1.5, 2.5};
    double cy[10] = {-4.0, k, 0.02 * k, 0, 0, 0, -2.0, 1.0, 1.5, -1.0};
    Field f;
    for (int l = 0; l < 3000; ++l) {
        const double x = ux(rng), y = uy(rng);
        double t[10];
        poly_terms((x - W / 2.0) / norm, (y - H / 2.0) / norm, 3, t);
        TangentPoint z;
        for (int i = 0; i < 10; ++i) {
            z.xi += cx[i] * t[i];
            z.eta += cy[i] * t[i];
        }
        f.z.push_back(z);
        f.start.push_back({x + off(rng), y + off(rng)});
        // Keeps l = 0, 3, ..., 2999: 1000 of the 3000 catalogue stars become image stars.
        if (l % 3 == 0) {
            f.x.push_back(x + noise(rng));
            f.y.push_back(y + noise(rng));
        }
    }
    return f;
}

void bench_fit() {
    const Field f = make_field();
    int calls = 0, solved = 0;
    Solution s;
    const double t0 = now_seconds();
    double elapsed = 0.0;
    // Calls the fit until at least 2 seconds have passed. start is copied into p before each call,
    // so every call begins from the same predictions, whatever the fit does to p.
    while (elapsed < 2.0) {
        std::vector<PixelPoint> p = f.start;
        solved += refine_plate_fit(f.z, p, f.x, f.y, W, H, s) ? 1 : 0;
        ++calls;
        elapsed = now_seconds() - t0;
    }
    // matched and rms come from the last call's Solution only.
    std::printf("refine_plate_fit (3000 catalogue, %zu image stars): %.1f calls/s (%.2f ms each), "
                "%d/%d solved, matched %d, rms %.3f arcsec\n",
                f.x.size(), calls / elapsed, 1000.0 * elapsed / calls, solved, calls, s.matched, s.rms);
}

void bench_grid(int n, double cell) {
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> ux(0.0, W), uy(0.0, H);
    std::vector<double> x(n), y(n);
    for (int i = 0; i < n; ++i) {
        x[i] = ux(rng);
        y[i] = uy(rng);
    }
    int builds = 0;
    double t0 = now_seconds(), elapsed = 0.0;
    while (elapsed < 1.0) {
        const PointGrid g = PointGrid::build(x.data(), y.data(), n, cell);
        builds += g.ncols > 0 ? 1 : 0;
        elapsed = now_seconds() - t0;
    }
    // Only builds that give a grid with columns are counted.
    const double build_us = 1e6 * elapsed / builds;
    const PointGrid g = PointGrid::build(x.data(), y.data(), n, cell);
    long queries = 0, found = 0;
    t0 = now_seconds();
    elapsed = 0.0;
    while (elapsed < 1.0) {
        for (int k = 0; k < 10000; ++k) {
            // d2 starts at 100, the square of the 10 px query radius; a query counts as a hit only
            // if best is no longer -1 afterwards.
            double d2 = 100.0;
            std::int32_t best = -1;
            g.nearest_within(ux(rng), uy(rng), 10.0, d2, best);
            found += best >= 0;
        }
        queries += 10000;
        elapsed = now_seconds() - t0;
    }
    std::printf("PointGrid n=%d cell=%.0f: build %.1f us, nearest_within(r=10) %.2f M queries/s (%.1f%% hits)\n",
                n, cell, build_us, queries / elapsed / 1e6, 100.0 * found / queries);
}

}  // namespace

int main() {
    bench_fit();
    bench_grid(1000, 8.0);
    bench_grid(1000, 10.0);
    bench_grid(20000, 8.0);
    return 0;
}
