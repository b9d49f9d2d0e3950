#include "catalogue/quad_builder.h"

#include <algorithm>
#include <cmath>

#include "base/parallel.h"
#include "solve/quad_code.h"

namespace vesquin {

double chord_of_arcsec(double arcsec) { return 2.0 * std::sin(arcsec / 3600.0 * (M_PI / 180.0) / 2.0); }

std::vector<QuadStar> thin_stars(const std::vector<QuadStar>& stars) {
    const double radius = chord_of_arcsec(thinning_radius_arcsec);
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

QuadSky make_quad_sky(std::vector<QuadStar> kept) {
    QuadSky sky;
    sky.kept = std::move(kept);
    sky.points.resize(sky.kept.size());
    for (std::size_t i = 0; i < sky.kept.size(); ++i) sky.points[i] = sky.kept[i].p;
    sky.grid = make_sky_grid(sky.points, chord_of_arcsec(max_pair_arcsec));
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
// the circle on ab; false when fewer than two are there.
bool quad_of_pair(const QuadSky& sky, std::uint32_t a, std::uint32_t b, BuiltQuad& out) {
    const Vec3& pa = sky.points[a];
    const Vec3& pb = sky.points[b];
    Vec3 m{pa.x + pb.x, pa.y + pb.y, pa.z + pb.z};
    const double len = std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z);
    m = {m.x / len, m.y / len, m.z / len};
    const double rho = 0.999999999 * distance(pa, m);
    Candidate best[2] = {{0, 0, 0}, {0, 0, 0}};
    int found = 0;
    for_each_near(sky.grid, m, rho, [&](std::uint32_t c) {
        if (c == a || c == b) return;
        const double d = distance(sky.points[c], m);
        if (!(d < rho)) return;
        const Candidate cand{sky.kept[c].mag, d, c};
        if (found < 2) {
            best[found++] = cand;
            if (found == 2 && best[1].before(best[0])) std::swap(best[0], best[1]);
        } else if (cand.before(best[1])) {
            best[1] = cand;
            if (best[1].before(best[0])) std::swap(best[0], best[1]);
        }
    });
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

void quads_of_star(const QuadSky& sky, std::uint32_t a, std::vector<std::uint32_t>& partners,
                   std::vector<BuiltQuad>& out) {
    const double near = chord_of_arcsec(min_pair_arcsec), far = chord_of_arcsec(max_pair_arcsec);
    partners.clear();
    for_each_near(sky.grid, sky.points[a], far, [&](std::uint32_t b) {
        if (b <= a) return;
        const double d = distance(sky.points[a], sky.points[b]);
        if (d <= far && d >= near) partners.push_back(b);
    });
    std::sort(partners.begin(), partners.end());
    BuiltQuad quad;
    for (std::uint32_t b : partners)
        if (quad_of_pair(sky, a, b, quad)) out.push_back(quad);
}

}  // namespace

std::vector<BuiltQuad> make_quads(const QuadSky& sky, std::uint64_t first, std::uint64_t count) {
    if (first >= sky.kept.size()) return {};
    count = std::min<std::uint64_t>(count, sky.kept.size() - first);
    return parallel_collect<BuiltQuad>(first, count, 256,
                                       [&](std::uint64_t begin, std::uint64_t end, std::vector<BuiltQuad>& out) {
                                           std::vector<std::uint32_t> partners;
                                           for (std::uint64_t a = begin; a < end; ++a)
                                               quads_of_star(sky, static_cast<std::uint32_t>(a), partners, out);
                                       });
}

}  // namespace vesquin
