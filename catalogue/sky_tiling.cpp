/*
 * Builds the band table of the tiling and maps sky positions to global tile numbers; tile_of
 * relies on the prefix sums that make_sky_tiling fills.
 */
#include "catalogue/sky_tiling.h"

#include <algorithm>
#include <cmath>

namespace vesquin {

SkyTiling make_sky_tiling() {
    SkyTiling tiling;
    tiling.band_first_tile[0] = 0;
    for (int b = 0; b < sky_band_count; ++b) {
        // Band centres at b - 89.5 degrees; std::rint rounds ties to even.
        const double centre_rad = (b - 89.5) * M_PI / 180.0;
        // Band 0 is centred at -89.5 degrees, where 360 x cos is about 3.14, giving 3 tiles; the
        // max keeps every band at one tile or more.
        const double n = std::max(1.0, std::rint(360.0 * std::cos(centre_rad)));
        tiling.band_tiles[b] = static_cast<std::int32_t>(n);
        tiling.band_first_tile[b + 1] = tiling.band_first_tile[b] + tiling.band_tiles[b];
    }
    return tiling;
}

std::int64_t clamped_floor(double value, std::int64_t lo, std::int64_t hi) {
    const double f = std::floor(value);
    if (!(f >= static_cast<double>(lo))) return lo;  // NaN lands here too
    if (f >= static_cast<double>(hi)) return hi;
    return static_cast<std::int64_t>(f);
}

int band_of_dec(double dec_deg) { return static_cast<int>(clamped_floor(dec_deg + 90.0, 0, sky_band_count - 1)); }

std::int64_t tile_of(const SkyTiling& tiling, double ra_deg, double dec_deg) {
    const int b = band_of_dec(dec_deg);
    const std::int32_t n = tiling.band_tiles[b];
    double ra = std::fmod(ra_deg, 360.0);
    if (ra < 0.0) ra += 360.0;
    // A tiny negative ra can round to exactly 360 after the wrap, giving n here; the clamp folds
    // it into tile n - 1.
    const std::int64_t i = clamped_floor(n * ra / 360.0, 0, n - 1);
    return tiling.band_first_tile[b] + i;
}

}  // namespace vesquin
