#include "catalogue/quad_builder.h"

#include <algorithm>
#include <cmath>

#include "base/parallel.h"
#include "catalogue/quad_code.h"

namespace vesquin {

double chord_of_arcsec(double arcsec) { return 2.0 * std::sin(arcsec / 3600.0 * (M_PI / 180.0) / 2.0); }

std::vector<QuadStar> thin_stars(const std::vector<QuadStar>& stars, int quad_class) {
    const double radius = chord_of_arcsec(class_thinning_radius_arcsec(quad_class));
    std::vector<Vec3> points(stars.size());
    for (std::size_t i = 0; i < stars.size(); ++i) points[i] = stars[i].p;
    const SkyGrid grid = make_sky_grid(points, radius);
    std::vector<unsigned char> keep(stars.size(), 0);
    parallel_for(stars.size(), 1024, [&](std::uint64_t begin, std::uint64_t end) {
        for (std::uint64_t i = begin; i < end; ++i) {
            int brighter = 0;
            // Equal keys do not count each other, and a star never counts itself.
            for_each_near(grid, points[i], radius, [&](std::uint32_t j) {
                if (stars[j].mag < stars[i].mag && distance(points[j], points[i]) <= radius) ++brighter;
            });
            keep[i] = brighter < 5;
        }
    });
    std::vector<QuadStar> kept;
    for (std::size_t i = 0; i < stars.size(); ++i)
        if (keep[i]) kept.push_back(stars[i]);
    return kept;
}

std::uint64_t uniform_cell_key(const Vec3& p, double side_deg) {
    const double dec = std::asin(std::clamp(p.z, -1.0, 1.0)) * 180.0 / M_PI;
    double ra = std::atan2(p.y, p.x) * 180.0 / M_PI;
    if (ra < 0) ra += 360.0;
    const auto bands = static_cast<std::int64_t>(std::ceil(180.0 / side_deg));
    const std::int64_t band = std::clamp<std::int64_t>(static_cast<std::int64_t>((dec + 90.0) / side_deg), 0, bands - 1);
    const double middle = (-90.0 + (band + 0.5) * side_deg) * M_PI / 180.0;
    const auto cells = std::max<std::int64_t>(1, static_cast<std::int64_t>(360.0 * std::cos(middle) / side_deg));
    const std::int64_t cell = std::clamp<std::int64_t>(static_cast<std::int64_t>(ra / 360.0 * cells), 0, cells - 1);
    return static_cast<std::uint64_t>(band) << 32 | static_cast<std::uint64_t>(cell);
}

std::vector<QuadStar> uniformize_stars(const std::vector<QuadStar>& stars, int quad_class, int per_cell) {
    if (per_cell <= 0) return stars;
    const double side_deg = class_uniform_cell_arcsec(quad_class) / 3600.0;
    // The stars by (cell, list position): the first per_cell of each cell's run are its
    // brightest, as the stars come brightest first. A sort rather than a map of counts, so
    // that a list of tens of millions of stars costs two words per star.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(stars.size());
    parallel_for(stars.size(), 1 << 16, [&](std::uint64_t begin, std::uint64_t end) {
        for (std::uint64_t i = begin; i < end; ++i)
            keyed[i] = {uniform_cell_key(stars[i].p, side_deg), static_cast<std::uint32_t>(i)};
    });
    std::sort(keyed.begin(), keyed.end());
    std::vector<unsigned char> keep(stars.size(), 0);
    std::size_t kept_count = 0;
    for (std::size_t n = 0, run = 0; n < keyed.size(); ++n) {
        run = n > 0 && keyed[n].first == keyed[n - 1].first ? run + 1 : 0;
        if (run < static_cast<std::size_t>(per_cell)) {
            keep[keyed[n].second] = 1;
            ++kept_count;
        }
    }
    keyed = {};
    std::vector<QuadStar> kept;
    kept.reserve(kept_count);
    for (std::size_t i = 0; i < stars.size(); ++i)
        if (keep[i]) kept.push_back(stars[i]);
    return kept;
}

// Every star of a quad whose A is a lies within this chord of a (see quads_of_star); the
// grid's cell side, so that a query touches at most 3 cells per axis.
double quad_reach(int quad_class) {
    return 2.0 * chord_of_arcsec(class_max_pair_arcsec(quad_class) / 2.0) * (1.0 + 1e-9);
}

QuadSky make_quad_sky(std::vector<QuadStar> kept, int quad_class) {
    QuadSky sky;
    sky.quad_class = quad_class;
    sky.kept = std::move(kept);
    sky.points.resize(sky.kept.size());
    for (std::size_t i = 0; i < sky.kept.size(); ++i) sky.points[i] = sky.kept[i].p;
    sky.grid = make_sky_grid(sky.points, quad_reach(quad_class));
    return sky;
}

namespace {

struct Candidate {
    std::uint16_t mag;
    double dist;
    std::uint32_t index;
    bool before(const Candidate& o) const {
        if (mag != o.mag) return mag < o.mag;
        if (dist != o.dist) return dist < o.dist;
        return index < o.index;
    }
};

// Gnomonic projection about the unit vector m (east, north axes); undefined (NaN) at a pole.
Point2 project(const Vec3& p, const Vec3& m) {
    const double o = std::sqrt(m.x * m.x + m.y * m.y);
    const Vec3 e{-m.y / o, m.x / o, 0.0};
    const Vec3 n{-m.x * m.z / o, -m.y * m.z / o, o};
    const double pm = p.x * m.x + p.y * m.y + p.z * m.z;
    return {(p.x * e.x + p.y * e.y + p.z * e.z) / pm, (p.x * n.x + p.y * n.y + p.z * n.z) / pm};
}

// The quad spanned by kept stars a and b, completed by the two best stars strictly inside
// the circle on ab; false when fewer than two are there. `near_a` holds every kept star
// that can lie in such a circle.
bool quad_of_pair(const QuadSky& sky, std::uint32_t a, std::uint32_t b, const std::vector<std::uint32_t>& near_a,
                  BuiltQuad& out) {
    const Vec3& pa = sky.points[a];
    const Vec3& pb = sky.points[b];
    Vec3 m{pa.x + pb.x, pa.y + pb.y, pa.z + pb.z};
    const double len = std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z);
    m = {m.x / len, m.y / len, m.z / len};
    const double rho = 0.999999999 * distance(pa, m);
    Candidate best[2] = {{0, 0, 0}, {0, 0, 0}};
    int found = 0;
    for (const std::uint32_t c : near_a) {
        if (c == a || c == b) continue;
        const double d = distance(sky.points[c], m);
        if (!(d < rho)) continue;
        const Candidate cand{sky.kept[c].mag, d, c};
        if (found < 2) {
            best[found++] = cand;
            if (found == 2 && best[1].before(best[0])) std::swap(best[0], best[1]);
        } else if (cand.before(best[1])) {
            best[1] = cand;
            if (best[1].before(best[0])) std::swap(best[0], best[1]);
        }
    }
    if (found < 2) return false;
    const std::uint32_t ids[4] = {a, b, best[0].index, best[1].index};
    Point2 plane[4];
    for (int i = 0; i < 4; ++i) plane[i] = project(sky.points[ids[i]], m);
    std::array<std::uint32_t, 4> canonical{};
    const QuadCode code = quad_code(plane, {0, 1, 2, 3}, canonical);
    for (int i = 0; i < 4; ++i) out.stars[i] = sky.kept[ids[canonical[i]]].number;
    out.code = {code.c[0], code.c[1] + 0.5, code.c[2], code.c[3] + 0.5};
    return true;
}

void quads_of_star(const QuadSky& sky, std::uint32_t a, std::vector<std::uint32_t>& near_a,
                   std::vector<std::uint32_t>& partners, std::vector<BuiltQuad>& out) {
    const double near = chord_of_arcsec(class_min_pair_arcsec(sky.quad_class));
    const double far = chord_of_arcsec(class_max_pair_arcsec(sky.quad_class));
    // A star inside the circle on ab lies within |a - M| + rho < 2 chord(theta_ab / 2) of a;
    // one neighbour query per star then serves every pair's candidate scan.
    const double reach = quad_reach(sky.quad_class);
    near_a.clear();
    partners.clear();
    for_each_near(sky.grid, sky.points[a], reach, [&](std::uint32_t c) {
        const double d = distance(sky.points[a], sky.points[c]);
        if (d > reach) return;
        near_a.push_back(c);
        if (c > a && d <= far && d >= near) partners.push_back(c);
    });
    std::sort(partners.begin(), partners.end());
    BuiltQuad quad;
    for (std::uint32_t b : partners)
        if (quad_of_pair(sky, a, b, near_a, quad)) out.push_back(quad);
}

}  // namespace

std::vector<BuiltQuad> make_quads(const QuadSky& sky, std::uint64_t first, std::uint64_t count) {
    if (first >= sky.kept.size()) return {};
    count = std::min<std::uint64_t>(count, sky.kept.size() - first);
    return parallel_collect<BuiltQuad>(first, count, 256,
                                       [&](std::uint64_t begin, std::uint64_t end, std::vector<BuiltQuad>& out) {
                                           std::vector<std::uint32_t> near_a, partners;
                                           for (std::uint64_t a = begin; a < end; ++a)
                                               quads_of_star(sky, static_cast<std::uint32_t>(a), near_a, partners,
                                                             out);
                                       });
}

}  // namespace vesquin
