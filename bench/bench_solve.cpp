// Solve speed: rendered 4096 x 3000 16-bit images of the real sky at 1.5 and 3.5 arcsec/px,
// solved by the real program with the whole-sky catalogue: hinted (scale within 10 %),
// hinted with a 10-degree position hint through the local index, and blind; at bin 1
// and bin 2. Prints the wall time and the CPU time (user + system of the solving process,
// which tells the solver's own cost on a shared machine) of each run and the report's own
// timings.
//
// usage: bench_solve [CATALOGUE_DIR [STARS_CSV_GZ]]   (defaults: /work/catalogue-full and
// the shared star data beside the repository); the CSV is read through gzip -dc. The
// program solved is the vesquin of the same build folder (../app/vesquin).
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/fits_writer.h"
#include "tests/support/report_values.h"
#include "tests/support/run_program.h"
#include "tests/support/sky_simulator.h"

namespace {

using vesquin::test::Pointing;

std::string get(const std::map<std::string, std::string>& r, const char* key) {
    const auto it = r.find(key);
    return it == r.end() ? "-" : it->second;
}

std::string build_folder() {
    const std::string exe = vesquin::executable_path();         // <build>/bench/bench_solve
    const std::string bench = exe.substr(0, exe.find_last_of('/'));
    return bench.substr(0, bench.find_last_of('/'));
}

std::string vesquin_exe() { return build_folder() + "/app/vesquin"; }

// User + system seconds of the waited-for child processes so far.
double children_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

void run_case(const std::string& name, const std::vector<std::string>& args) {
    const double t0 = vesquin::now_seconds();
    const double cpu0 = children_cpu_seconds();
    const vesquin::test::ProgramResult run = vesquin::test::run_program(vesquin_exe(), args);
    const double wall = vesquin::now_seconds() - t0;
    const double cpu = children_cpu_seconds() - cpu0;
    const auto r = vesquin::test::parse_report(run.out);
    std::printf("%-34s exit %d  wall %.3f s  cpu %.3f s  ok=%s stars=%s detect=%s load=%s search(total)=%s refit=%s "
                "guesses=%s\n",
                name.c_str(), run.exit_code, wall, cpu, get(r, "ok").c_str(), get(r, "stars").c_str(),
                get(r, "t_detect").c_str(), get(r, "t_load").c_str(), get(r, "t_total").c_str(),
                get(r, "t_refit").c_str(), get(r, "guesses").c_str());
    if (r.empty()) {
        // Legacy runs print messages instead of the report: show the summary lines.
        std::istringstream in(run.out);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("Solved in", 0) == 0 || line.rfind("Solution found", 0) == 0 ||
                line.rfind("Quads built", 0) == 0 || line.rfind("No solution", 0) == 0)
                std::printf("    %s\n", line.c_str());
        }
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string catalogue = argc > 1 ? argv[1] : "/work/catalogue-full";
    const std::string csv = argc > 2 ? argv[2] : build_folder() + "/../../shared/data/stars.csv.gz";
    vesquin::test::TempDir dir;
    const std::string plain = dir.file("stars.csv");
    if (std::system(("gzip -dc '" + csv + "' > '" + plain + "'").c_str()) != 0) {
        std::fprintf(stderr, "cannot read %s\n", csv.c_str());
        return 1;
    }
    const std::vector<vesquin::test::SkyStar> sky = vesquin::test::read_star_csv(plain);
    // A field in Cygnus, near the galactic plane (about 30 stars per square degree).
    for (const double scale : {1.5, 3.5}) {
        Pointing p;
        p.ra_deg = 305.2;
        p.dec_deg = 38.7;
        p.scale_arcsec_px = scale;
        p.rotation_deg = 12;
        p.width = 4096;
        p.height = 3000;
        const std::string image = dir.file("field_" + std::to_string(static_cast<int>(scale * 10)) + ".fits");
        vesquin::test::render_fits(image, vesquin::test::project_stars(sky, p), p);
        char hint[32];
        std::snprintf(hint, sizeof hint, "%.4f", scale * 1.08);
        char ra_hours[32];
        char spd[32];
        char fov[32];
        std::snprintf(ra_hours, sizeof ra_hours, "%.5f", (p.ra_deg + 3.0) / 15);  // 10-deg hint, 3 deg off
        std::snprintf(spd, sizeof spd, "%.5f", p.dec_deg + 90 - 2.0);
        std::snprintf(fov, sizeof fov, "%.5f", p.height * scale * 1.08 / 3600);
        for (const char* bin : {"1", "2"}) {
            const std::string tag = std::string(scale == 1.5 ? "1.5\"/px" : "3.5\"/px") + " bin " + bin;
            run_case(tag + " hinted", {"--fits", image, "--scale", hint, "--bin", bin, "-d", catalogue});
            run_case(tag + " local, 10 deg hint",
                     {"-f", image, "-ra", ra_hours, "-spd", spd, "-r", "10", "-fov", fov, "-z", bin, "--local", "-d",
                      catalogue});
            run_case(tag + " blind", {"--fits", image, "--bin", bin, "-d", catalogue});
        }
    }
    return 0;
}
