// Test fixture: catalogue files written byte by byte from explicit stars and quads (for
// readers and hostile inputs), and random-sky catalogues made by the real builder tool.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vesquin::test {

// A star as the test means it: degrees at the catalogue epoch, mas/yr, magnitude key.
struct TestStar {
    double ra_deg = 0.0;
    double dec_deg = 0.0;
    int pm_ra = 0;
    int pm_dec = 0;
    std::uint16_t mag = 0;
};

// stars.bin bytes (format 1) for the stars, grouped by tile in their given order.
// `number_of[i]` receives the star number of input star i.
std::string stars_bin_bytes(const std::vector<TestStar>& stars, double epoch,
                            std::vector<std::uint32_t>* number_of = nullptr);

// The tile of a position by the stars.bin tiling, computed independently of the reader.
int test_tile_of(double ra_deg, double dec_deg);

// One quad record's fields, each written masked to its width.
struct TestQuad {
    std::array<std::uint32_t, 4> star{};  // star-table indices
    std::array<std::uint32_t, 3> fraction{};
    std::uint32_t last = 0;
};

// A quad file; `directory` has E^3 + 1 entries (filled from `bucket_of` when empty).
struct TestQuadFile {
    std::uint32_t grid_size = 2;
    double cell_size = 0.5;
    std::vector<std::uint32_t> star_table;
    std::vector<TestQuad> quads;
    std::vector<std::uint32_t> bucket_of;  // bucket of each quad (ascending)
    std::vector<std::uint32_t> directory;
};

// The 16 bytes of one quad record (bit layout written out independently of the reader).
std::string quad_record_bytes(const TestQuad& quad);

// Quad file bytes (format 2).
std::string quad_file_bytes(const TestQuadFile& file);

// Writes a random sky as CSV text: `count` stars uniform on the sphere (or within
// `radius_deg` of (ra, dec) when radius_deg < 180), header "ra,dec,pmra,pmdec,mag",
// magnitudes 2-12 in steps of 0.01, proper motions up to +-200 mas/yr. Returns the stars
// as written (rounded as in the text); the same seed gives the same file.
struct CsvStar {
    double ra_deg, dec_deg, pm_ra, pm_dec, mag;
};
std::vector<CsvStar> write_random_sky_csv(const std::string& path, std::uint32_t seed, int count,
                                          double ra_deg = 0.0, double dec_deg = 0.0, double radius_deg = 180.0);

// Runs the builder executable with the given arguments (each quoted for the shell), with
// standard error captured in *error_text when given. Returns its exit code (-1 when it
// could not be run).
int run_catalogue_builder(const std::string& exe, const std::vector<std::string>& args,
                          std::string* error_text = nullptr, std::string* output_text = nullptr);

// Writes a random sky (as write_random_sky_csv) to `folder`/sky.csv and builds the
// catalogue into `folder` with the builder executable (VESQUIN_CATALOGUE_EXE in tests),
// over the same region, with the further builder arguments. Returns the stars; throws
// std::runtime_error with the builder's messages when it fails.
std::vector<CsvStar> build_random_catalogue(const std::string& exe, const std::string& folder, std::uint32_t seed,
                                            int count, double ra_deg = 0.0, double dec_deg = 0.0,
                                            double radius_deg = 180.0,
                                            const std::vector<std::string>& builder_args = {});

}  // namespace vesquin::test
