// The sparse-field count against false hypotheses: random pointings of a sparse catalogue
// sky over star lists that do not show it (uniform noise, a foreign sky, detections crowded
// into clusters) and over a catalogue holding clumps of entries. More than 10,000 of them
// are scored; none may be accepted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "solve/geometry.h"
#include "solve/similarity.h"
#include "solve/verify_counts.h"
#include "tests/support/catalogue_clumps.h"
#include "tests/support/catalogue_fixture.h"
#include "tools/render/fits_writer.h"
#include "tools/render/sky_simulator.h"
#include "tools/render/star_field.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSide = 720;        // pixels: a 0.1 degree field at 0.5"/px
constexpr double kScale = 0.5;    // arcsec/px
constexpr double kRa = 150.0, kDec = 30.0;

// A catalogue folder holding the stars (magnitude keys from their magnitudes).
Catalogue catalogue_of(const test::TempDir& dir, const std::vector<render::SkyStar>& sky) {
    std::vector<test::TestStar> stars;
    for (const render::SkyStar& s : sky)
        stars.push_back({s.ra_deg, s.dec_deg, 0, 0, static_cast<std::uint16_t>((s.mag + 5) * 1000)});
    EXPECT_TRUE(render::write_bytes(dir.file("stars.bin"), test::stars_bin_bytes(stars, 2000.0)));
    return open_catalogue(dir.path, 2000.0);
}

struct StarList {
    const char* name;
    std::vector<double> x, y;
};

// Star lists that do not show the catalogue's sky, brightest first as detection lists them.
std::vector<StarList> foreign_lists() {
    std::vector<StarList> lists;
    render::Rng rng(5);
    for (const int n : {30, 120, 400}) {
        StarList noise{"noise", {}, {}};
        for (int k = 0; k < n; ++k) {
            noise.x.push_back(rng.uniform() * kSide);
            noise.y.push_back(rng.uniform() * kSide);
        }
        lists.push_back(noise);
        // Detections crowded into five clusters of 40 px (foliage, a nebula, a star cluster).
        StarList crowded{"clusters", {}, {}};
        for (int k = 0; k < n; ++k) {
            const double cx = 100 + 520 * ((k % 5) * 0.23 + 0.04), cy = 100 + 520 * ((k % 5) * 0.17 + 0.1);
            crowded.x.push_back(std::clamp(cx + 40 * rng.normal(), 1.0, kSide - 1.0));
            crowded.y.push_back(std::clamp(cy + 40 * rng.normal(), 1.0, kSide - 1.0));
        }
        lists.push_back(crowded);
    }
    // A foreign sky of the same kind, deeper than the catalogue.
    render::Pointing p;
    p.ra_deg = 250.0;
    p.dec_deg = -40.0;
    p.scale_arcsec_px = kScale;
    p.width = p.height = kSide;
    p.epoch = 2000.0;
    StarList foreign{"foreign sky", {}, {}};
    for (const render::ImageStar& s : render::project_stars(render::random_sky(77, 250, -40, 0.2, 8000), p)) {
        foreign.x.push_back(s.x);
        foreign.y.push_back(s.y);
    }
    lists.push_back(foreign);
    return lists;
}

// Counts random hypotheses of the catalogue over the list; returns (scored, accepted) and
// raises `best` to the highest score.
struct Tally {
    int scored = 0, accepted = 0;
    double best = 0.0;
};

