// Opening stars.bin and decoding its records.
#include "catalogue/stars_file.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "catalogue/byte_order.h"
#include "catalogue/sky_tiling.h"

namespace vesquin {

// Record layout: ra at byte 0, dec at 4, the two proper motions at 8 and 10, magnitude at 12; the
// signed fields are read unsigned and cast back.
StarRecord decode_star_record(const unsigned char* p) {
    StarRecord r;
    r.ra_fixed = load_u32(p);
    r.dec_fixed = static_cast<std::int32_t>(load_u32(p + 4));
    r.pm_ra = static_cast<std::int16_t>(load_u16(p + 8));
    r.pm_dec = static_cast<std::int16_t>(load_u16(p + 10));
    r.mag = load_u16(p + 12);
    return r;
}

void encode_star_record(const StarRecord& r, unsigned char* p) {
    store_le(p, r.ra_fixed, 4);
    store_le(p + 4, static_cast<std::uint32_t>(r.dec_fixed), 4);
    store_le(p + 8, static_cast<std::uint16_t>(r.pm_ra), 2);
    store_le(p + 10, static_cast<std::uint16_t>(r.pm_dec), 2);
    store_le(p + 12, r.mag, 2);
    store_le(p + 14, 0, 2);
}

void stored_unit_vector(std::uint32_t ra_fixed, std::int32_t dec_fixed, double out[3]) {
    // Fixed units scale linearly: ra_fixed 2^31 is 180 degrees, dec_fixed 2^30 is 45 degrees.
    const double ra = ra_fixed * ra_deg_per_unit * (M_PI / 180.0);
    const double dec = dec_fixed * dec_deg_per_unit * (M_PI / 180.0);
    out[0] = std::cos(dec) * std::cos(ra);
    out[1] = std::cos(dec) * std::sin(ra);
    out[2] = std::sin(dec);
}

namespace {

[[noreturn]] void fail(const char* reason) { throw std::runtime_error(std::string("stars.bin: ") + reason); }

void check_header(const unsigned char* view, std::uint64_t size) {
    // Format 1 needs the magic, version 1 at byte 8, 180 bands at byte 16 and a finite epoch at
    // byte 32.
    if (size < stars_header_size || std::memcmp(view, stars_magic, 8) != 0 || load_u32(view + 8) != 1 ||
        load_u32(view + 16) != sky_band_count || !std::isfinite(load_f64(view + 32)))
        fail("not a format 1 catalogue");
    const std::uint64_t star_count = load_u64(view + 24);
    // Star numbers are 32-bit, so no valid file holds more than 2^32 records.
    if (star_count > size / star_record_size || star_count > (std::uint64_t{1} << 32))
        fail("star count does not match");
}

void check_directory(const Catalogue& c) {
    const unsigned char* dir = c.stars_view + stars_header_size;
    // The directory holds tile_count + 1 start indices: it must begin at 0, never decrease and end
    // at star_count, so tile t owns records entry[t] up to entry[t + 1].
    if (load_u32(dir) != 0) fail("tile directory is corrupt");
    std::uint32_t previous = 0;
    for (std::uint64_t t = 1; t <= c.tile_count; ++t) {
        const std::uint32_t entry = load_u32(dir + 4 * t);
        if (entry < previous) fail("tile directory is corrupt");
        previous = entry;
    }
    if (previous != c.star_count) fail("tile directory is corrupt");
}

}  // namespace

void open_stars_file(Catalogue& c, const std::string& path, double epoch) {
    c.stars_file = MappedFile::open(path);
    c.stars_view = c.stars_file.data();
    c.stars_size = c.stars_file.size();
    // The header is checked before any header field is used, so a file shorter than 40 bytes fails
    // before offsets 20 to 39 are read.
    check_header(c.stars_view, c.stars_size);

    c.tile_count = load_u32(c.stars_view + 20);
    c.star_count = load_u64(c.stars_view + 24);
    // The years from the catalogue epoch to the observation epoch, the dt that star_position
    // applies.
    c.epoch_offset = epoch - load_f64(c.stars_view + 32);
    c.records_offset = stars_header_size + 4 * (std::uint64_t{c.tile_count} + 1);

    // The tiling is recomputed, not read, so the header's tile count must agree with its total.
    const SkyTiling tiling = make_sky_tiling();
    c.band_tiles = tiling.band_tiles;
    c.band_first_tile = tiling.band_first_tile;
    // star_count <= size / 16 was checked, so this sum cannot overflow.
    if (static_cast<std::uint64_t>(c.band_first_tile[180]) != c.tile_count ||
        star_record_size * c.star_count + c.records_offset != c.stars_size)
        fail("tile directory does not match");
    // The size check above already showed that the directory lies within the file, so
    // check_directory reads no bytes past the mapping.
    check_directory(c);
    c.tile_order = std::make_shared<std::vector<std::atomic<std::uint8_t>>>(c.tile_count);
}

}  // namespace vesquin

namespace vesquin {

SkyPosition Catalogue::star_position(std::uint32_t k) const {
    const StarRecord r = decode_star_record(stars_view + records_offset + star_record_size * k);
    const double dt = epoch_offset;
    SkyPosition p;
    // Proper motion is in mas/yr, so motion x years / 3600000 gives degrees.
    p.dec_deg = r.dec_fixed * dec_deg_per_unit + r.pm_dec * dt / 3600000.0;
    // pm_ra already carries cos(dec); divide it out at the moved declination. A motion of
    // exactly 0 (most stars of a Tycho-2 catalogue, or the catalogue's own epoch) adds a zero
    // whatever the cosine, so the cosine is not evaluated for it.
    const double ra_move = r.pm_ra * dt / 3600000.0;
    p.ra_deg = r.ra_fixed * ra_deg_per_unit;
    if (ra_move != 0.0) p.ra_deg += ra_move / std::cos(p.dec_deg * (M_PI / 180.0));
    return p;
}

std::uint16_t Catalogue::mag(std::uint32_t k) const {
    // Reads just the 16-bit magnitude at byte 12 of record k, the same field that
    // decode_star_record loads, with k below star_count as for star_position.
    return load_u16(stars_view + records_offset + star_record_size * k + 12);
}

}  // namespace vesquin
