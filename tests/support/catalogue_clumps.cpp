// Clumps of catalogue entries around chosen stars.
#include "tests/support/catalogue_clumps.h"

#include <cmath>
#include <random>

namespace vesquin::test {

void add_catalogue_clumps(std::vector<render::SkyStar>& stars, int clumps, int entries, double radius_arcsec,
                          std::uint64_t seed) {
    const std::size_t original = stars.size();
    if (original == 0) return;
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int c = 0; c < clumps; ++c) {
        // Centres step through the original stars at a stride of 7919 modulo the original count
        // and never land on an appended entry; with 100 stars, clump 1 uses star 19.
        const render::SkyStar centre = stars[(static_cast<std::size_t>(c) * 7919) % original];
        const double cos_dec = std::cos(centre.dec_deg * M_PI / 180.0);
        for (int k = 0; k < entries; ++k) {
            render::SkyStar e = centre;
            // Dividing by cos(dec) makes the ra offset about radius_arcsec of true sky distance at
            // the centre's declination.
            e.ra_deg += radius_arcsec / 3600.0 * unit(rng) / cos_dec;
            e.dec_deg += radius_arcsec / 3600.0 * unit(rng);
            e.mag += 0.5 * unit(rng);
            stars.push_back(e);
        }
    }
}

}  // namespace vesquin::test
