// Real-frame speed: the real program solves every frame of the shared real set with a
// scale hint (1.07 x the reference scale, as the set's scoring tool uses) and blind, and the
// wall and CPU times (user + system of the solving process, which tells the solver's own
// cost on a shared machine) are printed beside the reference solver's wall times
// (manifest.csv). Each solution is
// also checked against the frame's reference (largest offset over an 11 x 11 pixel grid,
// through astropy; "-" without it).
//
// usage: bench_real_frames [CATALOGUE_DIR [REAL_DIR]]   (defaults: a whole-sky catalogue
// built once from the shared stars.csv.gz into bench/vq-real-cache of this build folder,
// and the shared real set beside the repository). The program solved is the vesquin of
// the same build folder (../app/vesquin), run with its default thread count.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/real_frames.h"
#include "tests/support/run_program.h"

namespace {

struct Timed {
    double seconds = 0.0;
    double cpu_seconds = 0.0;
    bool ok = false;
    double offset_px = 0.0;  // NaN when unsolved or unchecked
};

// User + system seconds of the waited-for child processes so far.
double children_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

Timed solve(const std::string& vesquin, const std::vector<std::string>& args, const std::string& wcs,
            const vesquin::test::RealFrame& frame, bool check) {
    const double cpu_start = children_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    const vesquin::test::ProgramResult run = vesquin::test::run_program(vesquin, args);
    Timed t;
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.cpu_seconds = children_cpu_seconds() - cpu_start;
    t.ok = run.exit_code == 0 && run.out.find("ok=1\n") != std::string::npos;
    t.offset_px = check && t.ok ? vesquin::test::offset_from_reference_px(run.out, wcs, frame.width, frame.height)
                                : std::nan("");
    return t;
}

std::string verdict(const Timed& t) {
    if (!t.ok) return "unsolved";
    if (std::isnan(t.offset_px)) return "solved";
    char text[40];
    std::snprintf(text, sizeof text, "%s %.2f px", t.offset_px < 1.0 ? "good" : "off", t.offset_px);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string exe = vesquin::executable_path();  // <build>/bench/bench_real_frames
    const std::string build = exe.substr(0, exe.rfind('/')) + "/..";
    const std::string real = argc > 2 ? argv[2] : build + "/../../shared/real";
    try {
        const std::string catalogue =
            argc > 1 ? argv[1]
                     : vesquin::test::cached_star_list_catalogue(build + "/tools/vesquin-catalogue",
                                                                 build + "/../../shared/data/stars.csv.gz");
        const std::vector<vesquin::test::RealFrame> frames = vesquin::test::read_real_manifest(real);
        const bool check = vesquin::test::have_astropy();
        std::printf("catalogue %s\n%-22s %9s %7s %-16s %9s %7s %-16s %10s %10s\n", catalogue.c_str(), "frame",
                    "hinted s", "cpu s", "", "blind s", "cpu s", "", "peer hint", "peer blind");
        int good_hinted = 0, good_blind = 0;
        double sum_hinted = 0, sum_blind = 0, cpu_hinted = 0, cpu_blind = 0, peer_hinted = 0, peer_blind = 0;
        for (const vesquin::test::RealFrame& f : frames) {
            const std::string image = real + "/" + f.name + ".fits";
            const std::string wcs = real + "/" + f.name + ".wcs";
            std::vector<std::string> args = {"--fits", image, "-d", catalogue};
            const std::string epoch = check ? vesquin::test::image_epoch(image) : "";
            if (!epoch.empty()) args.insert(args.end(), {"--epoch", epoch});
            const Timed blind = solve(build + "/app/vesquin", args, wcs, f, check);
            args.insert(args.end(), {"--scale", std::to_string(f.scale_arcsec_px * 1.07)});
            const Timed hinted = solve(build + "/app/vesquin", args, wcs, f, check);
            std::printf("%-22s %9.3f %7.3f %-16s %9.3f %7.3f %-16s %10.2f %10.2f\n", f.name.c_str(), hinted.seconds,
                        hinted.cpu_seconds, verdict(hinted).c_str(), blind.seconds, blind.cpu_seconds,
                        verdict(blind).c_str(), f.peer_hinted_seconds, f.peer_blind_seconds);
            good_hinted += hinted.ok && !(hinted.offset_px >= 1.0);
            good_blind += blind.ok && !(blind.offset_px >= 1.0);
            sum_hinted += hinted.seconds;
            sum_blind += blind.seconds;
            cpu_hinted += hinted.cpu_seconds;
            cpu_blind += blind.cpu_seconds;
            peer_hinted += f.peer_hinted_seconds;
            peer_blind += f.peer_blind_seconds;
        }
        std::printf("%-22s %9.3f %7.3f %-16s %9.3f %7.3f %-16s %10.2f %10.2f\n", "total", sum_hinted, cpu_hinted,
                    (std::to_string(good_hinted) + "/" + std::to_string(frames.size()) + " good").c_str(), sum_blind,
                    cpu_blind, (std::to_string(good_blind) + "/" + std::to_string(frames.size()) + " good").c_str(),
                    peer_hinted, peer_blind);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_real_frames: %s\n", e.what());
        return 1;
    }
    return 0;
}
