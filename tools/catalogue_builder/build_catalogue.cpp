#include "tools/catalogue_builder/build_catalogue.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "catalogue/quad_builder.h"
#include "catalogue/sky_grid.h"
#include "base/parallel.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tools/catalogue_builder/catalogue_writer.h"
#include "tools/catalogue_builder/progress_bar.h"

namespace vesquin {

namespace {

// Removes the temporary files of a build that did not publish them.
struct TemporaryFiles {
    std::vector<std::string> paths;
    ~TemporaryFiles() {
        for (const std::string& p : paths) remove_file(p);
    }
};

Vec3 unit_vector(double ra_deg, double dec_deg) {
    const double ra = ra_deg * M_PI / 180.0, dec = dec_deg * M_PI / 180.0;
    return {std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)};
}

// The stars that go into the catalogue: within the magnitude limit and the region.
std::vector<InputStar> select_stars(std::vector<InputStar> stars, const BuildOptions& o) {
    const Vec3 centre = unit_vector(o.region_ra, o.region_dec);
    const double chord = 2.0 * std::sin(std::min(o.region_radius, 180.0) * M_PI / 360.0);
    std::erase_if(stars, [&](const InputStar& s) {
        if (o.has_mag_limit && !(s.mag <= o.mag_limit)) return true;
        return o.has_region && o.region_radius < 180.0 && distance(unit_vector(s.ra_deg, s.dec_deg), centre) > chord;
    });
    if (stars.size() > 0xffffffffu) throw std::runtime_error("more stars than 32-bit star numbers can count");
    return stars;
}

// The quads over every star of the catalogue, from the stored positions in (mag, star
// number) order, exactly as a local index reads them from stars.bin.
std::vector<BuiltQuad> build_quads(const StarsLayout& layout, ProgressBar& bar, std::size_t& kept) {
    std::vector<QuadStar> stars(layout.records.size());
    for (std::uint32_t k = 0; k < stars.size(); ++k) {
        const StarRecord& r = layout.records[k];
        double v[3];
        stored_unit_vector(r.ra_fixed, r.dec_fixed, v);
        stars[k] = {{v[0], v[1], v[2]}, r.mag, k};
    }
    std::stable_sort(stars.begin(), stars.end(), [](const QuadStar& a, const QuadStar& b) { return a.mag < b.mag; });
    bar.start("thinning");
    const QuadSky sky = make_quad_sky(thin_stars(stars));
    kept = sky.kept.size();
    bar.start("quads");
    std::vector<BuiltQuad> quads;
    const std::uint64_t step = std::max<std::uint64_t>(4096, kept / 200);
    for (std::uint64_t first = 0; first < kept; first += step) {
        const std::vector<BuiltQuad> part = make_quads(sky, first, std::min<std::uint64_t>(step, kept - first));
        quads.insert(quads.end(), part.begin(), part.end());
        bar.update(static_cast<double>(first + step) / kept);
    }
    bar.finish();
    return quads;
}

void publish(const std::string& from, const std::string& to) {
    std::string error;
    if (!replace_file(from, to, &error)) throw std::runtime_error("cannot rename " + from + " to " + to + ": " + error);
}

}  // namespace

BuildSummary build_catalogue(const BuildOptions& o) {
    const double start = now_seconds();
    set_thread_count(o.threads);
    BuildSummary summary;
    // Every input is read before the folder is touched: a bad input leaves nothing behind.
    ProgressBar bar;
    std::vector<InputStar> input = read_star_inputs(o.inputs, o.columns, o.skip_bad_lines, bar, summary.inputs);
    summary.stars_read = input.size();
    std::error_code ec;
    std::filesystem::create_directories(o.out_dir, ec);
    if (!directory_exists(o.out_dir)) throw std::runtime_error("cannot make the folder " + o.out_dir);
    const std::string stars_path = join_path(o.out_dir, stars_file_name);
    const std::string quads_path = join_path(o.out_dir, quad_file_name);
    TemporaryFiles temporary;

    const StarsLayout layout = lay_out_stars(select_stars(std::move(input), o));
    summary.stars = layout.records.size();
    summary.tiles_used = layout.tiles_used;
    temporary.paths.push_back(stars_path + ".tmp");
    write_stars_file(stars_path + ".tmp", layout, o.epoch);
    summary.stars_bytes = file_status(stars_path + ".tmp").size;

    if (o.quads) {
        const QuadFileContents contents = lay_out_quads(build_quads(layout, bar, summary.kept));
        summary.quads = contents.records.size();
        summary.dropped = contents.dropped;
        summary.star_table = contents.star_table.size();
        temporary.paths.push_back(quads_path + ".tmp");
        write_quad_file(quads_path + ".tmp", contents);
        summary.quad_bytes = file_status(quads_path + ".tmp").size;
    }
    // Publish. A quad file left from an earlier build would not match the new star numbers.
    if (!o.quads && file_exists(quads_path)) {
        std::string error;
        if (!remove_file(quads_path, &error)) throw std::runtime_error("cannot remove " + quads_path + ": " + error);
        summary.removed_old_quads = true;
    }
    publish(stars_path + ".tmp", stars_path);
    if (o.quads) {
        try {
            publish(quads_path + ".tmp", quads_path);
        } catch (...) {
            remove_file(quads_path);  // never leave an old quad file beside the new stars
            throw;
        }
    }
    sync_path(o.out_dir);
    summary.seconds = now_seconds() - start;
    return summary;
}

}  // namespace vesquin
