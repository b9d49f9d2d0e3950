// Fuzzes opening a quad file and looking codes up in it: the input bytes are the quad
// file of a catalogue folder whose stars.bin (8 stars) is opened once. Any outcome but a clean open or
// a "quad file: ..." / "cannot ..." error, or any out-of-bounds read, is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/byte_order.h"
#include "catalogue/catalogue.h"
#include "catalogue/quad_file.h"
#include "catalogue/sky_tiling.h"
#include "catalogue/stars_file.h"

namespace {

std::string folder;
vesquin::Catalogue catalogue;

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

// A valid stars.bin with 8 stars, all in tile 0.
void write_stars() {
    const vesquin::SkyTiling tiling = vesquin::make_sky_tiling();
    const std::uint32_t tiles = static_cast<std::uint32_t>(tiling.band_first_tile[180]);
    std::vector<unsigned char> bytes(40 + 4 * (tiles + 1) + 16 * 8, 0);
    std::copy(vesquin::stars_magic, vesquin::stars_magic + 8, bytes.begin());
    vesquin::store_le(&bytes[8], 1, 4);
    vesquin::store_le(&bytes[16], 180, 4);
    vesquin::store_le(&bytes[20], tiles, 4);
    vesquin::store_le(&bytes[24], 8, 8);
    vesquin::store_f64(&bytes[32], 2000.0);
    for (std::uint32_t t = 1; t <= tiles; ++t) vesquin::store_le(&bytes[40 + 4 * t], 8, 4);
    write_file(folder + "/stars.bin", bytes.data(), bytes.size());
}

void remove_folder() {
    std::remove((folder + "/quads_1000_2000_v2.bin").c_str());
    std::remove((folder + "/stars.bin").c_str());
    ::rmdir(folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A memory file system keeps the per-input file write cheap; /tmp where there is none.
    char name[] = "/dev/shm/vesquin-fuzz-XXXXXX";
    char fallback[] = "/tmp/vesquin-fuzz-XXXXXX";
    const char* made = ::mkdtemp(name);
    if (made == nullptr) made = ::mkdtemp(fallback);
    if (made == nullptr) std::abort();
    folder = made;
    std::atexit(remove_folder);
    write_stars();
    catalogue = vesquin::open_catalogue(folder, 2000.0);  // no quad file yet
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = folder + "/quads_1000_2000_v2.bin";
    write_file(path, data, size);
    catalogue.quads[vesquin::legacy_quad_class] = vesquin::QuadIndex{};  // the defaults, as opening sets them
    try {
        vesquin::open_quad_file(catalogue.quads[vesquin::legacy_quad_class], path);
    } catch (const std::runtime_error&) {
        return 0;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const vesquin::QuadCode codes[] = {{{0.25, 0.1, 0.5, -0.2}}, {{0.0, -0.5, 0.0, -0.5}}, {{0.99, 0.49, 0.99, 0.49}},
                                       {{0.5, 0.0, 0.5, 0.0}},   {{-3.0, 7.0, 1e300, -1e300}}, {{nan, 0.0, 0.5, 0.0}}};
    const double tolerances[] = {0.0036, 0.05, 4.0};
    std::vector<std::array<std::uint32_t, 4>> out;
    for (const vesquin::QuadCode& code : codes)
        for (double t : tolerances) {
            try {
                catalogue.find_quads(vesquin::legacy_quad_class, code, t, out);
            } catch (const std::runtime_error&) {
                // A corrupt directory, record or star table: reported, as it must be.
            }
            for (const auto& quad : out)
                for (std::uint32_t star : quad)
                    if (star >= catalogue.star_count) std::abort();  // a lookup let a bad star through
        }
    return 0;
}
