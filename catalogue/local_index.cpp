// The local quad index: catalogue quads built in memory around a position hint, filed in
// the same buckets as the quad file.
#include "catalogue/local_index.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "catalogue/quad_builder.h"
#include "catalogue/quad_file.h"
#include "catalogue/stars_file.h"
#include "platform/process.h"

namespace vesquin {

namespace {

// The stars of the cone in cone order, at the observation epoch: a run builds its quads
// where its image shows the stars, however far the catalogue's epoch lies.
std::vector<QuadStar> cone_stars(const Catalogue& catalogue, const SkyHint& hint, double extent_arcsec,
                                 int quad_class) {
    const double radius_arcsec = std::min(hint.radius_deg, 180.0) * 3600.0 + extent_arcsec +
                                 class_thinning_radius_arcsec(quad_class) + 180.0;
    const std::vector<std::uint32_t> list = catalogue.cone_query(hint.ra_deg, hint.dec_deg, radius_arcsec);
    std::vector<QuadStar> stars(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const StarRecord r =
            decode_star_record(catalogue.stars_view + catalogue.records_offset + star_record_size * list[i]);
        double v[3];
        record_unit_vector(r, catalogue.epoch_offset, v);
        stars[i] = {{v[0], v[1], v[2]}, r.mag, list[i]};
    }
    return stars;
}

// Files the quads by bucket with a stable counting sort: within a bucket they keep the
// order in which they were made.
void file_by_bucket(QuadIndex& q, const std::vector<BuiltQuad>& quads) {
    const std::uint64_t e = q.grid_size;
    const std::uint64_t buckets = e * e * e;
    std::vector<std::uint64_t> bucket(quads.size());
    q.local_bucket_offsets.assign(buckets + 1, 0);
    for (std::size_t r = 0; r < quads.size(); ++r) {
        bucket[r] = code_bucket(quads[r].code, q.cell_size, q.grid_size);
        ++q.local_bucket_offsets[bucket[r] + 1];
    }
    for (std::uint64_t m = 1; m <= buckets; ++m) q.local_bucket_offsets[m] += q.local_bucket_offsets[m - 1];
    std::vector<std::uint32_t> cursor(q.local_bucket_offsets.begin(), q.local_bucket_offsets.end() - 1);
    q.local_quads.resize(quads.size());
    q.local_codes.resize(quads.size());
    for (std::size_t r = 0; r < quads.size(); ++r) {
        const std::uint32_t at = cursor[bucket[r]]++;
        q.local_quads[at] = quads[r].stars;
        q.local_codes[at] = quads[r].code;
    }
}

}  // namespace

std::size_t build_local_index(Catalogue& catalogue, const SkyHint& hint, double extent_arcsec, int quad_class) {
    // As the catalogue builder does: density control, then thinning.
    const std::vector<QuadStar> stars = uniformize_stars(cone_stars(catalogue, hint, extent_arcsec, quad_class),
                                                         quad_class, default_stars_per_cell);
    const QuadSky sky = make_quad_sky(thin_stars(stars, quad_class), quad_class);
    const std::vector<BuiltQuad> quads = make_quads(sky, 0, sky.kept.size());
    QuadIndex& index = catalogue.quads[quad_class];
    file_by_bucket(index, quads);
    index.use_local_index = true;
    return quads.size();
}

void update_local_index(Catalogue& catalogue, LocalIndexState& state, const SkyHint& hint, double extent_arcsec,
                        int quad_class) {
    if (!state.use_local) return;
    double& built_radius = state.built_radius[quad_class];
    double& built_extent = state.built_extent[quad_class];
    if (built_radius >= hint.radius_deg && built_extent >= extent_arcsec) return;
    const double start = now_seconds();
    const std::size_t count = build_local_index(catalogue, hint, extent_arcsec, quad_class);
    const double seconds = now_seconds() - start;
    state.t_quads += seconds;
    built_radius = hint.radius_deg;
    built_extent = extent_arcsec;
    if (state.message) {
        char line[512];
        std::snprintf(line, sizeof line, "Quads built from stars.bin within %g deg of the hint: %zu in %.2f s\n",
                      hint.radius_deg, count, seconds);
        state.message(line);
    }
}

}  // namespace vesquin