void try_hypotheses(const Catalogue& catalogue, const StarList& list, int trials, std::uint64_t seed, Tally& tally) {
    SearchContext context;
    context.catalogue = &catalogue;
    context.x = &list.x;
    context.y = &list.y;
    context.width = context.height = kSide;
    const auto m = static_cast<std::int32_t>(std::min<std::size_t>(list.x.size(), 1000));
    context.verify_grid = PointGrid::build(list.x.data(), list.y.data(), m, 10.0);
    context.p0 = m * kPi * 100.0 / (kSide * kSide);
    render::Rng rng(seed);
    for (int t = 0; t < trials; ++t) {
        // A pointing anywhere over the catalogue's sky, rotated, mirrored or not, at a scale
        // within the search's tolerance.
        Hypothesis h;
        h.parity = rng.uniform() < 0.5 ? 0 : 1;
        h.ra_c = kRa + (rng.uniform() - 0.5) * 1.2 / std::cos(kDec * kPi / 180);
        h.dec_c = kDec + (rng.uniform() - 0.5) * 1.2;
        h.field_radius_arcsec = kSide * std::sqrt(0.5) * kScale * 1.05;
        const double angle = rng.uniform() * 2 * kPi, scale = kScale * (0.85 + 0.3 * rng.uniform());
        const Similarity s{{std::cos(angle) / scale, std::sin(angle) / scale},
                           {kSide / 2.0, h.parity == 1 ? -kSide / 2.0 : kSide / 2.0}};
        std::vector<std::uint32_t> numbers = catalogue.cone_query(h.ra_c, h.dec_c, h.field_radius_arcsec);
        std::vector<TangentPoint> z;
        std::vector<PixelPoint> pixels;
        for (const std::uint32_t k : numbers) {
            const SkyPosition p = catalogue.star_position(k);
            z.push_back(tan_project(p.ra_deg, p.dec_deg, h.ra_c, h.dec_c));
            const Point2 w = apply_similarity(s, {z.back().xi, z.back().eta});
            pixels.push_back({w.x, h.parity == 1 ? -w.y : w.y});
        }
        // The quad: the first four catalogue stars in the image, paired with four of the
        // brightest detected stars.
        int quad = 0;
        for (std::size_t l = 0; l < z.size() && quad < 4; ++l)
            if (inside_image(pixels[l], kSide, kSide)) h.catalogue_quad[quad++] = numbers[l];
        if (quad < 4) continue;
        for (int k = 0; k < 4; ++k)
            h.image_stars[k] = static_cast<std::int32_t>(rng.uniform() * std::min<std::size_t>(list.x.size(), 40));
        const CountInputs in{context, h, z, numbers, pixels};
        if (whole_image_count(in).scored) continue;  // a full field: not the sparse count's
        const Count c = sparse_field_count(in);
        if (!c.scored) continue;
        ++tally.scored;
        tally.accepted += c.accepts() ? 1 : 0;
        tally.best = std::max(tally.best, c.score);
    }
}

TEST(SparseFieldCount, AcceptsNoneOfTenThousandFalseHypotheses) {
    // About 15 catalogue stars per field: 1500 per square degree over the search area.
    const std::vector<render::SkyStar> plain = render::random_sky(31, kRa, kDec, 1.0, 1500);
    std::vector<render::SkyStar> clumped = plain;
    test::add_catalogue_clumps(clumped, 200, 30, 5.0, 9);  // blends and bad cluster entries
    test::TempDir plain_dir, clumped_dir;
    const Catalogue catalogues[] = {catalogue_of(plain_dir, plain), catalogue_of(clumped_dir, clumped)};
    Tally total;
    std::uint64_t seed = 1;
    for (const Catalogue& catalogue : catalogues) {
        for (const StarList& list : foreign_lists()) {
            Tally t;
            try_hypotheses(catalogue, list, 1200, seed++, t);
            std::printf("%-12s %3zu stars, %s catalogue: %4d scored, %d accepted, best score %.2f\n", list.name,
                        list.x.size(), &catalogue == &catalogues[0] ? "plain" : "clumped", t.scored, t.accepted,
                        t.best);
            total.scored += t.scored;
            total.accepted += t.accepted;
            total.best = std::max(total.best, t.best);
        }
    }
    std::printf("false hypotheses scored by the sparse-field count: %d, accepted %d, best score %.2f\n", total.scored,
                total.accepted, total.best);
    EXPECT_GE(total.scored, 10000);
    EXPECT_EQ(total.accepted, 0);
    EXPECT_LT(total.best, kAcceptScore);
}

}  // namespace
}  // namespace vesquin
