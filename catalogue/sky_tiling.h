// The sky tiling of stars.bin: 180 one-degree declination bands, each cut into equal
// right-ascension tiles, numbered band by band from the south pole northward.
#pragma once

#include <array>
#include <cstdint>

namespace vesquin {

constexpr int sky_band_count = 180;

struct SkyTiling {
    std::array<std::int32_t, 180> band_tiles{};        // n_b
    std::array<std::int32_t, 181> band_first_tile{};   // prefix sums, starting with 0
};

// The tiling (41252 tiles in all); computed, never stored.
SkyTiling make_sky_tiling();

// floor(value) clamped to [lo, hi], decided in double so that no NaN or huge value is
// ever converted to an integer (NaN gives lo).
std::int64_t clamped_floor(double value, std::int64_t lo, std::int64_t hi);

// The band of a declination in degrees: floor(dec + 90) clamped to 0 ... 179.
int band_of_dec(double dec_deg);

// The global tile number of a position in degrees (ra taken modulo 360).
std::int64_t tile_of(const SkyTiling& tiling, double ra_deg, double dec_deg);

}  // namespace vesquin
