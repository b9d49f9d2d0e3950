// Narrow fields against a catalogue: for fields of 0.05, 0.1, 0.25 and 0.5 degrees, images
// rendered from the catalogue's own stars at 20 pointings, solved by the real program with
// a scale hint (10 % off), with a position (a legacy run, 0.3 degrees off within 1 degree,
// --local: the field's class built from stars.bin) and blind. Prints per field and mode the
// solve rate (within 1 px of the truth at the centre) and the median wall time, and for the
// positioned runs the median time of the local index build.
//
// usage: bench_narrow_fields CATALOGUE_DIR [POINTINGS [RA DEC RADIUS]]
//   pointings at random over the whole sky, or within RADIUS degrees of (RA, DEC); the
//   program solved is the vesquin of the same build folder (../app/vesquin).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/process.h"
#include "tools/render/fits_writer.h"
#include "tests/support/legacy_summary.h"
#include "tests/support/report_values.h"
#include "tests/support/run_program.h"
#include "tests/support/sky_distance.h"
#include "tools/render/sky_simulator.h"
#include "tools/render/star_field.h"
#include "tests/support/temp_dir.h"

namespace {

using vesquin::render::Pointing;

std::string vesquin_exe() {
    const std::string exe = vesquin::executable_path();  // <build>/bench/bench_narrow_fields
    const std::string bench = exe.substr(0, exe.find_last_of('/'));
    return bench.substr(0, bench.find_last_of('/')) + "/app/vesquin";
}

struct FieldSize {
    double field_deg;
    double scale;  // arcsec/px, so that the images stay near 1000 px
};
constexpr FieldSize kFields[] = {{0.05, 0.25}, {0.1, 0.4}, {0.25, 0.75}, {0.5, 1.5}};

// The catalogue's stars around the pointing, magnitudes back from their keys.
std::vector<vesquin::render::SkyStar> sky_around(const vesquin::Catalogue& c, const Pointing& p) {
    std::vector<vesquin::render::SkyStar> sky;
    const double radius = std::hypot(p.width, p.height) / 2 * p.scale_arcsec_px * 1.1;
    for (const std::uint32_t k : c.cone_query(p.ra_deg, p.dec_deg, radius)) {
        const vesquin::SkyPosition s = c.star_position(k);
        sky.push_back({s.ra_deg, s.dec_deg, 0.0, 0.0, c.mag(k) / 1000.0 - 5.0});
    }
    return sky;
}

struct Outcome {
    bool solved = false;
    double seconds = 0.0;
    double t_quads = -1.0;  // the local build's seconds, from its message
};

// Solved within 1 px of the truth at pixel (x, y).
bool near_truth(double ra, double dec, const Pointing& p, double x, double y) {
    double true_ra = 0, true_dec = 0;
    vesquin::render::pixel_to_sky(p, x, y, true_ra, true_dec);
    return vesquin::test::separation_deg(ra, dec, true_ra, true_dec) * 3600 / p.scale_arcsec_px < 1.0;
}

Outcome run(const std::vector<std::string>& args, const Pointing& p, bool legacy) {
    Outcome o;
    const double start = vesquin::now_seconds();
    const vesquin::test::ProgramResult r = vesquin::test::run_program(vesquin_exe(), args);
    o.seconds = vesquin::now_seconds() - start;
    if (r.exit_code != 0) return o;
    if (legacy) {
        const vesquin::test::LegacySolution s = vesquin::test::legacy_solution(r.out);
        o.solved = s.found && near_truth(s.ra, s.dec, p, (p.width - 1) / 2.0, (p.height - 1) / 2.0);
        const std::size_t at = r.out.find("Quads built from stars.bin");
        if (at != std::string::npos) {
            const std::size_t in = r.out.find(" in ", at);
            if (in != std::string::npos) o.t_quads = std::atof(r.out.c_str() + in + 4);
        }
    } else {
        const vesquin::test::Report report = vesquin::test::parse_report(r.out);
        o.solved = near_truth(vesquin::test::report_number(report, "ra"), vesquin::test::report_number(report, "dec"), p,
                              p.width / 2.0, p.height / 2.0);
    }
    return o;
}

double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_narrow_fields CATALOGUE_DIR [POINTINGS [RA DEC RADIUS]]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int pointings = argc > 2 ? std::atoi(argv[2]) : 20;
    const bool region = argc > 5;
    const double region_ra = region ? std::atof(argv[3]) : 0, region_dec = region ? std::atof(argv[4]) : 0;
    const double region_radius = region ? std::atof(argv[5]) : 180;
    const vesquin::Catalogue catalogue = vesquin::open_catalogue(folder, 2026.0);
    vesquin::test::TempDir dir;
    vesquin::render::Rng rng(2026);
    vesquin::render::RenderOptions render;
    std::printf("catalogue %s, %llu stars; %d pointings%s\n", folder.c_str(),
                static_cast<unsigned long long>(catalogue.star_count), pointings,
                region ? " in a region" : " over the whole sky");
    for (const FieldSize& f : kFields) {
        const char* names[] = {"hinted", "positioned", "blind"};
        std::vector<double> seconds[3], t_quads;
        int solved[3] = {0, 0, 0};
        std::vector<double> stars_in_field;
        for (int n = 0; n < pointings; ++n) {
            Pointing p;
            // Uniform over the sphere or the region's cap.
            const double cos_r = std::cos(region_radius * M_PI / 180);
            const double z = 1 - rng.uniform() * (1 - cos_r), phi = 2 * M_PI * rng.uniform();
            const double r = std::sqrt(1 - z * z);
            const double a0 = region_ra * M_PI / 180, d0 = region_dec * M_PI / 180;
            const double e = r * std::cos(phi), nn = r * std::sin(phi);
            const double v[3] = {z * std::cos(d0) * std::cos(a0) - e * std::sin(a0) - nn * std::sin(d0) * std::cos(a0),
                                 z * std::cos(d0) * std::sin(a0) + e * std::cos(a0) - nn * std::sin(d0) * std::sin(a0),
                                 z * std::sin(d0) + nn * std::cos(d0)};
            p.ra_deg = std::fmod(std::atan2(v[1], v[0]) * 180 / M_PI + 360, 360);
            p.dec_deg = std::asin(std::clamp(v[2], -1.0, 1.0)) * 180 / M_PI;
            p.scale_arcsec_px = f.scale;
            p.rotation_deg = 360 * rng.uniform();
            p.parity = rng.uniform() < 0.5 ? 1 : -1;
            p.width = p.height = static_cast<int>(std::lround(f.field_deg * 3600 / f.scale));
            p.epoch = 2026.0;
            p.catalogue_epoch = 2026.0;  // the catalogue's positions at the observation epoch
            const std::vector<vesquin::render::ImageStar> stars = vesquin::render::project_stars(sky_around(catalogue, p), p);
            stars_in_field.push_back(static_cast<double>(stars.size()));
            const std::string image = dir.file("field.fits");
            render.seed = static_cast<std::uint64_t>(n + 1);
            // An exposure as deep as the catalogue: its faintest star in view at 3000 ADU.
            double faintest = 10.5;
            for (const vesquin::render::ImageStar& s : stars) faintest = std::max(faintest, s.mag);
            render.flux_at_10_5 = 3000 * std::pow(10.0, 0.4 * (faintest - 10.5));
            vesquin::render::render_fits(image, stars, p, render);
            char hint[32], ra_hours[32], spd[32], fov[32];
            std::snprintf(hint, sizeof hint, "%.6f", f.scale * 1.1);
            std::snprintf(ra_hours, sizeof ra_hours, "%.6f", std::fmod(p.ra_deg + 0.3 / std::cos(p.dec_deg * M_PI / 180) + 360, 360) / 15);
            std::snprintf(spd, sizeof spd, "%.6f", p.dec_deg + 90);
            std::snprintf(fov, sizeof fov, "%.6f", f.field_deg * 0.95);
            const Outcome o[3] = {
                run({"--fits", image, "--scale", hint, "-d", folder}, p, false),
                run({"-f", image, "-ra", ra_hours, "-spd", spd, "-r", "1", "-fov", fov, "--local", "-d", folder}, p, true),
                run({"--fits", image, "-d", folder}, p, false),
            };
            for (int m = 0; m < 3; ++m) {
                seconds[m].push_back(o[m].seconds);
                solved[m] += o[m].solved ? 1 : 0;
            }
            if (o[1].t_quads >= 0) t_quads.push_back(o[1].t_quads);
        }
        std::printf("%.2f deg at %.2f\"/px (%d px, median %.0f catalogue stars in the field):\n", f.field_deg, f.scale,
                    static_cast<int>(std::lround(f.field_deg * 3600 / f.scale)), median(stars_in_field));
        for (int m = 0; m < 3; ++m)
            std::printf("  %-10s solved %2d of %d, median %.3f s\n", names[m], solved[m], pointings, median(seconds[m]));
        std::printf("  local index build (positioned): median %.3f s\n", median(t_quads));
        std::fflush(stdout);
    }
    return 0;
}
