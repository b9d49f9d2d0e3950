/*
 * Produces test inputs for catalogue code: stars.bin and quad-file bytes assembled field by field
 * in little-endian order, and random-sky CSV files that the real builder program turns into
 * catalogues. stars_bin_bytes groups stars by the declination-band tiling that test_tile_of also
 * computes. build_random_catalogue writes the CSV through write_random_sky_csv and runs the
 * builder through run_catalogue_builder over the matching region.
 */
#include "tests/support/catalogue_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/process.h"

namespace vesquin::test {

namespace {

// Writes the low `width` bytes of v, least significant first; any higher bytes are dropped.
void put(std::string& out, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put_double(std::string& out, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    put(out, bits, 8);
}

// The tile count of band b (band 0 starts at -90°) follows the cosine of the band's middle
// declination, with a minimum of 1. Band 0 gives round(360·cos(-89.5°)) = round(3.14) = 3, and
// band 89 gives 360.
int band_tiles(int b) {
    return static_cast<int>(std::max(1.0, std::nearbyint(360.0 * std::cos((b - 89.5) * M_PI / 180.0))));
}

}  // namespace

int test_tile_of(double ra_deg, double dec_deg) {
    // Dec 90 would give band 180 and ra 360 would give index n, so both are clamped into the last
    // band and the last tile.
    const int band = std::clamp(static_cast<int>(std::floor(dec_deg + 90.0)), 0, 179);
    int first = 0;
    for (int b = 0; b < band; ++b) first += band_tiles(b);
    const int n = band_tiles(band);
    return first + std::clamp(static_cast<int>(std::floor(n * ra_deg / 360.0)), 0, n - 1);
}

std::string stars_bin_bytes(const std::vector<TestStar>& stars, double epoch, std::vector<std::uint32_t>* number_of) {
    int tiles = 0;
    for (int b = 0; b < 180; ++b) tiles += band_tiles(b);
    std::vector<std::vector<std::size_t>> members(tiles);
    for (std::size_t i = 0; i < stars.size(); ++i)
        members[test_tile_of(stars[i].ra_deg, stars[i].dec_deg)].push_back(i);

    // The header is an 8-byte magic, four 4-byte fields (including the band and tile counts), the
    // 8-byte star count and the epoch double. Then come tiles+1 running offsets, so tile t holds
    // stars offset[t] through offset[t+1]-1.
    std::string out("PSCAT\0\0\0", 8);
    put(out, 1, 4);
    put(out, 0, 4);
    put(out, 180, 4);
    put(out, tiles, 4);
    put(out, stars.size(), 8);
    put_double(out, epoch);
    std::uint32_t next = 0;
    for (const auto& m : members) {
        put(out, next, 4);
        next += static_cast<std::uint32_t>(m.size());
    }
    put(out, next, 4);
    if (number_of) number_of->assign(stars.size(), 0);
    std::uint32_t number = 0;
    // Stars are written tile by tile, so a star's number is its place in this order rather than
    // its input index; number_of records that mapping.
    for (const auto& m : members)
        for (std::size_t i : m) {
            const TestStar& s = stars[i];
            // RA maps the full circle onto 2^32 units, and masking wraps ra 360 round to 0.
            const double ra_units = std::nearbyint(s.ra_deg / 360.0 * 4294967296.0);
            put(out, static_cast<std::uint64_t>(ra_units) & 0xffffffffu, 4);
            // Dec maps 90° onto 2^31 units. +90 would give 2^31, one past the int32 maximum, so it
            // is clamped, while -90 fits exactly.
            const double dec_units = std::min(2147483647.0, std::nearbyint(s.dec_deg / 90.0 * 2147483648.0));
            put(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(dec_units)), 4);
            // Proper motions are truncated to 16 bits. Each record is 16 bytes and ends in two
            // zero bytes.
            put(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(s.pm_ra)), 2);
            put(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(s.pm_dec)), 2);
            put(out, s.mag, 2);
            put(out, 0, 2);
            if (number_of) (*number_of)[i] = number;
            ++number;
        }
    return out;
}

std::string quad_record_bytes(const TestQuad& q) {
    // Bits: stars at 0, 22, 44, 66; fractions at 88, 97, 106; last component at 115.
    unsigned char bytes[16] = {};
    // Bits are counted from the least significant bit of byte 0. Only the low `width` bits of
    // value are set, so values that are too wide are masked, and the fields fill exactly 128 bits.
    auto set_bits = [&](std::uint32_t value, int first_bit, int width) {
        for (int b = 0; b < width; ++b)
            if ((value >> b) & 1u) bytes[(first_bit + b) / 8] |= static_cast<unsigned char>(1u << ((first_bit + b) % 8));
    };
    for (int i = 0; i < 4; ++i) set_bits(q.star[i], 22 * i, 22);
    for (int i = 0; i < 3; ++i) set_bits(q.fraction[i], 88 + 9 * i, 9);
    set_bits(q.last, 115, 13);
    return std::string(reinterpret_cast<const char*>(bytes), 16);
}

