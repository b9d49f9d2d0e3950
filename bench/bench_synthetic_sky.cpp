// A synthetic whole-sky star list of realistic density for catalogue-build benchmarks: the
// stars crowd toward the galactic plane (about 17 times the density of the galactic poles
// at the galactic centre, 10 times in the anticentre) and their counts grow 2.2-fold per
// magnitude to the faint limit, as a real list cut at a magnitude does. Proper motions of
// a few mas/yr, a few stars fast.
//
// usage: bench_synthetic_sky COUNT OUT.csv [SEED [FAINT_LIMIT]]
//   writes COUNT stars as CSV (ra,dec,pmra,pmdec,mag; degrees at epoch 2016.0, mas/yr),
//   the magnitudes from 3 to FAINT_LIMIT (default 16), in no particular order.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr double kPi = 3.14159265358979323846;

// splitmix64: the same list on every machine for a seed.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double normal() {
        const double u = 1.0 - uniform(), v = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2 * kPi * v);
    }
};

// ICRS to galactic (the IAU rotation, J2000).
constexpr double kToGalactic[3][3] = {{-0.0548755604, -0.8734370902, -0.4838350155},
                                      {0.4941094279, -0.4448296300, 0.7469822445},
                                      {-0.8676661490, -0.1980763734, 0.4559837762}};

// Relative star density at galactic longitude l and latitude b (radians): a disc whose
// column grows as 1 / (|sin b| + 0.06), brighter toward the bulge, over an even halo.
double density(double l, double b) {
    const double from_centre = std::remainder(l, 2 * kPi);  // -pi ... pi
    const double bulge = 0.6 + 0.4 * std::exp(-std::pow(from_centre / (50 * kPi / 180), 2));
    return 0.3 + bulge / (std::fabs(std::sin(b)) + 0.06);
}
constexpr double kDensityMax = 0.3 + 1.0 / 0.06;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_synthetic_sky COUNT OUT.csv [SEED [FAINT_LIMIT]]\n");
        return 2;
    }
    const long long count = std::atoll(argv[1]);
    const std::string path = argv[2];
    Random random{argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1};
    const double faint = argc > 4 ? std::atof(argv[4]) : 16.0;
    constexpr double bright = 3.0, slope = 0.35;  // log10 counts per magnitude: 2.24-fold
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr || count < 0) {
        std::fprintf(stderr, "bench_synthetic_sky: cannot write %s\n", path.c_str());
        return 1;
    }
    static char buffer[1 << 20];
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
    std::fprintf(out, "ra,dec,pmra,pmdec,mag\n");
    const double span = std::pow(10.0, slope * (faint - bright)) - 1.0;
    for (long long n = 0; n < count;) {
        // Uniform on the sphere, kept in proportion to the density there.
        const double z = 2 * random.uniform() - 1, phi = 2 * kPi * random.uniform();
        const double r = std::sqrt(1 - z * z);
        const double e[3] = {r * std::cos(phi), r * std::sin(phi), z};
        double g[3];
        for (int i = 0; i < 3; ++i) g[i] = kToGalactic[i][0] * e[0] + kToGalactic[i][1] * e[1] + kToGalactic[i][2] * e[2];
        if (random.uniform() * kDensityMax > density(std::atan2(g[1], g[0]), std::asin(g[2]))) continue;
        // N(< m) grows as 10^(slope m): the inverse of its distribution from bright to faint.
        const double mag = bright + std::log10(1.0 + random.uniform() * span) / slope;
        const bool fast = random.uniform() < 0.01;
        const double pm_scale = fast ? 60.0 : 5.0;
        double ra = phi * 180 / kPi;
        if (ra < 0) ra += 360;
        std::fprintf(out, "%.7f,%.7f,%.0f,%.0f,%.3f\n", ra, std::asin(z) * 180 / kPi,
                     std::clamp(random.normal() * pm_scale, -3000.0, 3000.0),
                     std::clamp(random.normal() * pm_scale, -3000.0, 3000.0), mag);
        ++n;
    }
    if (std::fclose(out) != 0) {
        std::fprintf(stderr, "bench_synthetic_sky: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
