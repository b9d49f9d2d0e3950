#include "tools/catalogue_builder/build_catalogue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "catalogue/quad_builder.h"
#include "catalogue/sky_grid.h"
#include "base/parallel.h"
#include "platform/files.h"
#include "platform/output_file.h"
#include "platform/process.h"
#include "tools/catalogue_builder/catalogue_writer.h"
#include "tools/catalogue_builder/class_stars.h"
#include "tools/catalogue_builder/output_folder.h"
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

// The stars that go into the catalogue: within the magnitude limit and the region.
std::vector<InputStar> select_stars(std::vector<InputStar> stars, const BuildOptions& o) {
    const Vec3 centre = sky_unit_vector(o.region_ra, o.region_dec);
    const double chord = 2.0 * std::sin(std::min(o.region_radius, 180.0) * M_PI / 360.0);
    std::erase_if(stars, [&](const InputStar& s) {
        if (o.has_mag_limit && !(s.mag <= o.mag_limit)) return true;
        return o.has_region && o.region_radius < 180.0 &&
               distance(sky_unit_vector(s.ra_deg, s.dec_deg), centre) > chord;
    });
    if (stars.size() > 0xffffffffu) throw std::runtime_error("more stars than 32-bit star numbers can count");
    return stars;
}

// Every star of the catalogue moved by its proper motion over dt years, in (mag, star
// number) order, exactly as a local index at that epoch reads them from stars.bin.
std::vector<QuadStar> quad_stars(const StarsLayout& layout, double dt) {
    std::vector<QuadStar> stars(layout.records.size());
    for (std::uint32_t k = 0; k < stars.size(); ++k) {
        const StarRecord& r = layout.records[k];
        double v[3];
        record_unit_vector(r, dt, v);
        stars[k] = {{v[0], v[1], v[2]}, r.mag, k};
    }
    std::stable_sort(stars.begin(), stars.end(), [](const QuadStar& a, const QuadStar& b) { return a.mag < b.mag; });
    return stars;
}

// The quads of one class over the stars: of the densest sky regions when the class's
// stars would pass the star table's reach (class_stars.h).
std::vector<BuiltQuad> build_quads(const std::vector<QuadStar>& stars, int quad_class, int per_cell,
                                   ProgressBar& bar, ClassSummary& summary) {
    const std::string name = quad_class_file_name(quad_class);
    // Density control before thinning: thinning costs grow with the neighbours within its
    // radius, which the per-cell limit bounds.
    bar.start("thinning " + name);
    const QuadSky sky = make_quad_sky(
        thin_stars(uniformize_stars(class_stars(stars, quad_class, per_cell, max_star_table_length, summary.coverage),
                                    quad_class, per_cell),
                   quad_class),
        quad_class);
    const std::size_t kept = summary.kept = sky.kept.size();
    bar.start("quads " + name);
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

// The temporary name for `target` in this process. A file of that name can only be left
// by a killed earlier process that had our process id; it is stale and removed.
std::string fresh_temporary(const std::string& target) {
    const std::string path = temporary_path(target);
    if (file_status(path).exists) remove_file(path);
    return path;
}

void say_on_stderr(const std::string& line) { std::fprintf(stderr, "vesquin-catalogue: %s\n", line.c_str()); }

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
    std::vector<InputStar> input = read_star_inputs(o.inputs, input_options(o), bar, summary.inputs);
    summary.stars_read = summary.inputs.stars_read();
    // Declared before the temporary files: those are removed first, then a folder this
    // build made and did not publish into.
    OutputFolder folder;
    open_output_folder(o.out_dir, folder, say_on_stderr);
    const std::string stars_path = join_path(o.out_dir, stars_file_name);
    // Names of this process only, created exclusively: another build never writes them.
    const std::string stars_temporary = fresh_temporary(stars_path);
    TemporaryFiles temporary;

    StarsLayout layout = lay_out_stars(select_stars(std::move(input), o));
    summary.stars = layout.records.size();
    summary.tiles_used = layout.tiles_used;
    temporary.paths.push_back(stars_temporary);
    write_stars_file(stars_temporary, layout, o.epoch);
    summary.stars_bytes = file_status(stars_temporary).size;

    const std::vector<int> classes = o.quads ? o.classes : std::vector<int>{};
    std::vector<std::string> quad_temporaries;
    if (!classes.empty()) {
        const std::vector<QuadStar> stars = quad_stars(layout, std::isnan(o.quad_epoch) ? 0.0 : o.quad_epoch - o.epoch);
        layout = {};  // written; the quads need only the stars' positions
        // One class at a time, so that only one class's quads are ever held.
        for (const int c : classes) {
            const double class_start = now_seconds();
            ClassSummary cs;
            cs.quad_class = c;
            const QuadFileContents contents = lay_out_quads(build_quads(stars, c, o.per_cell, bar, cs));
            cs.quads = contents.records.size();
            cs.dropped = contents.dropped;
            cs.star_table = contents.star_table.size();
            const std::string path = fresh_temporary(join_path(o.out_dir, quad_class_file_name(c)));
            temporary.paths.push_back(path);
            quad_temporaries.push_back(path);
            write_quad_file(path, contents);
            cs.quad_bytes = file_status(path).size;
            cs.seconds = now_seconds() - class_start;
            summary.classes.push_back(cs);
        }
    }
    // Publish. A quad file left from an earlier build would not match the new star numbers.
    for (int c = 0; c < quad_class_count; ++c) {
        const std::string path = join_path(o.out_dir, quad_class_file_name(c));
        if (std::find(classes.begin(), classes.end(), c) != classes.end() || !file_exists(path)) continue;
        std::string error;
        if (!remove_file(path, &error)) throw std::runtime_error("cannot remove " + path + ": " + error);
        summary.removed_old_quads.push_back(quad_class_file_name(c));
    }
    publish(stars_temporary, stars_path);
    for (std::size_t k = 0; k < classes.size(); ++k) {
        const std::string path = join_path(o.out_dir, quad_class_file_name(classes[k]));
        try {
            publish(quad_temporaries[k], path);
        } catch (...) {
            remove_file(path);  // never leave an old quad file beside the new stars
            throw;
        }
    }
    folder.keep = true;
    sync_path(o.out_dir);
    summary.seconds = now_seconds() - start;
    return summary;
}

}  // namespace vesquin
