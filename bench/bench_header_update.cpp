// Benchmark: in-place header update of 16-bit images (6000 x 4000 and 12000 x 8000): wall
// time against a plain cp of the same file (and cp followed by sync, since the update
// flushes its copy to the disk), and the update's peak memory, measured in a child
// process so that only the update's own pages count.
// Usage: bench_header_update [runs]   (default 3)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fits/header_cards.h"
#include "fits/header_update.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tools/render/fits_writer.h"
#include "tests/support/temp_dir.h"

using namespace vesquin;

namespace {

// Writes the image in 1 MiB pieces, so that this process stays small before it forks.
FitsHeader write_image(const std::string& path, int width, int height) {
    render::FitsLayout layout;
    layout.bitpix = 16;
    layout.axes = {width, height};
    layout.has_bzero = true;
    layout.bzero = 32768.0;
    layout.extra_cards = {render::card("DATE-OBS", "'2024-01-01T20:00:00'"), render::card("CRVAL1", "10.0")};
    std::string header = render::fits_header_bytes(layout);
    std::ofstream out(path, std::ios::binary);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    std::vector<char> piece(1 << 20);
    std::uint64_t total = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 2;
    total = (total + 2879) / 2880 * 2880;
    std::uint32_t state = 1;
    for (std::uint64_t done = 0; done < total;) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), total - done));
        for (std::size_t i = 0; i < n; ++i) piece[i] = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
        out.write(piece.data(), static_cast<std::streamsize>(n));
        done += n;
    }
    FitsHeader cards;
    for (std::size_t at = 0; at + 80 <= header.size() && header.compare(at, 8, "END     ") != 0; at += 80)
        cards.push_back(header.substr(at, 80));
    return cards;
}

// Runs step in a child; returns its wall time in seconds and its peak resident size in KiB.
template <typename Step>
bool in_child(Step step, double& seconds, long& peak_kib) {
    double start = now_seconds();
    pid_t child = ::fork();
    if (child == 0) ::_exit(step() ? 0 : 1);
    int status = 0;
    struct rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return false;
    seconds = now_seconds() - start;
    peak_kib = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double timed_command(const std::string& command) {
    double start = now_seconds();
    if (std::system(command.c_str()) != 0) return -1.0;
    return now_seconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    test::TempDir dir;
    const std::pair<int, int> sizes[] = {{6000, 4000}, {12000, 8000}};
    double idle_seconds = 0.0;
    long idle_kib = 0;
    in_child([] { return true; }, idle_seconds, idle_kib);
    std::printf("child that does nothing: peak %ld KiB\n", idle_kib);
    for (const auto& [width, height] : sizes) {
        const std::string path = dir.file("image.fits"), copy = dir.file("copy.fits");
        FitsHeader cards = write_image(path, width, height);
        FitsHeader updated;
        for (const auto& c : cards)
            if (card_keyword(c) != "CRVAL1") updated.push_back(c);
        for (int i = 0; i < 40; ++i) updated.push_back(format_card("KEY" + std::to_string(i), "1.0", ""));
        double best_update = 1e9, best_cp = 1e9, best_cp_sync = 1e9;
        long peak = 0;
        for (int run = 0; run < runs; ++run) {
            // Alternate between the two headers, so that every run moves the data.
            const FitsHeader& from = run % 2 == 0 ? cards : updated;
            const FitsHeader& to = run % 2 == 0 ? updated : cards;
            double seconds = 0.0;
            long kib = 0;
            if (!in_child([&] { update_fits_header(path, from, to); return true; }, seconds, kib)) {
                std::fprintf(stderr, "update failed\n");
                return 1;
            }
            best_update = std::min(best_update, seconds);
            peak = std::max(peak, kib);
            best_cp = std::min(best_cp, timed_command("cp '" + path + "' '" + copy + "'"));
            best_cp_sync = std::min(best_cp_sync, timed_command("cp '" + path + "' '" + copy + "' && sync '" + copy + "'"));
            std::remove(copy.c_str());
        }
        std::printf("%d x %d 16-bit (%.0f MB): update %.3f s, cp %.3f s (%.1fx), cp+sync %.3f s (%.1fx); "
                    "update peak %ld KiB (%ld KiB above an idle child)\n",
                    width, height, static_cast<double>(file_status(path).size) / 1e6, best_update, best_cp,
                    best_update / best_cp, best_cp_sync, best_update / best_cp_sync, peak, peak - idle_kib);
        std::remove(path.c_str());
    }
    return 0;
}
