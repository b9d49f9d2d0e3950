#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "catalogue/catalogue.h"
#include "catalogue/local_index.h"
#include "tests/support/catalogue_fixture.h"
#include "tools/render/fits_writer.h"
#include "tests/support/sky_distance.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

using test::separation_deg;

std::uint16_t key_of(double mag) { return static_cast<std::uint16_t>(std::lround((mag + 5.0) * 1000.0)); }

// A random sky of 10000 stars within 15 degrees of (140, 25), built by the real tool once
// (with the further builder arguments).
struct BuiltSky {
    test::TempDir dir;
    std::vector<test::CsvStar> stars;
    int exit_code = -1;
    std::string errors;
    explicit BuiltSky(const std::vector<std::string>& builder_args = {}) {
        try {
            stars = test::build_random_catalogue(VESQUIN_CATALOGUE_EXE, dir.file("cat"), 2024, 10000, 140.0, 25.0, 15.0,
                                                 builder_args);
            exit_code = 0;
        } catch (const std::runtime_error& e) {
            errors = e.what();
        }
    }
};

const BuiltSky& built_sky() {
    static const BuiltSky sky;
    return sky;
}

// The same sky with its quads made at the positions of 2050 (proper motions of up to 200
// mas/yr move the stars up to 10" from those of 2000).
const BuiltSky& built_sky_2050() {
    static const BuiltSky sky({"--quad-epoch", "2050"});
    return sky;
}

// The CSV star a catalogue star came from, by position at the catalogue epoch.
const test::CsvStar* source_of(const std::vector<test::CsvStar>& stars, const SkyPosition& p) {
    for (const test::CsvStar& s : stars)
        if (separation_deg(s.ra_deg, s.dec_deg, p.ra_deg, p.dec_deg) < 1e-6) return &s;
    return nullptr;
}

TEST(CatalogueRoundTrip, ConeQueryReturnsExactlyTheCsvStarsInsideInKeyOrder) {
    const BuiltSky& sky = built_sky();
    ASSERT_EQ(sky.exit_code, 0) << sky.errors;
    const Catalogue c = open_catalogue(sky.dir.file("cat"), 2000.0);
    ASSERT_EQ(c.star_count, sky.stars.size());
    for (auto [ra, dec, radius] : {std::array<double, 3>{140, 25, 2}, {135, 30, 5}, {150.5, 18, 1}}) {
        const auto got = c.cone_query(ra, dec, radius * 3600);
        std::size_t inside = 0;
        for (const test::CsvStar& s : sky.stars) inside += separation_deg(s.ra_deg, s.dec_deg, ra, dec) <= radius;
        ASSERT_EQ(got.size(), inside) << "cone at " << ra << ", " << dec;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const test::CsvStar* s = source_of(sky.stars, c.star_position(got[i]));
            ASSERT_NE(s, nullptr) << "star " << got[i];
            EXPECT_LE(separation_deg(s->ra_deg, s->dec_deg, ra, dec), radius);
            EXPECT_EQ(c.mag(got[i]), key_of(s->mag));
            if (i > 0) {
                const bool ordered = c.mag(got[i - 1]) < c.mag(got[i]) ||
                                     (c.mag(got[i - 1]) == c.mag(got[i]) && got[i - 1] < got[i]);
                EXPECT_TRUE(ordered) << "position " << i;
            }
        }
    }
}

TEST(CatalogueRoundTrip, ProperMotionMovesStarsBetweenEpochs) {
    const BuiltSky& sky = built_sky();
    ASSERT_EQ(sky.exit_code, 0) << sky.errors;
    const Catalogue then = open_catalogue(sky.dir.file("cat"), 2000.0);
    const Catalogue later = open_catalogue(sky.dir.file("cat"), 2050.0);
    double worst_arcsec = 0.0;
    for (std::uint32_t k = 0; k < then.star_count; k += 13) {
        const test::CsvStar* s = source_of(sky.stars, then.star_position(k));
        ASSERT_NE(s, nullptr);
        const SkyPosition p = later.star_position(k);
        const double dec = s->dec_deg + s->pm_dec * 50 / 3.6e6;
        const double ra = s->ra_deg + s->pm_ra * 50 / 3.6e6 / std::cos(dec * M_PI / 180.0);
        worst_arcsec = std::max(worst_arcsec, separation_deg(ra, dec, p.ra_deg, p.dec_deg) * 3600.0);
    }
    EXPECT_LT(worst_arcsec, 0.001) << "worst position error after 50 years, arcsec";
}

