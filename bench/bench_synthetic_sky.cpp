// A synthetic whole-sky deep star list, written as a Gaia archive export is: a folder of
// FITS tables (source_id, ra, dec, pmra, pmdec, phot_g_mean_mag, ref_epoch 2016.0), for
// measuring the catalogue builder at Gaia depths.
//
// usage: bench_synthetic_sky OUT_DIR [STARS] [SEED] [STARS_PER_FILE]
//   STARS defaults to 30000000, SEED to 1, STARS_PER_FILE to 1000000.
//
// The sky: magnitudes G 6 to 18 with log10 N(<G) rising 0.38 per magnitude (the slope of
// the Gaia counts at these depths); positions drawn in galactic coordinates, a third
// uniform over the sphere, the rest in a disc whose density falls as exp(-|sin b| / 0.12)
// (about 16 times denser in the plane than at the poles) and a tenth of those in a bulge of
// 8 degrees around the galactic centre; proper motions of a few mas/yr, larger for
// brighter (nearer) stars, missing for 5% of the stars brighter than G 16 and 20% of the
// fainter, as in Gaia. The same seed gives the same files on any machine (no library
// distributions, only the engine's integers).
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/support/fits_table.h"

namespace {

// Uniform in [0, 1) from the top 53 bits of the engine's output.
double uniform(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }

double normal(std::mt19937_64& rng) {
    const double u = 1.0 - uniform(rng), v = uniform(rng);
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * v);
}

// The rotation from galactic to ICRS unit vectors: the transpose of the ICRS-to-galactic
// matrix of the Hipparcos catalogue (ESA 1997, vol. 1, section 1.5.3).
const double kGalacticToIcrs[3][3] = {
    {-0.0548755604162154, 0.4941094278755837, -0.8676661490190047},
    {-0.8734370902348850, -0.4448296299600112, -0.1980763734312015},
    {-0.4838350155487132, 0.7469822444972189, 0.4559837761750669},
};

struct Star {
    double ra, dec, pmra, pmdec, mag, sin_b;
};

// sin(b) of a disc star: a Laplace distribution of scale 0.12, folded into [-1, 1].
double disc_sin_b(std::mt19937_64& rng) {
    for (;;) {
        const double z = -0.12 * std::log(1.0 - uniform(rng)) * (uniform(rng) < 0.5 ? -1.0 : 1.0);
        if (std::abs(z) <= 1.0) return z;
    }
}

Star make_star(std::mt19937_64& rng) {
    double l, sin_b;
    const double where = uniform(rng);
    if (where < 0.33) {
        l = 2.0 * M_PI * uniform(rng);
        sin_b = 2.0 * uniform(rng) - 1.0;
    } else if (where < 0.40) {
        // The bulge: 8 degrees around the centre (small-angle Gaussian in l and b).
        l = 8.0 * M_PI / 180.0 * normal(rng);
        sin_b = std::sin(std::clamp(8.0 * M_PI / 180.0 * normal(rng), -M_PI / 2, M_PI / 2));
    } else {
        l = 2.0 * M_PI * uniform(rng);
        sin_b = disc_sin_b(rng);
    }
    const double cos_b = std::sqrt(std::max(0.0, 1.0 - sin_b * sin_b));
    const double g[3] = {cos_b * std::cos(l), cos_b * std::sin(l), sin_b};
    double e[3];
    for (int i = 0; i < 3; ++i)
        e[i] = kGalacticToIcrs[i][0] * g[0] + kGalacticToIcrs[i][1] * g[1] + kGalacticToIcrs[i][2] * g[2];
    Star s;
    s.sin_b = sin_b;
    s.ra = std::fmod(std::atan2(e[1], e[0]) * 180.0 / M_PI + 360.0, 360.0);
    s.dec = std::asin(std::clamp(e[2], -1.0, 1.0)) * 180.0 / M_PI;
    // N(<m) ∝ 10^(0.38 m) on [6, 18], drawn by inverting its distribution function.
    const double k = 0.38 * std::log(10.0);
    s.mag = 6.0 + std::log1p(uniform(rng) * std::expm1(k * 12.0)) / k;
    const double spread = 2.0 + 20.0 * std::pow(10.0, -0.1 * (s.mag - 6.0));
    s.pmra = spread * normal(rng);
    s.pmdec = spread * normal(rng);
    if (uniform(rng) < (s.mag < 16.0 ? 0.05 : 0.20)) s.pmra = s.pmdec = NAN;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_synthetic_sky OUT_DIR [STARS] [SEED] [STARS_PER_FILE]\n");
        return 2;
    }
    const std::string out = argv[1];
    const long long stars = argc > 2 ? std::atoll(argv[2]) : 30000000LL;
    const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    const long long per_file = argc > 4 ? std::atoll(argv[4]) : 1000000LL;
    if (stars < 1 || per_file < 1) {
        std::fprintf(stderr, "bench_synthetic_sky: STARS and STARS_PER_FILE must be above 0\n");
        return 2;
    }
    ::mkdir(out.c_str(), 0755);
    const long long files = (stars + per_file - 1) / per_file;
    long long bright = 0, plane = 0, polar = 0;
    for (long long f = 0; f < files; ++f) {
        // A generator per file, so that a file depends only on the seed and its number.
        std::mt19937_64 rng(seed * 1000003 + static_cast<std::uint64_t>(f));
        const long long count = std::min(per_file, stars - f * per_file);
        std::vector<vesquin::test::TableColumn> c = {
            {"source_id", "1K", {}, {}}, {"ra", "1D", {}, {}},
            {"dec", "1D", {}, {}},       {"pmra", "1D", {}, {}},
            {"pmdec", "1D", {}, {}},     {"phot_g_mean_mag", "1E", {}, {}},
            {"ref_epoch", "1D", {}, {}}};
        for (auto& column : c) column.values.reserve(static_cast<std::size_t>(count));
        for (long long i = 0; i < count; ++i) {
            const Star s = make_star(rng);
            const double v[7] = {static_cast<double>(f * per_file + i), s.ra, s.dec, s.pmra, s.pmdec, s.mag, 2016.0};
            for (int k = 0; k < 7; ++k) c[k].values.push_back(v[k]);
            bright += s.mag < 12.0;
            plane += std::abs(s.sin_b) < std::sin(10.0 * M_PI / 180.0);
            polar += std::abs(s.sin_b) > std::sin(60.0 * M_PI / 180.0);
        }
        char name[64];
        std::snprintf(name, sizeof name, "/GaiaSource-%04lld.fits", f);
        if (!vesquin::test::write_fits_table(out + name, c)) {
            std::fprintf(stderr, "bench_synthetic_sky: cannot write %s%s\n", out.c_str(), name);
            return 1;
        }
        std::fprintf(stderr, "\rfile %lld of %lld", f + 1, files);
    }
    std::fprintf(stderr, "\n");
    // Stars per square degree: the sphere holds 41253; |b| < 10 is sin 10 of it, |b| > 60 is 1 - sin 60.
    const double sky = 41252.96;
    std::printf("stars %lld in %lld files of %s, G < 12: %lld, per square degree: |b| < 10: %.0f, |b| > 60: %.0f\n",
                stars, files, out.c_str(), bright, plane / (sky * std::sin(10.0 * M_PI / 180.0)),
                polar / (sky * (1.0 - std::sin(60.0 * M_PI / 180.0))));
    return 0;
}
