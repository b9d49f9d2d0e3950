#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "catalogue/catalogue.h"
#include "tests/support/catalogue_fixture.h"
#include "tools/render/fits_writer.h"
#include "tests/support/sky_distance.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

using test::separation_deg;

struct RandomSky {
    test::TempDir dir;
    std::vector<test::TestStar> stars;
    Catalogue catalogue;
    explicit RandomSky(double epoch) {
        std::mt19937_64 rng(42);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (int i = 0; i < 30000; ++i) {
            test::TestStar s;
            s.ra_deg = 360.0 * u(rng);
            if (s.ra_deg >= 360.0) s.ra_deg = 0.0;
            s.dec_deg = std::asin(2.0 * u(rng) - 1.0) * 180.0 / M_PI;
            s.pm_ra = static_cast<int>(u(rng) * 2000) - 1000;
            s.pm_dec = static_cast<int>(u(rng) * 2000) - 1000;
            s.mag = static_cast<std::uint16_t>(u(rng) * 40);  // many equal keys
            stars.push_back(s);
        }
        render::write_bytes(dir.file("stars.bin"), test::stars_bin_bytes(stars, 2000.0));
        catalogue = open_catalogue(dir.path, epoch);
    }
    // Every star within radius of the centre at the observation epoch, in (mag, number) order.
    std::vector<std::uint32_t> brute_force(double ra0, double dec0, double radius_deg) const {
        std::vector<std::pair<std::uint16_t, std::uint32_t>> keyed;
        for (std::uint32_t k = 0; k < catalogue.star_count; ++k) {
            const SkyPosition p = catalogue.star_position(k);
            if (radius_deg >= 180.0 || separation_deg(p.ra_deg, p.dec_deg, ra0, dec0) <= radius_deg)
                keyed.push_back({catalogue.mag(k), k});
        }
        std::sort(keyed.begin(), keyed.end());
        std::vector<std::uint32_t> out;
        for (const auto& [m, k] : keyed) out.push_back(k);
        return out;
    }
};

TEST(ConeQuery, MatchesBruteForceAcrossPolesWrapAndLargeCones) {
    RandomSky sky(2030.0);  // 30 years of up to 1.4"/yr move stars across tile edges
    struct Case {
        const char* name;
        double ra, dec, radius_deg;
    };
    const Case cases[] = {
        {"ordinary", 100.0, 30.0, 2.0},
        {"wraps through ra 0", 0.5, 10.0, 2.0},
        {"wraps at ra 359.9", 359.9, -20.0, 3.0},
        {"ra given as -0.5", -0.5, 0.0, 2.0},
        {"ra given as 720.5", 720.5, 0.0, 2.0},
        {"around the north pole", 200.0, 89.5, 1.5},
        {"at the north pole", 0.0, 90.0, 3.0},
        {"at the south pole", 123.0, -90.0, 4.0},
        {"wide", 45.0, -45.0, 60.0},
        {"wider than a band's half-width", 10.0, 70.0, 25.0},
        {"tiny", 77.0, 5.0, 0.001},
        {"whole sky", 10.0, 10.0, 180.0},
        {"more than the whole sky", 10.0, 10.0, 200.0},
    };
    for (const Case& c : cases) {
        const auto got = sky.catalogue.cone_query(c.ra, c.dec, c.radius_deg * 3600.0);
        const auto want = sky.brute_force(c.ra, c.dec, c.radius_deg);
        EXPECT_EQ(got, want) << c.name << ": got " << got.size() << " stars, want " << want.size();
    }
    EXPECT_EQ(sky.catalogue.cone_query(0, 0, 180.0 * 3600).size(), sky.stars.size());
}

TEST(ConeQuery, NonFiniteOrNegativeArgumentsFindNothing) {
    RandomSky sky(2000.0);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (auto [ra, dec, r] : {std::array<double, 3>{nan, 0, 3600}, {0, nan, 3600}, {0, 0, nan}, {inf, 0, 3600},
                              {0, -inf, 3600}, {0, 0, inf}, {0, 0, -1}})
        EXPECT_TRUE(sky.catalogue.cone_query(ra, dec, r).empty()) << ra << " " << dec << " " << r;
    // A huge but finite right ascension is the same direction reduced modulo 360.
    const double reduced = std::fmod(1e300, 360.0);
    EXPECT_EQ(sky.catalogue.cone_query(1e300, 0, 36000), sky.brute_force(reduced, 0, 10.0));
    Catalogue unopened;
    EXPECT_TRUE(unopened.cone_query(0, 0, 3600).empty());
}

TEST(ConeQuery, ProperMotionBringsAStarInAndEqualKeysOrderByNumber) {
    test::TempDir dir;
    // Star 0 sits 40" north of the cone edge at 2000 and moves 2"/yr south: inside by 2030.
    const double edge = 100.0 / 3600.0;
    const std::vector<test::TestStar> stars = {{50.0, 10.0 + edge + 40.0 / 3600, 0, -2000, 9},
                                               {50.0, 10.0, 0, 0, 9},
                                               {50.01, 10.0, 0, 0, 3}};
    std::vector<std::uint32_t> number;
    ASSERT_TRUE(render::write_bytes(dir.file("stars.bin"), test::stars_bin_bytes(stars, 2000.0, &number)));
    const Catalogue then = open_catalogue(dir.path, 2000.0);
    EXPECT_EQ(then.cone_query(50.0, 10.0, 100.0), (std::vector<std::uint32_t>{number[2], number[1]}));
    const Catalogue later = open_catalogue(dir.path, 2030.0);
    std::vector<std::uint32_t> same_mag = {std::min(number[0], number[1]), std::max(number[0], number[1])};
    EXPECT_EQ(later.cone_query(50.0, 10.0, 100.0),
              (std::vector<std::uint32_t>{number[2], same_mag[0], same_mag[1]}));
}

}  // namespace
}  // namespace vesquin