// The local quads of class 1000-2000 around (140, 25) at the epoch, looked up in the file.
void expect_local_quads_in_file(const BuiltSky& sky, double epoch, const char* name) {
    Catalogue c = open_catalogue(sky.dir.file("cat"), epoch);
    ASSERT_TRUE(c.has_quad_file(legacy_quad_class));
    const double cell = c.quads[legacy_quad_class].cell_size;
    const SkyHint hint{140.0, 25.0, 3.0};
    const double extent = 1800.0;
    ASSERT_GT(build_local_index(c, hint, extent, legacy_quad_class), 0u);
    const auto local_quads = c.quads[legacy_quad_class].local_quads;
    const auto local_codes = c.quads[legacy_quad_class].local_codes;
    c.quads[legacy_quad_class].use_local_index = false;  // look up in the file from here on

    // Quads near the edge of the local cone may differ (neighbours outside it are missing);
    // those within the hinted area less one pair radius are exact.
    const double inner_deg = (hint.radius_deg * 3600 + extent - 1100 - 100) / 3600;
    const double half_step = cell / 1024.0, last_half_step = 0.5 / 8191.0;
    const double tolerance = std::sqrt(3 * half_step * half_step + last_half_step * last_half_step) * 1.0001;
    std::size_t checked = 0, missing = 0;
    double worst[4] = {0, 0, 0, 0};
    std::vector<std::array<std::uint32_t, 4>> found;
    for (std::size_t r = 0; r < local_quads.size(); ++r) {
        bool inner = true;
        for (std::uint32_t k : local_quads[r]) {
            const SkyPosition p = c.star_position(k);
            inner = inner && separation_deg(p.ra_deg, p.dec_deg, hint.ra_deg, hint.dec_deg) <= inner_deg;
        }
        if (!inner) continue;
        ++checked;
        const auto& code = local_codes[r];
        c.find_quads(legacy_quad_class, QuadCode{{code[0], code[1] - 0.5, code[2], code[3] - 0.5}}, tolerance, found);
        if (std::find(found.begin(), found.end(), local_quads[r]) == found.end()) ++missing;
        for (int i = 0; i < 3; ++i) {  // residual to the nearest quantisation step
            const double v = code[i] / cell * 512.0 - 0.5;
            worst[i] = std::max(worst[i], std::fabs(v - std::nearbyint(v)) * cell / 512.0);
        }
        worst[3] = std::max(worst[3], std::fabs(code[3] * 8191.0 - std::nearbyint(code[3] * 8191.0)) / 8191.0);
    }
    EXPECT_GT(checked, 500u) << name;
    EXPECT_EQ(missing, 0u) << name << ": of " << checked << " local quads";
    for (int i = 0; i < 3; ++i) EXPECT_LE(worst[i], half_step * 1.0001) << name << ", component " << i;
    EXPECT_LE(worst[3], last_half_step * 1.0001) << name;
}

// A local index built at the observation epoch holds the quads the builder files at that
// epoch: at the catalogue epoch, and 50 years later from a build with --quad-epoch.
TEST(CatalogueRoundTrip, LocalIndexQuadsAreFoundInTheFile) {
    struct Case {
        const char* name;
        const BuiltSky& sky;
        double epoch;
    };
    for (const Case& k : {Case{"epoch 2000", built_sky(), 2000.0}, Case{"epoch 2050", built_sky_2050(), 2050.0}}) {
        ASSERT_EQ(k.sky.exit_code, 0) << k.sky.errors;
        expect_local_quads_in_file(k.sky, k.epoch, k.name);
    }
}

}  // namespace
}  // namespace vesquin
