/*
 * Tests the quad pipeline from stars to a searchable local index. thin_stars drops stars with five
 * or more brighter neighbours within the thinning radius. make_quad_sky and make_quads form one
 * quad for each star pair whose separation lies in the class band, taking the two lowest-key stars
 * inside the circle drawn on the pair. build_local_index and update_local_index store quads built
 * from a cone of the catalogue in bucketed arrays on the class's QuadIndex, which find_quads then
 * searches. reference_quads repeats the quad rules over all pairs to check the grid search.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "catalogue/local_index.h"
#include "catalogue/quad_builder.h"
#include "catalogue/quad_file.h"
#include "catalogue/stars_file.h"
#include "base/parallel.h"
#include "tests/support/catalogue_fixture.h"
#include "tools/render/fits_writer.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

// Stars on the equator near ra 10, offsets in arcseconds; numbers follow the list.
std::vector<QuadStar> stars_at(const std::vector<std::array<double, 3>>& ra_dec_mag) {
    // Each entry is (ra offset, dec offset, key) from ra 10, dec 0; on the equator an arcsecond of
    // right ascension is an arcsecond on the sky. Numbers are assigned in input order, then a
    // stable sort by key leaves equal keys in input order.
    std::vector<QuadStar> out;
    for (const auto& s : ra_dec_mag)
        out.push_back({sky_unit_vector(10.0 + s[0] / 3600.0, s[1] / 3600.0), static_cast<std::uint16_t>(s[2]),
                       static_cast<std::uint32_t>(out.size())});
    std::stable_sort(out.begin(), out.end(), [](const QuadStar& a, const QuadStar& b) { return a.mag < b.mag; });
    return out;
}

TEST(Thinning, KeepsStarsWithFewerThanFiveBrighterNeighbours) {
    // Six stars within 500" with distinct keys: the sixth has five brighter neighbours.
    std::vector<std::array<double, 3>> six;
    // Keys 10..15 at 80" spacing span 400", inside the 564.19" radius. The star with key 15
    // therefore has five brighter neighbours and is dropped.
    for (int i = 0; i < 6; ++i) six.push_back({80.0 * i, 0.0, 10.0 + i});
    const auto kept = thin_stars(stars_at(six));
    ASSERT_EQ(kept.size(), 5u);
    for (const QuadStar& s : kept) EXPECT_NE(s.mag, 15);
    // Ten stars of equal key close together are all kept.
    std::vector<std::array<double, 3>> ten;
    // Equal keys are not brighter, so no star here counts any neighbour.
    for (int i = 0; i < 10; ++i) ten.push_back({50.0 * i, 0.0, 7.0});
    EXPECT_EQ(thin_stars(stars_at(ten)).size(), 10u);
    // Beyond the thinning radius (564.19") brighter stars do not count.
    std::vector<std::array<double, 3>> spread = {{0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}, {-560, 0, 5}, {10, 0, 6}};
    EXPECT_EQ(thin_stars(stars_at(spread)).size(), 6u);
}

TEST(QuadBuilder, PairSeparationLimitsAndCandidateChoice) {
    struct Case {
        const char* name;
        double separation;
        std::vector<std::array<double, 3>> inner;  // offsets from the pair's first star
        std::size_t quads;
    };
    const std::vector<std::array<double, 3>> two = {{400, 50, 5}, {600, -80, 6}};
    // The cases bound the pair separation: 910" and 2199" make a quad, 909" and 2201" make none.
    // The extra stars lie inside the circle on the pair; for 910" the centre is at 455" with
    // radius 455", and (400, 50) is 74" from it.
    const Case cases[] = {
        {"2199 apart", 2199, two, 1},
        {"910 apart", 910, {{400, 50, 5}, {500, -80, 6}}, 1},
        {"2201 apart", 2201, two, 0},
        {"909 apart", 909, {{400, 50, 5}, {500, -80, 6}}, 0},
        {"one star inside", 2000, {{1000, 10, 5}}, 0},
    };
    for (const Case& c : cases) {
        // The pair's stars have keys 1 and 2, so they come first after sorting.
        std::vector<std::array<double, 3>> all = {{0, 0, 1}, {c.separation, 0, 2}};
        all.insert(all.end(), c.inner.begin(), c.inner.end());
        const QuadSky sky = make_quad_sky(thin_stars(stars_at(all)));
        // make_quads takes a range of positions in sky.kept; 0 to size covers every pair.
        EXPECT_EQ(make_quads(sky, 0, sky.kept.size()).size(), c.quads) << c.name;
    }
    // Three stars inside: the one of largest key (number 4) is left out.
    const QuadSky sky = make_quad_sky(thin_stars(stars_at({{0, 0, 1}, {2000, 0, 2}, {700, 30, 7}, {900, -40, 5},
                                                           {1100, 20, 9}})));
    int spanned_by_0_and_1 = 0;
    for (const BuiltQuad& q : make_quads(sky, 0, sky.kept.size())) {
        std::array<std::uint32_t, 4> sorted = q.stars;
        std::sort(sorted.begin(), sorted.end());
        if (sorted[0] != 0 || sorted[1] != 1) continue;  // other pairs make quads too
        ++spanned_by_0_and_1;
        EXPECT_EQ(sorted, (std::array<std::uint32_t, 4>{0, 1, 2, 3}));
    }
    EXPECT_EQ(spanned_by_0_and_1, 1);
}

// A slow reference of the quad rules over all pairs, to check the grid searches.
std::vector<BuiltQuad> reference_quads(const std::vector<QuadStar>& kept) {
    // near and far are the class's pair limits converted to chords of the unit sphere, the measure
    // that distance returns.
    const double near = chord_of_arcsec(class_min_pair_arcsec(legacy_quad_class)),
                 far = chord_of_arcsec(class_max_pair_arcsec(legacy_quad_class));
    std::vector<BuiltQuad> out;
    for (std::uint32_t a = 0; a < kept.size(); ++a)
        for (std::uint32_t b = a + 1; b < kept.size(); ++b) {
            const double d = distance(kept[a].p, kept[b].p);
            if (d > far || d < near) continue;
            // The normalized sum of the two unit vectors is the pair's midpoint on the sphere, the
            // centre of the circle whose diameter is the pair.
            Vec3 m{kept[a].p.x + kept[b].p.x, kept[a].p.y + kept[b].p.y, kept[a].p.z + kept[b].p.z};
            const double len = std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z);
            m = {m.x / len, m.y / len, m.z / len};
            // Shrinking the radius by one part in 10^9, together with the strict <, keeps stars on
            // the rim, or rounding onto it, out of the candidates.
            const double rho = 0.999999999 * distance(kept[a].p, m);
            std::vector<std::tuple<std::uint16_t, double, std::uint32_t>> cands;
            for (std::uint32_t c = 0; c < kept.size(); ++c)
                if (c != a && c != b && distance(kept[c].p, m) < rho)
                    cands.push_back({kept[c].mag, distance(kept[c].p, m), c});
            if (cands.size() < 2) continue;
            // Tuples sort by key, then by distance from the centre, then by index, so a tie in key
            // goes to the star nearer the midpoint.
            std::sort(cands.begin(), cands.end());
            const std::uint32_t ids[4] = {a, b, std::get<2>(cands[0]), std::get<2>(cands[1])};
            // Gnomonic projection onto the plane touching the sphere at m: the first axis points
            // east, the second north. Dividing by p·m scales each star by the inverse cosine of
            // its angle from m.
            const double o = std::hypot(m.x, m.y);
            Point2 plane[4];
            for (int i = 0; i < 4; ++i) {
                const Vec3& p = kept[ids[i]].p;
                const double pm = p.x * m.x + p.y * m.y + p.z * m.z;
                plane[i] = {(-p.x * m.y / o + p.y * m.x / o) / pm,
                            (-p.x * m.x * m.z / o - p.y * m.y * m.z / o + p.z * o) / pm};
            }
            std::array<std::uint32_t, 4> canonical{};
            // quad_code labels the inputs 0..3 and reports in canonical which input takes each
            // place.
            const QuadCode code = quad_code(plane, {0, 1, 2, 3}, canonical);
            BuiltQuad q;
            for (int i = 0; i < 4; ++i) q.stars[i] = kept[ids[canonical[i]]].number;
            // Components 1 and 3 are stored with 0.5 added; queries subtract it again, as the
            // find_quads call below does.
            q.code = {code.c[0], code.c[1] + 0.5, code.c[2], code.c[3] + 0.5};
            out.push_back(q);
        }
    return out;
}

// Random stars in a 3-degree cap, sorted by (mag, number).
std::vector<QuadStar> random_cap(std::uint32_t seed, int count) {
    // Centre ra 120, dec 40. The right-ascension spread is divided by cos(0.7) ≈ 0.765 (0.7 rad is
    // about 40 deg), so about 3.9 degrees of right ascension gives 3 degrees on the sky.
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<QuadStar> stars;
    for (int i = 0; i < count; ++i)
        stars.push_back({sky_unit_vector(120.0 + 3.0 * (u(rng) - 0.5) / std::cos(0.7), 40.0 + 3.0 * (u(rng) - 0.5)),
                         static_cast<std::uint16_t>(u(rng) * 200), static_cast<std::uint32_t>(i)});
    // (mag, number) order; number breaks ties among the 200 keys.
    std::sort(stars.begin(), stars.end(), [](const QuadStar& a, const QuadStar& b) {
        return a.mag != b.mag ? a.mag < b.mag : a.number < b.number;
    });
    return stars;
}

TEST(QuadBuilder, GridSearchMatchesAllPairsReferenceForAnyThreadCount) {
    const std::vector<QuadStar> kept = thin_stars(random_cap(7, 900));
    const std::vector<BuiltQuad> want = reference_quads(kept);
    // Enough quads that a difference in the grid search would show.
    ASSERT_GT(want.size(), 500u);
    for (int threads : {1, 3}) {
        // The result must not depend on the thread count; the count is set back to 0 after the
        // loop so later tests do not keep 3.
        set_thread_count(threads);
        const QuadSky sky = make_quad_sky(kept);
        const std::vector<BuiltQuad> got = make_quads(sky, 0, sky.kept.size());
        ASSERT_EQ(got.size(), want.size()) << threads << " threads";
        double worst = 0.0;  // the reference rounds the projection in another order
        for (std::size_t i = 0; i < got.size(); ++i) {
            // The grid search must give the reference's order, with pairs taken a before b in kept
            // order.
            EXPECT_EQ(got[i].stars, want[i].stars) << "quad " << i;
            for (int k = 0; k < 4; ++k) worst = std::max(worst, std::fabs(got[i].code[k] - want[i].code[k]));
        }
        EXPECT_LT(worst, 1e-9) << "worst code difference " << worst;
        // Pieces in sequence give the whole list.
        std::vector<BuiltQuad> pieces = make_quads(sky, 0, 100);
        const auto rest = make_quads(sky, 100, sky.kept.size());
        pieces.insert(pieces.end(), rest.begin(), rest.end());
        ASSERT_EQ(pieces.size(), got.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(pieces[i].stars, got[i].stars);
    }
    set_thread_count(0);
}

// Random stars in a 12 by 10 degree box around ra 200, dec -30, with ra proper motion in [-50, 49]
// and keys 0..7999, from seed 11.
struct CatalogueFolder {
    test::TempDir dir;
    std::vector<test::TestStar> stars;
    explicit CatalogueFolder(int count) {
        std::mt19937_64 rng(11);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (int i = 0; i < count; ++i)
            stars.push_back({200.0 + 12.0 * (u(rng) - 0.5), -30.0 + 10.0 * (u(rng) - 0.5),
                             static_cast<int>(u(rng) * 100) - 50, 0, static_cast<std::uint16_t>(u(rng) * 8000)});
        render::write_bytes(dir.file("stars.bin"), test::stars_bin_bytes(stars, 2000.0));
    }
};

TEST(LocalIndex, RecordsSitInTheirBucketsInBuildOrder) {
    CatalogueFolder folder(3000);
    Catalogue c = open_catalogue(folder.dir.path, 2000.0);
    const SkyHint hint{200.0, -30.0, 2.0};
    // Builds quads from stars around the hint with 1800 as the extent argument; the return is the
    // number of quads stored.
    const std::size_t n = build_local_index(c, hint, 1800.0, legacy_quad_class);
    ASSERT_GT(n, 1000u);
    const QuadIndex& q = c.quads[legacy_quad_class];
    EXPECT_TRUE(q.use_local_index);
    // There are 139 buckets per code axis over three axes, plus one final offset. Bucket m's
    // records span offsets[m] to offsets[m + 1], and the last offset equals the record count.
    ASSERT_EQ(q.local_bucket_offsets.size(), 139u * 139u * 139u + 1);
    EXPECT_EQ(q.local_bucket_offsets.back(), n);
    ASSERT_EQ(q.local_quads.size(), n);
    std::size_t misplaced = 0;
    for (std::uint64_t m = 0; m + 1 < q.local_bucket_offsets.size(); ++m) {
        ASSERT_LE(q.local_bucket_offsets[m], q.local_bucket_offsets[m + 1]);
        // Each record in bucket m must map back to m under code_bucket with the stored cell and
        // grid sizes.
        for (std::uint32_t r = q.local_bucket_offsets[m]; r < q.local_bucket_offsets[m + 1]; ++r)
            misplaced += code_bucket(q.local_codes[r], q.cell_size, q.grid_size) != m;
    }
    EXPECT_EQ(misplaced, 0u);
    // The same quads made directly, then stably sorted by bucket, give the stored order.
    std::vector<QuadStar> cone;
    // The cone reaches the hint radius plus the extent, the thinning radius and 180", enough to
    // rebuild the quads that build_local_index stored.
    for (std::uint32_t k : c.cone_query(200.0, -30.0, 2.0 * 3600 + 1800 + class_thinning_radius_arcsec(legacy_quad_class) + 180)) {
        // Records are 16 bytes each, starting at records_offset; the 64-bit product keeps large
        // star numbers from overflowing.
        const StarRecord rec = decode_star_record(c.stars_view + c.records_offset + 16 * std::uint64_t{k});
        double v[3];
        // Time offset 0: the catalogue was opened at 2000, its own epoch, so no proper motion is
        // applied.
        record_unit_vector(rec, 0.0, v);  // opened at the catalogue epoch
        cone.push_back({{v[0], v[1], v[2]}, rec.mag, k});
    }
    const QuadSky sky = make_quad_sky(thin_stars(uniformize_stars(cone, legacy_quad_class, default_stars_per_cell)));
    std::vector<BuiltQuad> made = make_quads(sky, 0, sky.kept.size());
    // A stable sort keeps build order inside each bucket, which is the order the stored arrays
    // must match.
    std::stable_sort(made.begin(), made.end(), [&](const BuiltQuad& a, const BuiltQuad& b) {
        return code_bucket(a.code, q.cell_size, q.grid_size) < code_bucket(b.code, q.cell_size, q.grid_size);
    });
    ASSERT_EQ(made.size(), n);
    for (std::size_t r = 0; r < n; ++r) {
        EXPECT_EQ(made[r].stars, q.local_quads[r]) << "record " << r;
        EXPECT_EQ(made[r].code, q.local_codes[r]) << "record " << r;
    }
    // Every stored quad is found by its own code, with the four stars it was stored with.
    std::vector<std::array<std::uint32_t, 4>> found;
    // Every 37th record keeps the search loop short.
    for (std::size_t r = 0; r < n; r += 37) {
        const auto& code = q.local_codes[r];
        // Subtracting 0.5 from components 1 and 3 undoes the stored offset; the 1e-9 tolerance
        // still lets the exact code match.
        c.find_quads(legacy_quad_class, QuadCode{{code[0], code[1] - 0.5, code[2], code[3] - 0.5}}, 1e-9, found);
        // Several quads can fall near one code, so the stored stars must be among those found, not
        // the only ones.
        EXPECT_NE(std::find(found.begin(), found.end(), q.local_quads[r]), found.end()) << "record " << r;
    }
}

TEST(LocalIndex, UpdateBuildsOnlyWhenTheAreaGrows) {
    CatalogueFolder folder(1500);
    Catalogue c = open_catalogue(folder.dir.path, 2000.0);
    // update_local_index builds only when the requested radius or extent exceeds what state
    // records as built, and reports each build through state.message.
    LocalIndexState state;
    std::vector<std::string> lines;
    state.message = [&](const std::string& line) { lines.push_back(line); };
    const SkyHint hint{200.0, -30.0, 1.0};
    update_local_index(c, state, hint, 1800.0, legacy_quad_class);  // use_local is off
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(c.quads[legacy_quad_class].use_local_index);
    state.use_local = true;
    update_local_index(c, state, hint, 1800.0, legacy_quad_class);
    // The second identical call is covered by the first build, so only one line appears.
    update_local_index(c, state, hint, 1800.0, legacy_quad_class);
    ASSERT_EQ(lines.size(), 1u);
    // rfind at 0 tests the line's prefix; each message ends with a newline.
    EXPECT_EQ(lines[0].rfind("Quads built from stars.bin within 1 deg of the hint: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].back(), '\n');
    EXPECT_EQ(state.built_radius[legacy_quad_class], 1.0);
    // Of these two calls only the larger extent builds, giving a second line.
    update_local_index(c, state, hint, 3600.0, legacy_quad_class);  // larger extent, same radius
    update_local_index(c, state, {200.0, -30.0, 0.5}, 600.0, legacy_quad_class);  // covered
    ASSERT_EQ(lines.size(), 2u);
    update_local_index(c, state, {200.0, -30.0, 200.0}, 600.0, legacy_quad_class);  // 200 is reported as given
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].rfind("Quads built from stars.bin within 200 deg of the hint: ", 0), 0u) << lines[2];
    // t_quads accumulates build time.
    EXPECT_GE(state.t_quads, 0.0);
    // A radius of 200 degrees takes the whole sky, as 180 does.
    Catalogue whole = open_catalogue(folder.dir.path, 2000.0);
    // Radii of 180 and 200 degrees both take the whole sky, so a fresh catalogue builds as many
    // quads as the 200-degree update did.
    EXPECT_EQ(build_local_index(whole, {0.0, 0.0, 180.0}, 600.0, legacy_quad_class),
              c.quads[legacy_quad_class].local_quads.size());
}

TEST(LocalIndex, EmptyConeGivesAnEmptyIndex) {
    CatalogueFolder folder(100);
    Catalogue c = open_catalogue(folder.dir.path, 2000.0);
    // The cone at ra 20, dec 60 is far from the stars near ra 200, dec -30, so no quad is built.
    EXPECT_EQ(build_local_index(c, {20.0, 60.0, 1.0}, 600.0, legacy_quad_class), 0u);
    // found is filled beforehand to show that find_quads clears it and finds nothing in an empty
    // index.
    std::vector<std::array<std::uint32_t, 4>> found = {{1, 2, 3, 4}};
    c.find_quads(legacy_quad_class, QuadCode{{0.3, 0.0, 0.6, 0.0}}, 1.0, found);
    EXPECT_TRUE(found.empty());
}

}  // namespace
}  // namespace vesquin
