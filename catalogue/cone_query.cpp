// Cone query: the stars within a radius of a sky position, ordered by magnitude key.
#include "catalogue/cone_query.h"

#include <algorithm>
#include <cmath>

#include "catalogue/byte_order.h"
#include "catalogue/sky_tiling.h"

namespace vesquin {

namespace {

constexpr double deg = M_PI / 180.0;

struct Vec3 {
    double x, y, z;
};

Vec3 unit_vector(double ra_deg, double dec_deg) {
    const double ra = ra_deg * deg, dec = dec_deg * deg;
    return {std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)};
}

// Right-ascension half-width in degrees of the tiles to scan: 180 covers whole bands.
double ra_half_width(double dec0, double w) {
    const double m = std::max(std::fabs(dec0 + w), std::fabs(dec0 - w));
    if (m < 90.0) {
        const double q = std::sin(w * deg) / std::cos(m * deg);
        if (q < 1.0) return std::asin(q) / deg;
    }
    return 180.0;
}

}  // namespace

bool ConeTest::holds(const Catalogue& catalogue, std::uint32_t k) const {
    if (accept_all) return true;
    const SkyPosition p = catalogue.star_position(k);
    const Vec3 v = unit_vector(p.ra_deg, p.dec_deg);
    const double dx = v.x - x, dy = v.y - y, dz = v.z - z;
    return std::sqrt(dx * dx + dy * dy + dz * dz) <= chord;
}

bool cone_tiles(const Catalogue& catalogue, double ra0, double dec0, double radius_arcsec, ConeTest& test,
                std::vector<std::uint32_t>& tiles) {
    tiles.clear();
    if (catalogue.stars_view == nullptr) return false;  // not opened
    if (!std::isfinite(ra0) || !std::isfinite(dec0) || !std::isfinite(radius_arcsec)) return false;
    const double r = radius_arcsec / 3600.0;
    if (r < 0.0) return false;  // the chord below would be negative: nothing can pass
    const double w = r + 0.05;  // tile selection is widened; the final test uses r
    // A huge right ascension would overflow the tile index: reduce it, which selects the
    // same tiles since tile numbers wrap with the band.
    if (ra0 < -360.0 || ra0 > 720.0) ra0 = std::fmod(ra0, 360.0);

    const Vec3 centre = unit_vector(ra0, dec0);
    test.x = centre.x;
    test.y = centre.y;
    test.z = centre.z;
    // A cone of 180 degrees or more holds the whole sky; the chord formula would shrink it.
    test.accept_all = r >= 180.0;
    test.chord = 2.0 * std::sin(r * deg / 2.0);

    const std::int64_t b_lo = clamped_floor(dec0 - w + 90.0, 0, 179);
    const std::int64_t b_hi = clamped_floor(dec0 + w + 90.0, 0, 179);
    const double h = ra_half_width(dec0, w);
    for (std::int64_t b = b_lo; b <= b_hi; ++b) {
        const std::int64_t n = catalogue.band_tiles[b];
        // With ra0 within -360 ... 720 these stay within -3n ... 3n; the clamp only guards.
        std::int64_t i_lo = clamped_floor(n * (ra0 - h) / 360.0, -4 * n, 4 * n);
        std::int64_t i_hi = clamped_floor(n * (ra0 + h) / 360.0, -4 * n, 4 * n);
        if (h >= 180.0 || i_hi - i_lo + 1 >= n) {
            i_lo = 0;
            i_hi = n - 1;
        }
        for (std::int64_t i = i_lo; i <= i_hi; ++i)
            tiles.push_back(static_cast<std::uint32_t>(catalogue.band_first_tile[b] + ((i % n) + n) % n));
    }
    return true;
}

std::vector<std::uint32_t> Catalogue::cone_query(double ra0, double dec0, double radius_arcsec) const {
    std::vector<std::uint32_t> result;
    ConeTest test;
    std::vector<std::uint32_t> tiles;
    if (!cone_tiles(*this, ra0, dec0, radius_arcsec, test, tiles)) return result;
    std::vector<std::uint64_t> keyed;  // (mag << 32) | star number: one sort orders both
    const unsigned char* directory = stars_view + 40;
    for (const std::uint32_t tile : tiles) {
        const std::uint32_t first = load_u32(directory + 4 * std::uint64_t{tile});
        const std::uint32_t end = load_u32(directory + 4 * (std::uint64_t{tile} + 1));
        for (std::uint32_t k = first; k < end; ++k)
            if (test.holds(*this, k)) keyed.push_back((std::uint64_t{mag(k)} << 32) | k);
    }
    std::sort(keyed.begin(), keyed.end());
    result.reserve(keyed.size());
    for (std::uint64_t key : keyed) result.push_back(static_cast<std::uint32_t>(key));
    return result;
}

}  // namespace vesquin
