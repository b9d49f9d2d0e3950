/*
 * Compares Catalogue::cone_query and brightest_in_cone with a brute-force scan of every star's
 * position at the observation epoch. RandomSky writes a seeded random stars.bin, opens it at a
 * chosen epoch and keeps the input stars; brute_force gives the expected numbers in (mag, number)
 * order. The cases cover right-ascension wrap, the poles, cones of the whole sky or more, and
 * non-finite arguments. They also cover proper motion carrying a star into a cone, and the
 * per-tile order notes in tile_order that brightest_in_cone fills as it runs, including from two
 * threads sharing one catalogue.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

#include "catalogue/catalogue.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/fits_writer.h"
#include "tests/support/sky_distance.h"

namespace vesquin {
namespace {

using test::separation_deg;

struct RandomSky {
    test::TempDir dir;
    std::vector<test::TestStar> stars;
    Catalogue catalogue;
    // With `by_mag`, the stars are written brightest first, so that every tile holds its
    // records by magnitude key as the catalogue builder stores them; otherwise in random order.
    explicit RandomSky(double epoch, bool by_mag = false, int count = 30000) {
        // Fixed seed: two skies built with the same arguments are identical, which the threads
        // test relies on.
        std::mt19937_64 rng(42);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (int i = 0; i < count; ++i) {
            test::TestStar s;
            s.ra_deg = 360.0 * u(rng);
            // 360 * u can round up to exactly 360.0 for u just below 1; folding it to 0 keeps
            // every right ascension in [0, 360).
            if (s.ra_deg >= 360.0) s.ra_deg = 0.0;
            // Taking asin of a uniform value in [-1, 1] spreads stars evenly over the sphere's
            // area: u = 0.5 gives dec 0, u = 1 gives dec 90.
            s.dec_deg = std::asin(2.0 * u(rng) - 1.0) * 180.0 / M_PI;
            // Whole values in [-1000, 999] per axis. The proper-motion test treats -2000 as 2"/yr,
            // so each axis moves at most 1"/yr and the total stays under about 1.4"/yr.
            s.pm_ra = static_cast<int>(u(rng) * 2000) - 1000;
            s.pm_dec = static_cast<int>(u(rng) * 2000) - 1000;
            // Keys 0..39 over 30000 stars give about 750 stars per key, so ordering ties by number
            // is exercised everywhere.
            s.mag = static_cast<std::uint16_t>(u(rng) * 40);  // many equal keys
            stars.push_back(s);
        }
        if (by_mag)
            std::stable_sort(stars.begin(), stars.end(),
                             [](const test::TestStar& a, const test::TestStar& b) { return a.mag < b.mag; });
        test::write_bytes(dir.file("stars.bin"), test::stars_bin_bytes(stars, 2000.0));
        catalogue = open_catalogue(dir.path, epoch);
    }
    // Every star within radius of the centre at the observation epoch, in (mag, number) order.
    std::vector<std::uint32_t> brute_force(double ra0, double dec0, double radius_deg) const {
        std::vector<std::pair<std::uint16_t, std::uint32_t>> keyed;
        for (std::uint32_t k = 0; k < catalogue.star_count; ++k) {
            const SkyPosition p = catalogue.star_position(k);
            // Radii of 180 degrees or more take every star without a separation test, so rounding
            // near the antipode cannot drop one.
            if (radius_deg >= 180.0 || separation_deg(p.ra_deg, p.dec_deg, ra0, dec0) <= radius_deg)
                keyed.push_back({catalogue.mag(k), k});
        }
        // Pairs sort by key, then by number, which is the order cone_query returns.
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
        // cone_query takes its radius in arcseconds.
        const auto got = sky.catalogue.cone_query(c.ra, c.dec, c.radius_deg * 3600.0);
        const auto want = sky.brute_force(c.ra, c.dec, c.radius_deg);
        EXPECT_EQ(got, want) << c.name << ": got " << got.size() << " stars, want " << want.size();
    }
    EXPECT_EQ(sky.catalogue.cone_query(0, 0, 180.0 * 3600).size(), sky.stars.size());
}

TEST(ConeQuery, NonFiniteOrNegativeArgumentsFindNothing) {
    RandomSky sky(2000.0);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Each triple puts one NaN, one infinity or a negative radius into otherwise ordinary
    // arguments; every one must give an empty list.
    for (auto [ra, dec, r] : {std::array<double, 3>{nan, 0, 3600}, {0, nan, 3600}, {0, 0, nan}, {inf, 0, 3600},
                              {0, -inf, 3600}, {0, 0, inf}, {0, 0, -1}})
        EXPECT_TRUE(sky.catalogue.cone_query(ra, dec, r).empty()) << ra << " " << dec << " " << r;
    // A huge but finite right ascension is the same direction reduced modulo 360.
    const double reduced = std::fmod(1e300, 360.0);
    // 36000 arcseconds is the 10-degree radius passed to brute_force.
    EXPECT_EQ(sky.catalogue.cone_query(1e300, 0, 36000), sky.brute_force(reduced, 0, 10.0));
    // A default-constructed Catalogue has no stars; the query returns empty instead of failing.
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
    // The writer reports each input star's catalogue number through number, so expectations name
    // stars by number rather than by input position.
    ASSERT_TRUE(test::write_bytes(dir.file("stars.bin"), test::stars_bin_bytes(stars, 2000.0, &number)));
    const Catalogue then = open_catalogue(dir.path, 2000.0);
    // At 2000 star 0 is outside. Star 2, about 35" east (0.01 deg times cos 10 deg), has the
    // brighter key 3 and leads star 1 with key 9.
    EXPECT_EQ(then.cone_query(50.0, 10.0, 100.0), (std::vector<std::uint32_t>{number[2], number[1]}));
    const Catalogue later = open_catalogue(dir.path, 2030.0);
    // At 2030 stars 0 and 1 share key 9, so they follow star 2 in ascending number order,
    // whichever of them the writer gave the smaller number.
    std::vector<std::uint32_t> same_mag = {std::min(number[0], number[1]), std::max(number[0], number[1])};
    EXPECT_EQ(later.cone_query(50.0, 10.0, 100.0),
              (std::vector<std::uint32_t>{number[2], same_mag[0], same_mag[1]}));
}

// Tiles whose order brightest_in_cone has noted as by magnitude key (1) or another (2).
std::array<int, 3> noted_orders(const Catalogue& c) {
    // count is indexed by each tile's noted order; index 0 counts tiles no query has noted yet.
    // Each entry is atomic and read with load().
    std::array<int, 3> count{};
    for (const auto& order : *c.tile_order) ++count[order.load()];
    return count;
}

TEST(BrightestInCone, IsTheConeQuerysLeadingPartOnRandomCones) {
    // Ordered tiles are merged, the others scanned whole; a sky in random order holds both
    // kinds (a tile of one star, or one that happens to be sorted, counts as ordered). About
    // three stars per tile, so that merges stop inside tiles.
    for (const bool by_mag : {true, false}) {
        RandomSky sky(2030.0, by_mag, 120000);  // proper motions carry stars across tile edges
        const Catalogue& c = sky.catalogue;
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        struct Cone {
            double ra, dec, radius_deg;
        };
        std::vector<Cone> cones = {{0.0, 90.0, 3.0},    {123.0, -90.0, 4.0},  {200.0, 89.5, 1.5},
                                   {0.5, 10.0, 2.0},    {359.9, -20.0, 3.0},  {-0.5, 0.0, 2.0},
                                   {720.5, 0.0, 2.0},   {45.0, -45.0, 60.0},  {10.0, 70.0, 25.0},
                                   {77.0, 5.0, 0.001},  {10.0, 10.0, 180.0},  {10.0, 10.0, 200.0},
                                   {1e300, 0.0, 10.0}};
        // Centres on tile corners: a band's lower edge and a tile's first right ascension.
        for (int b : {0, 1, 45, 89, 90, 134, 178, 179}) {
            // n is 360 times the cosine of the band's middle latitude, rounded, at least 1: band 0
            // gives rint(3.14) = 3, band 89 gives 360. The centre sits at dec b - 90 and right
            // ascension 360 * (b % n) / n, with a radius of 1 to 7 degrees.
            const int n = std::max(1, static_cast<int>(std::rint(360.0 * std::cos((b - 89.5) * M_PI / 180.0))));
            cones.push_back({360.0 * (b % n) / n, b - 90.0, 1.0 + b % 7});
        }
        for (int i = 0; i < 100; ++i)
            cones.push_back({360.0 * u(rng), std::asin(2.0 * u(rng) - 1.0) * 180.0 / M_PI, 30.0 * std::pow(u(rng), 2)});
        std::size_t compared = 0;
        for (const Cone& cone : cones) {
            const std::vector<std::uint32_t> all = c.cone_query(cone.ra, cone.dec, cone.radius_deg * 3600.0);
            // n covers zero, one, a partial count, the exact size and one past it.
            // brightest_in_cone must return the first min(n, size) stars of the full query.
            for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{17}, std::size_t{3000}, all.size(),
                                        all.size() + 1}) {
                const std::vector<std::uint32_t> want(all.begin(), all.begin() + std::min(n, all.size()));
                // ASSERT stops at the first mismatch, so a single differing cone does not repeat
                // across every later n and cone.
                ASSERT_EQ(c.brightest_in_cone(cone.ra, cone.dec, cone.radius_deg * 3600.0, n), want)
                    << (by_mag ? "ordered" : "random") << " sky, cone at " << cone.ra << " " << cone.dec
                    << " radius " << cone.radius_deg << " deg, first " << n << " of " << all.size();
                compared += want.size();
            }
        }
        // Guards against the cones finding too few stars for the comparison to mean anything.
        EXPECT_GT(compared, 100000u);
        // Both paths ran: the merge over ordered tiles, and the whole-tile scan of the others.
        const std::array<int, 3> noted = noted_orders(c);
        // Index 1 counts tiles noted as ordered by magnitude key, index 2 those noted otherwise.
        EXPECT_GT(noted[1], 1000);
        // A sky written brightest first holds no tile in another order; the random sky must hold
        // many of both kinds.
        if (by_mag)
            EXPECT_EQ(noted[2], 0);
        else
            EXPECT_GT(noted[2], 1000);
    }
}

TEST(BrightestInCone, NothingForArgumentsThatHoldNoStar) {
    RandomSky sky(2000.0, true);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (auto [ra, dec, r] : {std::array<double, 3>{nan, 0, 3600}, {0, nan, 3600}, {0, 0, nan}, {inf, 0, 3600},
                              {0, -inf, 3600}, {0, 0, inf}, {0, 0, -1}})
        EXPECT_TRUE(sky.catalogue.brightest_in_cone(ra, dec, r, 3000).empty()) << ra << " " << dec << " " << r;
    Catalogue unopened;
    EXPECT_TRUE(unopened.brightest_in_cone(0, 0, 3600, 3000).empty());
}

TEST(BrightestInCone, ThreadsLearningTheTileOrdersTogetherFindTheSameStars) {
    // Two skies from the same seed. reference learns its tile orders in one thread; shared learns
    // them while two threads query it at once.
    RandomSky reference(2030.0, false);
    RandomSky shared(2030.0, false);
    std::vector<std::array<double, 3>> cones;
    for (int i = 0; i < 60; ++i) cones.push_back({6.0 * i, -80.0 + 2.7 * i, 5.0 + i % 20});
    std::vector<std::vector<std::uint32_t>> want;
    for (const auto& [ra, dec, r] : cones) want.push_back(reference.catalogue.brightest_in_cone(ra, dec, r * 3600, 500));
    std::vector<std::vector<std::uint32_t>> got[2];
    std::vector<std::thread> threads;
    // Each thread writes only its own vector in got; the catalogue, with its tile_order notes, is
    // the only state they share.
    for (auto& out : got)
        threads.emplace_back([&] {
            for (const auto& [ra, dec, r] : cones) out.push_back(shared.catalogue.brightest_in_cone(ra, dec, r * 3600, 500));
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(got[0], want);
    EXPECT_EQ(got[1], want);
}

}  // namespace
}  // namespace vesquin