std::string quad_file_bytes(const TestQuadFile& f) {
    std::string out("PSQUAD\0\0", 8);
    put(out, 2, 4);
    put(out, f.quads.size(), 8);
    put(out, f.star_table.size(), 4);
    put(out, f.grid_size, 4);
    put_double(out, f.cell_size);
    out.append(16, '\0');
    put(out, 22, 4);
    put(out, 9, 4);
    put(out, 13, 4);
    std::vector<std::uint32_t> directory = f.directory;
    // Without an explicit directory, bucket_of is counted per bucket and then prefix-summed. With
    // grid 2 (8 buckets) and bucket_of {0,0,3}, the directory becomes {0,2,2,2,3,3,3,3,3}. The
    // quads must already be in bucket order for these offsets to match them.
    if (directory.empty()) {
        const std::uint64_t buckets = std::uint64_t{f.grid_size} * f.grid_size * f.grid_size;
        directory.assign(buckets + 1, 0);
        for (std::uint32_t b : f.bucket_of) ++directory[b + 1];
        for (std::size_t i = 1; i < directory.size(); ++i) directory[i] += directory[i - 1];
    }
    for (std::uint32_t d : directory) put(out, d, 4);
    for (std::uint32_t s : f.star_table) put(out, s, 4);
    for (const TestQuad& q : f.quads) out += quad_record_bytes(q);
    return out;
}

std::vector<CsvStar> write_random_sky_csv(const std::string& path, std::uint32_t seed, int count, double ra0,
                                          double dec0, double radius_deg) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<CsvStar> stars;
    std::ostringstream text;
    text << "ra,dec,pmra,pmdec,mag\n";
    const double cos_limit = std::cos(std::min(radius_deg, 180.0) * M_PI / 180.0);
    while (static_cast<int>(stars.size()) < count) {
        // Uniform on the cap around the pole, then rotated to (ra0, dec0).
        const double z = 1.0 - unit(rng) * (1.0 - cos_limit);
        const double phi = 2.0 * M_PI * unit(rng);
        const double s = std::sqrt(std::max(0.0, 1.0 - z * z));
        const double px = s * std::cos(phi), py = s * std::sin(phi), pz = z;
        const double d = (90.0 - dec0) * M_PI / 180.0, a = ra0 * M_PI / 180.0;
        // Rotates about y by the colatitude of dec0 and then about z by ra0, which carries the
        // pole to (ra0, dec0).
        const double x1 = px * std::cos(d) + pz * std::sin(d), z1 = -px * std::sin(d) + pz * std::cos(d);
        const double x = x1 * std::cos(a) - py * std::sin(a), y = x1 * std::sin(a) + py * std::cos(a);
        double ra = std::atan2(y, x) * 180.0 / M_PI;
        if (ra < 0.0) ra += 360.0;
        const double dec = std::asin(std::clamp(z1, -1.0, 1.0)) * 180.0 / M_PI;
        char line[160];
        std::snprintf(line, sizeof line, "%.7f,%.7f,%d,%d,%.2f", ra >= 360.0 ? 0.0 : ra, dec,
                      static_cast<int>(std::lround(unit(rng) * 400 - 200)),
                      static_cast<int>(std::lround(unit(rng) * 400 - 200)), 2.0 + 10.0 * unit(rng));
        CsvStar star{};
        // Parsing the formatted line back makes the returned values equal to what the CSV holds
        // after rounding.
        std::sscanf(line, "%lf,%lf,%lf,%lf,%lf", &star.ra_deg, &star.dec_deg, &star.pm_ra, &star.pm_dec, &star.mag);
        stars.push_back(star);
        text << line << '\n';
    }
    std::ofstream(path, std::ios::binary) << text.str();
    return stars;
}

int run_catalogue_builder(const std::string& exe, const std::vector<std::string>& args, std::string* error_text,
                          std::string* output_text) {
    char err_name[] = "/tmp/vesquin-builder-err-XXXXXX";
    char out_name[] = "/tmp/vesquin-builder-out-XXXXXX";
    // mkstemp reserves unique names. The descriptors are closed because the shell redirections
    // reopen the files.
    const int err_fd = ::mkstemp(err_name), out_fd = ::mkstemp(out_name);
    if (err_fd < 0 || out_fd < 0) return -1;
    ::close(err_fd);
    ::close(out_fd);
    std::string command = shell_quote(exe);
    for (const std::string& a : args) command.append(" ").append(shell_quote(a));
    command.append(" >").append(shell_quote(out_name)).append(" 2>").append(shell_quote(err_name));
    const int status = std::system(command.c_str());
    auto slurp = [](const char* name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    if (error_text) *error_text = slurp(err_name);
    if (output_text) *output_text = slurp(out_name);
    std::remove(err_name);
    std::remove(out_name);
    // A child killed by a signal, or a shell that could not be started, yields -1 rather than an
    // exit code.
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::vector<CsvStar> build_random_catalogue(const std::string& exe, const std::string& folder, std::uint32_t seed,
                                            int count, double ra_deg, double dec_deg, double radius_deg,
                                            const std::vector<std::string>& builder_args) {
    std::filesystem::create_directories(folder);
    const std::string csv = folder + "/sky.csv";
    std::vector<CsvStar> stars = write_random_sky_csv(csv, seed, count, ra_deg, dec_deg, radius_deg);
    std::vector<std::string> args = {"--input", csv, "--out", folder};
    // The region is passed only for a cap. It is printed with 17 significant digits so the builder
    // reads back exactly the doubles used to draw the stars.
    if (radius_deg < 180.0) {
        char text[3][32];
        std::snprintf(text[0], 32, "%.17g", ra_deg);
        std::snprintf(text[1], 32, "%.17g", dec_deg);
        std::snprintf(text[2], 32, "%.17g", radius_deg);
        args.insert(args.end(), {"--region", text[0], text[1], text[2]});
    }
    args.insert(args.end(), builder_args.begin(), builder_args.end());
    std::string errors;
    const int code = run_catalogue_builder(exe, args, &errors);
    if (code != 0) throw std::runtime_error("catalogue builder failed (" + std::to_string(code) + "): " + errors);
    return stars;
}

}  // namespace vesquin::test
